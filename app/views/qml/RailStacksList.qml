pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The rail's stored stacks, tickable, with the button that makes a colour picture of the ticked
// ones (or of stack files picked anywhere when none is ticked).
ColumnLayout {
    id: list

    property RailLists lists: null

    signal stackOpenRequested(RecentStackCard card)
    signal combineRequested(var files)

    objectName: "RailStacksList"
    spacing: 0

    ListView {
        id: view
        objectName: "RailStacks"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: list.lists ? list.lists.RailStacks : []
        ScrollBar.vertical: ScrollBar {}
        delegate: RailStackCardRow {
            required property RecentStackCard modelData
            width: view.width
            card: modelData
            onOpenRequested: c => list.stackOpenRequested(c)
        }
    }
    StyledButton {
        objectName: "RailCombine"
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.topMargin: 8
        Layout.rightMargin: 2
        classes: list.lists && list.lists.HasTickedStacks ? ["accent"] : []
        text: list.lists ? list.lists.TickedStacksText : ""
        onClicked: list.combineRequested(list.lists ? list.lists.TickedStackPaths : [])
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Combine the ticked stacks (or stack files from anywhere on the disk) into a color picture"
    }
}
