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

    width: 290
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    ToolTip.visible: card.hovered
    ToolTip.delay: 600
    ToolTip.text: card.recentItem.Location + "\n" + card.recentItem.Tip
    onClicked: card.vm.OpenRecent(card.recentItem)
    background: Rectangle {
        color: card.hovered ? Theme.colour("C_1B212B") : Theme.colour("C_141A23")
        border.color: Theme.colour("C_222A36")
        radius: 8
    }
    contentItem: ColumnLayout {
        spacing: 2
        StyledText {
            Layout.fillWidth: true
            text: card.recentItem.Title
            elide: Text.ElideRight
            font.weight: Font.DemiBold
        }
        PathLabel {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            classes: ["muted"]
            font.pixelSize: 11
            path: card.recentItem.Location
        }
        StyledText {
            Layout.fillWidth: true
            classes: ["muted"]
            font.pixelSize: 11
            text: card.recentItem.Detail
            elide: Text.ElideRight
        }
    }
}
