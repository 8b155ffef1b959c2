import QtQuick
import Orvella.Shell

// A list of entries: transparent, no border; its entries are StyledListItem.
ListView {
    id: list

    property list<string> classes: []
    readonly property StyleLook look: listLook

    StyleLook {
        id: listLook
        kind: "ListBox"
        classes: list.classes
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    implicitWidth: 240
    implicitHeight: list.contentHeight
}
