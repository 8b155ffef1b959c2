import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// One recent folder: a wide button with its title, location and detail that scans it again,
// and a small cross that forgets it.
RowLayout {
    id: row

    required property RecentFolderItem recentItem
    required property MainViewModel vm

    signal opened()

    spacing: 0

    StyledButton {
        id: openButton
        objectName: "RecentOpen"
        Layout.fillWidth: true
        classes: ["recent"]
        ToolTip.visible: openButton.hovered
        ToolTip.delay: 600
        ToolTip.text: row.recentItem ? row.recentItem.Tip : ""
        onClicked: {
            row.opened();
            row.vm.OpenRecent(row.recentItem);
        }
        contentItem: ColumnLayout {
            spacing: 1
            StyledText {
                Layout.fillWidth: true
                text: row.recentItem ? row.recentItem.Title : ""
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            PathLabel {
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                classes: ["muted"]
                font.pixelSize: 11
                path: row.recentItem ? row.recentItem.Location : ""
            }
            StyledText {
                Layout.fillWidth: true
                classes: ["muted"]
                font.pixelSize: 11
                text: row.recentItem ? row.recentItem.Detail : ""
                elide: Text.ElideRight
            }
        }
    }
    StyledButton {
        objectName: "RecentForget"
        Layout.alignment: Qt.AlignVCenter
        classes: ["tool"]
        text: "✕"
        font.pixelSize: 11
        ToolTip.visible: hovered
        ToolTip.text: "Remove from this list (the folder is not touched)"
        onClicked: row.vm.ForgetRecent(row.recentItem)
    }
}
