import QtQuick
import Orvella.Shell

// The look every detail card of the night report shares; its content stacks inside the padding.
Rectangle {
    id: card

    default property alias content: body.data
    property real padLeft: 16
    property real padTop: 12
    property real padRight: 16
    property real padBottom: 12

    implicitHeight: body.implicitHeight + card.padTop + card.padBottom
    color: Theme.colour("C_11151D")
    border.color: Theme.colour("C_222A36")
    border.width: 1
    radius: 10

    Column {
        id: body
        x: card.padLeft
        y: card.padTop
        width: card.width - card.padLeft - card.padRight
        spacing: 4
    }
}
