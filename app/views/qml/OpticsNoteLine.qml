import QtQuick
import Orvella.Shell

// One piece of optics advice: an 8×8 dot level with the first line, then the title in semibold
// and the advice two spaces after it, wrapping as one paragraph.
Item {
    id: line

    required property var modelData

    implicitHeight: note.implicitHeight + 8

    Rectangle {
        y: 6
        width: 8
        height: 8
        radius: 2
        color: line.modelData.brush
    }
    Text {
        id: note
        objectName: "OpticsNoteText"
        x: 16
        width: line.width - 16
        textFormat: Text.RichText
        text: "<span style=\"font-weight:600\">" + line.escaped(line.modelData.title) + "</span>&nbsp; "
              + "<span style=\"color:" + Theme.colour("C_C9D3DD") + "\">" + line.escaped(line.modelData.text) + "</span>"
        wrapMode: Text.Wrap
        lineHeight: 20
        lineHeightMode: Text.FixedHeight
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.textPrimary
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }
}
