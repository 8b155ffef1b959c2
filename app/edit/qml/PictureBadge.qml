import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A small label over the picture (the before badge, the pixel read-out, the full-screen hint):
// it takes no pointer input, so zoom, drag and clicks reach the picture under it.
Control {
    id: badge

    property string text
    property bool bold: false
    property bool monospace: false
    property bool richText: false
    property real fontSize: 11.5
    property real radius: 6
    property string textObjectName
    // The first installed of the read-out's monospaced families.
    readonly property string monoFamily: {
        const installed = Qt.fontFamilies();
        for (const family of ["Cascadia Mono", "Consolas", "Menlo", "DejaVu Sans Mono"])
            if (installed.indexOf(family) >= 0)
                return family;
        return "monospace";
    }

    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    enabled: false
    clip: true

    background: Rectangle {
        color: Theme.colour("C_E60E131B")
        radius: badge.radius
    }
    contentItem: Text {
        objectName: badge.textObjectName
        text: badge.text
        textFormat: badge.richText ? Text.RichText : Text.PlainText
        color: Theme.colour("C_AEB8C4")
        // Narrower than its text (the read-out over a small picture pane), the badge takes more
        // lines rather than cutting the end off.
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        font.family: badge.monospace ? badge.monoFamily : Theme.fontFamily
        font.pointSize: badge.fontSize * 0.75  // pixels at 96 dpi, between whole pixels too
        font.weight: badge.bold ? Font.DemiBold : Font.Normal
    }
}
