import QtQuick
import Orvella.Shell

// The frame of a picture tool's option bar: its groups side by side, wrapping onto further lines
// when the bar is narrow. Each BarGroup keeps its own gaps (10 after it, the bar's line spacing
// below it), so the flow itself has none.
Rectangle {
    id: bar

    property real lineSpacing: 4
    default property alias items: flow.data

    implicitHeight: Math.max(0, flow.implicitHeight - bar.lineSpacing) + 2 * (4 + 1)
    color: Theme.colour("C_0E131B")
    border.color: Theme.colour("C_222A36")
    border.width: 1
    radius: 8

    Flow {
        id: flow
        x: 8 + 1
        y: 4 + 1
        width: bar.width - 2 * (8 + 1) + 10
        spacing: 0
    }
}
