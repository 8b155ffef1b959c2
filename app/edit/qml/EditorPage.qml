pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The picture editor until the editor window's own layout arrives: the canvas, a few look
// controls with the curve editor, the history and the status line.
Rectangle {
    id: page

    required property EditorViewModel vm

    objectName: "editorPage"
    color: Theme.appBg

    function sendView() {
        const r = canvas.visibleImageRect;
        page.vm.ViewChanged(r.x, r.y, r.width, r.height, canvas.scale);
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledText {
                    objectName: "editorTitle"
                    text: page.vm.Title
                    font.bold: true
                }
                StyledText {
                    classes: ["muted"]
                    text: page.vm.Detail
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                }
                StyledButton {
                    objectName: "undoButton"
                    text: "Undo"
                    enabled: page.vm.CanUndo
                    ToolTip.text: page.vm.UndoTip
                    ToolTip.visible: hovered
                    onClicked: page.vm.Undo()
                }
                StyledButton {
                    objectName: "redoButton"
                    text: "Redo"
                    enabled: page.vm.CanRedo
                    ToolTip.text: page.vm.RedoTip
                    ToolTip.visible: hovered
                    onClicked: page.vm.Redo()
                }
                StyledCheckBox {
                    objectName: "compareBox"
                    text: "Before"
                    enabled: page.vm.CanCompare
                    checked: page.vm.ComparingOriginal
                    onToggled: page.vm.ComparingOriginal = checked
                }
                StyledButton {
                    objectName: "fitButton"
                    text: "Fit"
                    onClicked: canvas.ApplyFit()
                }
                StyledButton {
                    objectName: "actualButton"
                    text: "1:1"
                    onClicked: canvas.ZoomActual(1)
                }
            }

            EditCanvas {
                id: canvas
                objectName: "editCanvas"
                Layout.fillWidth: true
                Layout.fillHeight: true
                preview: page.vm.ShownPreview
                crop: page.vm.ShownCrop
                cropRect: page.vm.CropRect
                imageWidth: page.vm.ImageWidth
                imageHeight: page.vm.ImageHeight
                onViewChanged: page.sendView()
                onPointerOverImage: point => page.vm.PointerOver(point)
                stampMode: page.vm.StampActive
                stampRadius: page.vm.StampRadius
                stampHardness: page.vm.StampHardness
                stampSource: page.vm.StampSource
                stampOffset: page.vm.StampOffset
                onStampStarted: (alt, point) => page.vm.StampStart(alt, point.x, point.y)
                onStampMoved: point => page.vm.StampMove(point.x, point.y)
                onStampEnded: page.vm.StampEnd()
                onImageClicked: point => {
                    if (page.vm.PickingBackground)
                        page.vm.pickBackground(point.x, point.y);
                }
            }

            StyledText {
                objectName: "pixelInfo"
                Layout.fillWidth: true
                visible: page.vm.ShowPixelInfo
                text: page.vm.PixelInfo
                font.family: "monospace"
            }
            StyledText {
                objectName: "statusLine"
                Layout.fillWidth: true
                classes: page.vm.StatusIsError ? ["bad"] : ["muted"]
                text: page.vm.Status
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 300
            Layout.fillHeight: true
            spacing: 6

            RowLayout {
                StyledButton {
                    objectName: "lookTabButton"
                    text: "Look"
                    classes: page.vm.IsLookTab ? ["accent"] : []
                    onClicked: page.vm.InspectorTab = 0
                }
                StyledButton {
                    objectName: "toolsTabButton"
                    text: "Tools"
                    classes: page.vm.IsToolsTab ? ["accent"] : []
                    onClicked: page.vm.InspectorTab = 1
                }
            }
            RowLayout {
                visible: page.vm.ShowLayerBar
                StyledButton {
                    objectName: "pictureLayerButton"
                    text: "Picture (starless)"
                    classes: page.vm.StarsActive ? [] : ["accent"]
                    onClicked: page.vm.SelectLayer(0)
                }
                StyledButton {
                    objectName: "starsLayerButton"
                    text: "Stars"
                    classes: page.vm.StarsActive ? ["accent"] : []
                    onClicked: page.vm.SelectLayer(1)
                }
            }
            ColumnLayout {
                objectName: "lookTab"
                Layout.fillWidth: true
                visible: page.vm.IsLookTab
                spacing: 6
                StyledText {
                    classes: ["muted"]
                    text: page.vm.StretchSectionTitle
                }
                StyledText {
                    text: page.vm.BrightnessLabel
                }
                Slider {
                    objectName: "brightnessSlider"
                    Layout.fillWidth: true
                    from: page.vm.BrightnessMin
                    to: page.vm.BrightnessMax
                    value: page.vm.Brightness
                    onMoved: page.vm.Brightness = value
                    SliderReset.property: "Brightness"
                }
                StyledText {
                    text: "Black point"
                    visible: !page.vm.StarsActive
                }
                Slider {
                    objectName: "blackSlider"
                    Layout.fillWidth: true
                    visible: !page.vm.StarsActive
                    from: -6
                    to: 0
                    value: page.vm.BlackClip
                    onMoved: page.vm.BlackClip = value
                    SliderReset.property: "BlackClip"
                }
                StyledText {
                    text: "Saturation"
                }
                Slider {
                    objectName: "saturationSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 3
                    value: page.vm.Saturation
                    onMoved: page.vm.Saturation = value
                    SliderReset.property: "Saturation"
                }
                CurveEditor {
                    id: curves
                    objectName: "curveEditor"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    curve: page.vm.CurrentCurve
                    histogram: page.vm.Histogram
                    lineColor: page.vm.CurveColor
                    onCurveEdited: page.vm.CurrentCurve = curves.curve
                }
            }
            ScrollView {
                objectName: "toolsTab"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.vm.IsToolsTab
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    width: parent.width
                    spacing: 6

                    StyledText {
                        classes: ["muted"]
                        text: "GRADIENT · " + page.vm.GradientBadge
                    }
                    ComboBox {
                        objectName: "gradientMethodBox"
                        Layout.fillWidth: true
                        model: page.vm.GradientMethods
                        currentIndex: page.vm.GradientMethodIndex
                        onActivated: index => page.vm.GradientMethodIndex = index
                    }
                    StyledText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        classes: ["warn"]
                        wrapMode: Text.Wrap
                        text: page.vm.GradientAdvisory.length > 0 ? page.vm.GradientAdvisory : page.vm.GradientNote
                    }
                    RowLayout {
                        StyledButton {
                            objectName: "removeGradientButton"
                            text: "Remove gradient"
                            enabled: page.vm.Idle && page.vm.GradientAvailable
                            onClicked: page.vm.removeGradient()
                        }
                        StyledButton {
                            objectName: "pickBackgroundButton"
                            text: "Pick background…"
                            enabled: page.vm.Idle && page.vm.IsColour
                            classes: page.vm.PickingBackground ? ["accent"] : []
                            onClicked: page.vm.PickingBackground = !page.vm.PickingBackground
                        }
                    }
                    StyledText {
                        classes: ["muted"]
                        text: "STAR COLORS · " + page.vm.ColorCalibrationBadge
                    }
                    ComboBox {
                        objectName: "colorCalibrationModeBox"
                        Layout.fillWidth: true
                        model: page.vm.ColorCalibrationModes
                        currentIndex: page.vm.ColorCalibrationModeIndex
                        onActivated: index => page.vm.ColorCalibrationModeIndex = index
                    }
                    StyledButton {
                        objectName: "calibrateButton"
                        text: "Calibrate star colors"
                        enabled: page.vm.Idle && page.vm.IsColour
                        onClicked: page.vm.calibrateStarColors()
                    }
                    StyledText {
                        classes: ["muted"]
                        text: "STARS · " + page.vm.StarToolBadge
                    }
                    StyledText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        classes: ["muted"]
                        wrapMode: Text.Wrap
                        text: page.vm.StarToolNote
                    }
                    RowLayout {
                        visible: page.vm.ShowStarButtons
                        StyledButton {
                            objectName: "removeStarsButton"
                            text: "Remove stars"
                            visible: page.vm.CanRemoveStars
                            enabled: page.vm.Idle && page.vm.StarToolAvailable
                            onClicked: page.vm.removeStars()
                        }
                        StyledButton {
                            objectName: "mergeStarsButton"
                            text: "Merge layers"
                            visible: page.vm.HasStars
                            enabled: page.vm.Idle
                            onClicked: page.vm.mergeStars()
                        }
                        StyledButton {
                            objectName: "dropStarsButton"
                            text: "Drop stars"
                            visible: page.vm.HasStars
                            enabled: page.vm.Idle
                            onClicked: page.vm.DropStars()
                        }
                    }
                    StyledText {
                        classes: ["muted"]
                        text: "SHARPEN · " + page.vm.BlurToolBadge
                    }
                    StyledText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        classes: ["muted"]
                        wrapMode: Text.Wrap
                        text: page.vm.BlurToolNote
                    }
                    Slider {
                        objectName: "blurNonstellarSlider"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: page.vm.BlurNonstellar
                        onMoved: page.vm.BlurNonstellar = value
                        SliderReset.property: "BlurNonstellar"
                    }
                    StyledButton {
                        objectName: "sharpenButton"
                        text: "Sharpen"
                        enabled: page.vm.Idle && page.vm.BlurAvailable
                        onClicked: page.vm.sharpen()
                    }
                    StyledText {
                        classes: ["muted"]
                        text: "NOISE · " + page.vm.DenoiseToolBadge
                    }
                    DenoiseSettingsView {
                        objectName: "denoiseSettings"
                        Layout.fillWidth: true
                        vm: page.vm.Denoise
                    }
                    StyledButton {
                        objectName: "denoiseButton"
                        text: "Denoise"
                        enabled: page.vm.Idle && page.vm.DenoiseAvailable
                        onClicked: page.vm.denoise()
                    }
                    StyledText {
                        classes: ["muted"]
                        text: "STAMP · " + page.vm.StampRadiusText
                    }
                    RowLayout {
                        StyledButton {
                            objectName: "stampButton"
                            text: "Stamp"
                            classes: page.vm.StampActive ? ["accent"] : []
                            onClicked: page.vm.StampActive = !page.vm.StampActive
                        }
                        StyledButton {
                            text: "Heal"
                            classes: page.vm.StampHeal ? ["accent"] : []
                            onClicked: page.vm.setStampHeal(true)
                        }
                        StyledButton {
                            text: "Clone"
                            classes: page.vm.StampHeal ? [] : ["accent"]
                            onClicked: page.vm.setStampHeal(false)
                        }
                    }
                    Slider {
                        objectName: "stampRadiusSlider"
                        Layout.fillWidth: true
                        from: 2
                        to: 400
                        value: page.vm.StampRadius
                        onMoved: page.vm.StampRadius = value
                    }
                }
            }
            StyledText {
                classes: ["muted"]
                text: "HISTORY"
            }
            ListView {
                objectName: "historyList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 140
                clip: true
                model: page.vm.History
                delegate: StyledText {
                    id: row
                    required property int number
                    required property string label
                    required property string time
                    required property double rowOpacity
                    required property bool isCurrent
                    required property int stepIndex
                    width: ListView.view.width
                    opacity: row.rowOpacity
                    font.bold: row.isCurrent
                    text: row.number + ". " + row.label + "  " + row.time
                    elide: Text.ElideRight
                    TapHandler {
                        onTapped: page.vm.GoTo(row.stepIndex)
                    }
                }
            }
        }
    }
}
