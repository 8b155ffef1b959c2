import QtQuick
import QtQuick.Layouts
import Orvella.Edit

// The option bar of the tool that is on (at most one of stamp, crop and rotate), above the picture.
ColumnLayout {
    id: bars

    required property EditorViewModel vm
    required property EditorWindowController controller

    objectName: "EditorToolBars"
    spacing: 0
    visible: bars.vm.IsCropping || bars.vm.RotateActive || bars.vm.StampActive

    StampBar {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        vm: bars.vm
    }
    CropBar {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        vm: bars.vm
        controller: bars.controller
    }
    RotateBar {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        vm: bars.vm
    }
}
