import QtQuick
import Orvella.Shell

// The plain text of a frame-table cell: one line, cut with an ellipsis, tabular figures.
Text {
    textFormat: Text.PlainText
    color: Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: 12
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    maximumLineCount: 1
}
