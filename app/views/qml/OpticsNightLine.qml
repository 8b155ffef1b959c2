import QtQuick
import Orvella.Shell

// One recent night of the same camera, in the column widths of the heads above the list; the
// night's weight sets the whole line.
Row {
    id: line

    required property var modelData
    readonly property int weight: line.modelData.weight

    topPadding: 2
    bottomPadding: 2

    component Cell: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    Cell {
        font.weight: line.weight
        width: 130
        text: line.modelData.nightText
        color: Theme.textPrimary
    }
    Cell {
        font.weight: line.weight
        width: 70
        text: String(line.modelData.frames)
        color: Theme.colour("TextMutedBrush")
    }
    Cell {
        font.weight: line.weight
        width: 150
        text: line.modelData.tiltText
        color: line.modelData.tiltBrush
    }
    Cell {
        font.weight: line.weight
        width: 120
        text: line.modelData.edgesText
        color: line.modelData.edgesBrush
    }
    Cell {
        font.weight: line.weight
        text: line.modelData.cornersText
        color: line.modelData.cornersBrush
    }
}
