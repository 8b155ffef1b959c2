import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A push button drawn from the theme's rules: its classes ("accent", "link", "danger"...) and
// states (pointer over, disabled) pick the box and text colours of the painted part.
Button {
    id: button

    property list<string> classes: []
    readonly property list<string> lookStates: {
        const s = [];
        if (button.hovered) s.push("pointerover");
        if (!button.enabled) s.push("disabled");
        return s;
    }
    readonly property var look: Theme.style("Button", button.classes, button.lookStates, true)

    padding: 0
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    font.family: Theme.fontFamily

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.look.Foreground !== undefined ? button.look.Foreground : Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: button.look.CornerRadius !== undefined ? Number(button.look.CornerRadius) : 6
        color: button.look.Background !== undefined ? button.look.Background : Theme.transparent
        border.color: button.look.BorderBrush !== undefined ? button.look.BorderBrush : Theme.transparent
        border.width: button.look.BorderThickness !== undefined ? Number(button.look.BorderThickness) : 0
        Behavior on color { ColorAnimation { duration: 120 } }
    }
}
