pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The drop-down box of the overlays and panels: the theme's text box look, and a list that
// scrolls once it would pass 300 high. `entry` draws one item (its modelData the item); without
// it the item's `textRole` member, or the item itself, is shown as text.
ComboBox {
    id: box

    property Component entry: null
    readonly property int maxListHeight: 300

    font.family: Theme.fontFamily
    font.pixelSize: 12
    implicitHeight: 28
    leftPadding: 8
    rightPadding: 24

    // The list's item at `index`: an entry of an array or list, or the index of a count model.
    function itemAt(index) {
        if (index < 0 || box.model === null || box.model === undefined)
            return null;
        if (typeof box.model === "number")
            return index;
        return box.model[index] ?? null;
    }
    function itemText(item) {
        if (item === null || item === undefined)
            return "";
        if (box.textRole !== "" && typeof item === "object")
            return String(item[box.textRole] ?? "");
        return String(item);
    }

    background: Rectangle {
        color: Theme.colour("C_0C1017")
        border.width: 1
        border.color: box.activeFocus ? Theme.accent : box.hovered ? Theme.colour("C_39424F") : Theme.colour("C_2A3340")
        radius: 5
    }
    contentItem: EntrySlot {
        entry: box.entry
        item: box.itemAt(box.currentIndex)
        text: box.displayText
        pixelSize: box.font.pixelSize
    }
    indicator: StyledText {
        x: box.width - width - 8
        y: (box.height - height) / 2
        text: "\u25BE"
        color: Theme.textMuted
    }
    delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : box.width
        highlighted: box.highlightedIndex === row.index
        padding: 6
        background: Rectangle {
            color: row.highlighted ? Theme.colour("C_2A3340") : "transparent"
            radius: 4
        }
        contentItem: EntrySlot {
            entry: box.entry
            item: row.modelData
            text: box.itemText(row.modelData)
            pixelSize: box.font.pixelSize
        }
    }
    popup: Popup {
        objectName: "DropDownList"
        y: box.height + 2
        width: box.width
        height: Math.min(box.delegateModel ? box.count * 30 + 8 : 38, box.maxListHeight)
        padding: 4
        background: Rectangle {
            color: Theme.panelBg
            border.color: Theme.panelBorder
            radius: 6
        }
        contentItem: ListView {
            clip: true
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
        }
    }
}
