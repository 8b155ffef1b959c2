import QtQuick
import Orvella.Shell

// The painted box of a styled control, from its look: background, border, radii and box shadow,
// fading its colours over the look's transition time. Shadows draw outside the control.
Item {
    id: frame

    required property StyleLook look
    // A view or a state the rules leave to the standard theme may paint other colours.
    property color fill: frame.look.background
    property color stroke: frame.look.borderColour

    StyleBox {
        id: box
        anchors.fill: parent
        anchors.margins: -box.overhang
        fill: frame.fill
        stroke: frame.stroke
        borderThickness: frame.look.borderThickness
        cornerRadius: frame.look.cornerRadius
        boxShadow: frame.look.boxShadow

        Behavior on fill {
            enabled: frame.look.transitionMs > 0
            ColorAnimation { duration: frame.look.transitionMs }
        }
        Behavior on stroke {
            enabled: frame.look.transitionMs > 0
            ColorAnimation { duration: frame.look.transitionMs }
        }
    }
}
