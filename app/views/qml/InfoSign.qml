import QtQuick
import Orvella.Shell

// The "ⓘ" sign drawn as a ringed i: the interface font has no glyph for the circled letter.
Item {
    id: sign

    property color color: Theme.colour("C_7FB2D8")
    property int size: 11

    implicitWidth: sign.size
    implicitHeight: sign.size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: sign.color
        border.width: 1
    }
    StyledText {
        anchors.centerIn: parent
        text: "i"
        color: sign.color
        font.pixelSize: Math.round(sign.size * 0.75)
        font.weight: Font.DemiBold
    }
}
