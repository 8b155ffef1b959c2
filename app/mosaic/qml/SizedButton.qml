import QtQuick
import Orvella.Shell

// A button whose text takes its own size, between whole pixels too: the styled button's text
// takes the theme rule's size, whatever the button's font says. Checkable, it is a toggle.
StyledButton {
    id: button

    property real pixels: 12

    contentItem: SizedText {
        pixels: button.pixels
        text: button.text
        color: button.look.foreground
        font.weight: button.look.fontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
