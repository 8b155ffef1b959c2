pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The inspector column's content until its cards arrive: the tab and layer bars, a few look
// controls with the curve editor, the tool commands and the status line.
ColumnLayout {
    id: page

    required property EditorViewModel vm
    // The tab, layer and curve buttons' states and the navigation that sets them.
    required property EditorWindowController controller

    objectName: "editorInspector"
    spacing: 6

    RowLayout {
        StyledButton {
            objectName: "lookTabButton"
            text: "Look"
            classes: page.controller.TabShown === 0 ? ["accent"] : []
            onClicked: page.controller.showInspectorTab(0)
        }
        StyledButton {
            objectName: "toolsTabButton"
            text: "Tools"
            classes: page.controller.TabShown === 1 ? ["accent"] : []
            onClicked: page.controller.showInspectorTab(1)
        }
    }
    RowLayout {
        visible: page.vm.ShowLayerBar
        StyledButton {
            objectName: "pictureLayerButton"
            text: "Picture (starless)"
            classes: page.controller.PictureLayerChecked ? ["accent"] : []
            onClicked: page.controller.showLayer(0)
        }
        StyledButton {
            objectName: "starsLayerButton"
            text: "Stars"
            classes: page.controller.StarsLayerChecked ? ["accent"] : []
            onClicked: page.controller.showLayer(1)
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
            onCurveEdited: {
                page.vm.CurrentCurve = curves.curve;
                page.controller.updateCurveTabs();
            }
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
    Item {
        Layout.fillHeight: true
        visible: !page.vm.IsToolsTab
    }
    StyledText {
        objectName: "statusLine"
        Layout.fillWidth: true
        visible: !page.vm.Busy
        wrapMode: Text.Wrap
        classes: page.vm.StatusIsError ? ["warn"] : ["muted"]
        text: page.vm.Status
    }
}
