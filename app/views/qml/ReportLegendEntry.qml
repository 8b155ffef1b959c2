import QtQuick
import Orvella.Shell

// A legend entry of the night report: a 10×10 swatch in the entry's colour and its muted text.
// `gap` pads the right edge so a wrapping panel can keep wider gaps between entries than between
// its lines.
Row {
    id: entry

    property string text
    property color brush
    property real textSize: 11.5
    property real gap: 0

    spacing: 6
    rightPadding: entry.gap

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 10
        height: 10
        radius: 2
        color: entry.brush
    }
    StyledText {
        anchors.verticalCenter: parent.verticalCenter
        classes: ["muted"]
        text: entry.text
        font.pointSize: entry.textSize * 0.75  // pixels at 96 dpi
    }
}
