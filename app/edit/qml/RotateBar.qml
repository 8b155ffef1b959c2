pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Turning the picture itself: quarter turns, mirror and flip, and any angle.
OptionBar {
    id: bar

    required property EditorViewModel vm

    objectName: "RotateBar"
    visible: bar.vm.RotateActive
    lineSpacing: 4

    BarGroup {
        lineSpacing: bar.lineSpacing
        Repeater {
            model: [
                { name: "RotateLeft90Button", text: "↺ 90°", tip: "Rotate 90° counter-clockwise", step: "Rotated 90° counter-clockwise" },
                { name: "RotateRight90Button", text: "↻ 90°", tip: "Rotate 90° clockwise", step: "Rotated 90° clockwise" },
                { name: "Rotate180Button", text: "180°", tip: "Rotate 180°", step: "Rotated 180°" },
                { name: "MirrorButton", text: "Mirror ⇆", tip: "Swap left and right, as in a mirror", step: "Mirrored left to right" },
                { name: "FlipButton", text: "Flip ⇅", tip: "Swap top and bottom", step: "Flipped top to bottom" }
            ]
            delegate: BarButton {
                required property var modelData
                required property int index
                objectName: modelData.name
                text: modelData.text
                tip: modelData.tip
                enabled: bar.vm.Idle
                onClicked: bar.vm.orient(index, modelData.step)
            }
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        tip: "Any angle, clockwise, to straighten a horizon or line the picture up (double-click the slider to reset to 0°). The picture grows to hold the turned corners; trim them with Crop"
        StyledText { font.pixelSize: 11; text: "Angle" }
        BarSlider {
            objectName: "StraightenSlider"
            Layout.preferredWidth: 140
            from: -45
            to: 45
            value: bar.vm.StraightenAngle
            SliderReset.property: "StraightenAngle"
            onEdited: v => bar.vm.StraightenAngle = v
        }
        StyledText {
            objectName: "StraightenText"
            classes: ["muted"]
            font.pixelSize: 11
            Layout.preferredWidth: 40
            text: Format.show(bar.vm.StraightenAngle, "{0:+0.0;-0.0;0.0}°")
        }
        BarButton {
            objectName: "RotateByAngleButton"
            classes: ["accent"]
            leftPadding: 10
            rightPadding: 10
            text: "Rotate"
            tip: "Turn the picture by this angle"
            enabled: bar.vm.CanRotateByAngle
            onClicked: bar.vm.rotateByAngle()
        }
    }
}
