import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// A recent folder as a card on the start page: a click scans it again.
StyledButton {
    id: card

    required property RecentFolderItem recentItem
    required property MainViewModel vm

    objectName: "RecentFolderCard"
    classes: ["recent"]
    implicitWidth: 290
    ToolTip.visible: card.hovered
    ToolTip.delay: 600
    ToolTip.text: card.recentItem ? card.recentItem.Tip : ""
    onClicked: card.vm.OpenRecent(card.recentItem)
    contentItem: ColumnLayout {
        spacing: 2
        StyledText {
            Layout.fillWidth: true
            text: card.recentItem ? card.recentItem.Title : ""
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        PathLabel {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            classes: ["muted"]
            font.pixelSize: 11
            path: card.recentItem ? card.recentItem.Location : ""
        }
        StyledText {
            Layout.fillWidth: true
            classes: ["muted"]
            font.pixelSize: 11
            text: card.recentItem ? card.recentItem.Detail : ""
            elide: Text.ElideRight
        }
    }
}
