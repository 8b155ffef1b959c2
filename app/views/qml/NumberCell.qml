import QtQuick

// A figure of a frame-table cell: right-aligned, centred vertically, 6 from the right edge.
// Each column binds its own member of the row to `text` (and to `color` for the coloured ones).
FrameCell {
    id: cell

    property alias text: label.text
    property alias textColour: label.color

    CellText {
        id: label
        anchors.fill: parent
        anchors.rightMargin: 6
        horizontalAlignment: Text.AlignRight
    }
}
