import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The content of a heads-up button: an optional glyph, a text and an optional chevron.
RowLayout {
    id: label

    property string iconKey: ""
    property string text: ""
    property bool chevron: false
    property color colour: Theme.textPrimary

    spacing: 5

    Icon {
        visible: label.iconKey !== ""
        key: label.iconKey
        size: 13
        colour: label.colour
        Layout.alignment: Qt.AlignVCenter
    }
    Text {
        textFormat: Text.PlainText
        visible: label.text !== ""
        text: label.text
        color: label.colour
        font.family: Theme.fontFamily
        font.pixelSize: 11
        Layout.alignment: Qt.AlignVCenter
    }
    Chevron {
        visible: label.chevron
        colour: label.colour
        Layout.alignment: Qt.AlignVCenter
    }
}
