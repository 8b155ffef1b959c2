import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The frame of a picture tool's option bar: its groups side by side, wrapping onto further lines
// when the bar is narrow. Each BarGroup keeps its own gaps (10 after it, the bar's line spacing
// below it), so the flow itself has none. A group never splits: in a bar narrower than its widest
// group (a large interface size on a small screen) the groups stay inside the bar, cut at its
// edge rather than under the inspector, and the wheel or the scroll bar brings the rest into view.
Rectangle {
    id: bar

    property real lineSpacing: 4
    default property alias items: flow.data
    // How far the groups are moved left to show those past the bar's edge.
    property real shift: 0

    // The right edge of the widest line: a group wider than the bar stands alone on its line,
    // past the bar's edge.
    readonly property real contentRight: {
        let right = 0;
        for (let i = 0; i < flow.children.length; ++i) {
            const item = flow.children[i];
            if (item.visible)
                right = Math.max(right, item.x + item.width - 10);
        }
        return right;
    }
    readonly property bool overflows: 8 + 1 + bar.contentRight > bar.width + 0.5
    readonly property real contentWidth: bar.contentRight + 2 * (8 + 1)
    readonly property real shown: bar.overflows ? Math.max(0, Math.min(bar.shift, bar.contentWidth - bar.width)) : 0

    implicitHeight: Math.max(0, flow.implicitHeight - bar.lineSpacing) + 2 * (4 + 1)
                    + (bar.overflows ? scroller.height : 0)
    color: Theme.colour("C_0E131B")
    border.color: Theme.colour("C_222A36")
    border.width: 1
    radius: 8
    clip: bar.overflows

    Flow {
        id: flow
        x: 8 + 1 - bar.shown
        y: 4 + 1
        width: bar.width - 2 * (8 + 1) + 10
        spacing: 0
    }

    ScrollBar {
        id: scroller
        orientation: Qt.Horizontal
        policy: ScrollBar.AlwaysOn
        visible: bar.overflows
        x: 1
        width: bar.width - 2
        anchors.bottom: bar.bottom
        anchors.bottomMargin: 1
        size: bar.contentWidth > 0 ? bar.width / bar.contentWidth : 1
        position: bar.contentWidth > 0 ? bar.shown / bar.contentWidth : 0
        onPositionChanged: {
            if (scroller.pressed)
                bar.shift = scroller.position * bar.contentWidth;
        }
    }

    WheelHandler {
        enabled: bar.overflows
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const step = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
            bar.shift = Math.max(0, Math.min(bar.contentWidth - bar.width, bar.shown - step / 2));
        }
    }
}
