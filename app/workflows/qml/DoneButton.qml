import QtQuick
import Orvella.Shell

// A button that turns green and bold white while `done`: the workflow window's "Open in the
// editor" once the result is ready (dim green while it cannot be pressed).
StyledButton {
    id: button

    property bool done: false
    readonly property color face: !button.enabled ? Theme.colour("#1B3A24")
                                  : button.hovered ? Theme.colour("#2EA043") : Theme.colour("#238636")

    background: LookBox {
        look: button.look
        fill: button.done ? button.face : button.look.background
        stroke: !button.done ? button.look.borderColour
                : !button.enabled ? Theme.colour("#1B3A24") : button.hovered ? Theme.good : Theme.colour("#2EA043")
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: button.look.fontSize
        font.weight: button.done ? 600 : button.look.fontWeight
        color: button.done ? Theme.colour("#FFFFFF") : button.look.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    // The disabled face is drawn as it is, not faded.
    opacity: 1
}
