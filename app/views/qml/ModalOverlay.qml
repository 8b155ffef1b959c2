import QtQuick
import Orvella.Shell

// A modal overlay over the whole main view: a dark backdrop that takes every pointer event and a
// card centred on it, which keeps the keyboard while it shows. A press on the backdrop beside the
// card emits backdropPressed.
Rectangle {
    id: overlay

    default property alias content: card.data
    property alias card: card
    property int cardWidth: 500
    property real padding: 22
    // The card's height, limited to the overlay's less a margin.
    property real cardHeight: 200
    // The least room between the card and the overlay's edges.
    property real cardMargin: 20

    signal backdropPressed()

    color: Theme.colour("C_B0000000")
    visible: false

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.backdropPressed()
        onWheel: wheel => wheel.accepted = true
    }
    Rectangle {
        id: card
        objectName: "OverlayCard"
        anchors.centerIn: parent
        width: Math.min(overlay.cardWidth, overlay.width - 2 * overlay.cardMargin)
        height: Math.min(overlay.height - 2 * overlay.cardMargin, overlay.cardHeight)
        // The "card" look of the styles: panel colours, a 1-wide border and its corner radius.
        color: cardLook.background
        border.color: cardLook.borderColour
        border.width: cardLook.borderThickness.x
        radius: cardLook.cornerRadius.x
        clip: true
        StyleLook {
            id: cardLook
            kind: "Border"
            classes: ["card"]
        }
        // Presses on the card stay on the card.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }
    // The keyboard stays on the card while it shows: Tab never reaches the controls it covers.
    FocusTrap {
        area: card
        active: overlay.visible
    }
}
