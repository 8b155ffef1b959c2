pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The crop box: its aspect, insets, trimming, turn and the crop itself.
OptionBar {
    id: bar

    required property EditorViewModel vm
    required property EditorWindowController controller

    objectName: "CropBar"
    visible: bar.vm.IsCropping
    lineSpacing: 4

    BarGroup {
        objectName: "CropAspectGroup"
        lineSpacing: bar.lineSpacing
        StyledText { font.pixelSize: 11; text: "Aspect" }
        ComboBox {
            objectName: "CropAspectBox"
            Layout.preferredWidth: 96
            Layout.minimumHeight: 24
            Layout.preferredHeight: 24
            font.pixelSize: 11
            model: bar.vm.CropAspectNames
            currentIndex: bar.vm.CropAspectIndex
            onActivated: index => bar.vm.CropAspectIndex = index
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        StyledCheckBox {
            objectName: "KeepCentredBox"
            font.pixelSize: 11
            Layout.alignment: Qt.AlignVCenter
            text: "Keep centred"
            checked: bar.vm.CropCentred
            onToggled: bar.vm.CropCentred = checked
            ToolTip.text: "Dragging a side or corner moves the opposite one too, so the crop stays centred on the middle of the picture. Hold Alt while dragging to do the other"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
    }
    BarGroup {
        objectName: "CropInsetGroup"
        lineSpacing: bar.lineSpacing
        StyledText { font.pixelSize: 11; text: "From each side" }
        Repeater {
            model: ["1", "2", "5"]
            delegate: BarButton {
                required property string modelData
                objectName: "CropInset" + modelData
                text: modelData + "%"
                tip: "The box " + modelData + "% in from each side"
                onClicked: bar.controller.cropInset(modelData)
            }
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        BarButton {
            objectName: "AutoTrimButton"
            leftPadding: 8
            rightPadding: 8
            text: "Auto-trim"
            tip: "Find and trim dark or uncovered stacking borders round the edges"
            onClicked: bar.vm.AutoTrimCrop()
        }
        BarButton {
            objectName: "FullFrameButton"
            leftPadding: 8
            rightPadding: 8
            text: "Full frame"
            tip: "The box and its rotation back to the whole picture"
            onClicked: bar.vm.ResetCropBox()
        }
    }
    BarGroup {
        objectName: "CropRotationGroup"
        lineSpacing: bar.lineSpacing
        tip: "Rotate the crop box (double-click the slider to reset to 0°; hold Shift while dragging on the picture to snap by 15°)"
        StyledText { font.pixelSize: 11; text: "Rotation" }
        BarSlider {
            objectName: "CropRotationSlider"
            Layout.preferredWidth: 110
            from: -180
            to: 180
            value: bar.vm.CropRotation
            SliderReset.property: "CropRotation"
            onEdited: v => bar.vm.CropRotation = v
        }
        StyledText {
            objectName: "CropRotationText"
            classes: ["muted"]
            font.pixelSize: 11
            Layout.preferredWidth: 40
            text: Format.show(bar.vm.CropRotation, "{0:+0.0;-0.0;0.0}°")
        }
        BarButton {
            objectName: "CropLeft90Button"
            text: "↺ 90°"
            tip: "Turn the box 90° counter-clockwise"
            onClicked: bar.controller.rotateCropBy90(-90)
        }
        BarButton {
            objectName: "CropRight90Button"
            text: "↻ 90°"
            tip: "Turn the box 90° clockwise"
            onClicked: bar.controller.rotateCropBy90(90)
        }
        BarButton {
            objectName: "CropStraightButton"
            text: "0°"
            tip: "The box straight again"
            enabled: bar.vm.HasCropRotation
            onClicked: bar.vm.CropRotation = 0
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        spacing: 6
        StyledText {
            objectName: "CropSummaryText"
            classes: ["muted"]
            font.pixelSize: 11
            text: bar.vm.CropSummary
        }
        BarButton {
            objectName: "ApplyCropButton"
            classes: ["accent"]
            leftPadding: 10
            rightPadding: 10
            text: "Apply crop"
            tip: "Crop the picture (and its stars layer, if separated) to the box; the stretch stays as it is"
            enabled: bar.vm.CanApplyCrop
            onClicked: bar.vm.applyCrop()
        }
    }
}
