import QtQuick
import Orvella.Shell

// One reason for a frame's verdict: a 7×7 dot level with the first line of the wrapped text.
Item {
    id: line

    required property var modelData

    implicitHeight: reason.implicitHeight + 4

    Rectangle {
        x: 0
        y: 2 + 6
        width: 7
        height: 7
        radius: 2
        color: line.modelData.brush
    }
    Text {
        id: reason
        textFormat: Text.PlainText
        x: 16
        y: 2
        width: line.width - 16
        text: line.modelData.text
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.textPrimary
    }
}
