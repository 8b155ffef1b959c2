import QtQuick
import Orvella.Shell

// A plain text at a size between whole pixels (11.5, 10.5...), which a styled text, holding
// whole pixel sizes, cannot take. Muted or primary, from the theme.
Text {
    property real pixels: 12
    property bool muted: false

    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pointSize: pixels * 72 / 96  // pixels at 96 dpi
    color: muted ? Theme.textMuted : Theme.textPrimary
}
