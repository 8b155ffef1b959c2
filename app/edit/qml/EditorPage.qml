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
            StyledText {
                classes: ["muted"]
                text: "HISTORY"
            }
            ListView {
                objectName: "historyList"
                Layout.fillWidth: true
                Layout.fillHeight: true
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
