import QtQuick

// The Reasons cell of the frame list: the reasons on one line, in full as the tooltip.
FrameCell {
    id: cell

    required property string reasons

    CellText {
        objectName: "ReasonsText"
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        text: cell.reasons
        TipArea {
            text: cell.reasons
        }
    }
}
