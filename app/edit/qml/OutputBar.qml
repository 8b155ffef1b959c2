import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The foot of the inspector: the status line and the commands that take the work out of the
// editor. Every command is off while a step or an output runs; the busy panel then shows the
// status instead of this line.
Rectangle {
    id: bar

    required property EditorViewModel vm
    required property EditorWindowController controller

    objectName: "OutputBar"
    implicitHeight: column.implicitHeight + 1 + 10 + 12
    color: "transparent"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.colour("C_1B212B")
    }

    ColumnLayout {
        id: column
        x: 16
        y: 1 + 10
        width: bar.width - 16 - 16
        spacing: 8

        StyledText {
            objectName: "StatusLine"
            Layout.fillWidth: true
            visible: !bar.vm.Busy
            classes: bar.vm.StatusIsError ? ["muted", "warn"] : ["muted"]
            font.pixelSize: 12
            wrapMode: Text.Wrap
            text: bar.vm.Status
        }
        StyledButton {
            objectName: "SavePictureButton"
            classes: ["accent"]
            Layout.fillWidth: true
            text: "Save picture…"
            enabled: bar.vm.Idle
            ToolTip.text: "JPEG, JPEG XL or a 16-bit TIFF, at full size"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.controller.savePicture()
        }
        StyledButton {
            objectName: "CopyPictureButton"
            Layout.fillWidth: true
            text: "Copy picture"
            enabled: bar.vm.Idle
            ToolTip.text: "Put the picture on the clipboard, to paste into a post or a message"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.controller.copyPicture()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            StyledButton {
                objectName: "SaveProjectButton"
                text: bar.vm.SaveProjectText
                enabled: bar.vm.Idle
                ToolTip.text: bar.vm.SaveProjectTip
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: bar.controller.saveProject()
            }
            StyledText {
                objectName: "ProjectLine"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                classes: ["muted"]
                font.pixelSize: 11
                elide: Text.ElideRight
                text: bar.vm.ProjectLine
                HoverHandler { id: lineHover }
                ToolTip.text: bar.vm.ProjectFolder
                ToolTip.visible: lineHover.hovered && bar.vm.ProjectFolder.length > 0
            }
        }
        StyledButton {
            objectName: "SaveLayersButton"
            classes: ["link"]
            Layout.alignment: Qt.AlignLeft
            text: "Save the linear layers (FITS or TIFF)…"
            enabled: bar.vm.Idle
            ToolTip.text: "The picture, or the picture without stars and the stars alone, as unstretched FITS or 32-bit float TIFF files for another program"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.controller.saveLayers()
        }
        StyledButton {
            objectName: "SaveStacksButton"
            classes: ["link"]
            Layout.alignment: Qt.AlignLeft
            text: bar.vm.SaveStacksText
            visible: bar.vm.HasStackFiles
            enabled: bar.vm.Idle
            ToolTip.text: "Copies of the stack FITS files the picture is made from, every filter's, into a folder you choose, as they came from stacking"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.controller.saveStacks()
        }
    }
}
