import QtQuick
import Orvella.Shell

// A swatch and its text, as the report's legends show them.
Row {
    id: item

    property string text
    property color brush

    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 10
        height: 10
        radius: 2
        color: item.brush
    }
    Text {
        textFormat: Text.PlainText
        text: item.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colour("#8B949E")
    }
}
