import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The option bar of the tool that is on (at most one of crop, rotate and stamp), above the picture.
Item {
    id: bars

    required property EditorViewModel vm

    implicitHeight: bar.visible ? bar.implicitHeight + 8 : 0
    visible: bars.vm.IsCropping || bars.vm.RotateActive || bars.vm.StampActive

    component BarButton: StyledButton {
        font.pixelSize: 11
        leftPadding: 9
        rightPadding: 9
        topPadding: 2
        bottomPadding: 2
        focusPolicy: Qt.NoFocus
    }

    Rectangle {
        id: bar
        width: parent.width
        implicitHeight: row.implicitHeight + 12
        color: Theme.colour("C_0E131B")
        border.color: Theme.colour("C_222A36")
        border.width: 1
        radius: 8

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 6

            // Crop.
            StyledText {
                visible: bars.vm.IsCropping
                font.pixelSize: 12
                text: bars.vm.CropSummary
            }
            BarButton {
                visible: bars.vm.IsCropping
                text: "Trim borders"
                onClicked: bars.vm.AutoTrimCrop()
            }
            BarButton {
                visible: bars.vm.IsCropping
                text: "Reset box"
                onClicked: bars.vm.ResetCropBox()
            }
            BarButton {
                visible: bars.vm.IsCropping
                text: "Apply crop"
                classes: ["accent"]
                enabled: bars.vm.CanApplyCrop && bars.vm.Idle
                onClicked: bars.vm.applyCrop()
            }

            // Rotate.
            BarButton {
                visible: bars.vm.RotateActive
                text: "⟲ 90°"
                enabled: bars.vm.Idle
                onClicked: bars.vm.orient(0, "Rotated 90° counter-clockwise")
            }
            BarButton {
                visible: bars.vm.RotateActive
                text: "⟳ 90°"
                enabled: bars.vm.Idle
                onClicked: bars.vm.orient(1, "Rotated 90° clockwise")
            }
            BarButton {
                visible: bars.vm.RotateActive
                text: "180°"
                enabled: bars.vm.Idle
                onClicked: bars.vm.orient(2, "Rotated 180°")
            }
            BarButton {
                visible: bars.vm.RotateActive
                text: "Mirror"
                enabled: bars.vm.Idle
                onClicked: bars.vm.orient(3, "Mirrored left to right")
            }
            BarButton {
                visible: bars.vm.RotateActive
                text: "Flip"
                enabled: bars.vm.Idle
                onClicked: bars.vm.orient(4, "Flipped top to bottom")
            }

            // Stamp.
            StyledText {
                visible: bars.vm.StampActive
                font.pixelSize: 12
                color: Theme.colour("C_9FC2DC")
                text: bars.vm.LayerName
            }
            BarButton {
                visible: bars.vm.StampActive
                text: "Heal"
                checkable: true
                checked: bars.vm.StampHeal
                onClicked: bars.vm.setStampHeal(true)
            }
            BarButton {
                visible: bars.vm.StampActive
                text: "Clone"
                checkable: true
                checked: !bars.vm.StampHeal
                onClicked: bars.vm.setStampHeal(false)
            }
            StyledText {
                visible: bars.vm.StampActive
                font.pixelSize: 12
                text: bars.vm.StampRadiusText
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
