import QtQuick
import Orvella.Shell

// A heads-up box over the picture: dimmed to 0.7 until the pointer is over it, then fully
// opaque within 150 ms. The viewport treats anything of the "hud" class as a control (a double
// click there does not refit the picture). Its one child sits inside the padding.
Rectangle {
    id: box

    property list<string> classes: ["hud"]
    // The legend stays readable: no dimming.
    property bool alwaysOpaque: false
    property real leftPadding: 4
    property real rightPadding: 4
    property real topPadding: 4
    property real bottomPadding: 4
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + box.leftPadding + box.rightPadding
    implicitHeight: holder.childrenRect.height + box.topPadding + box.bottomPadding
    color: Theme.colour("C_E60E131B")
    border.color: Theme.colour("C_2A3340")
    border.width: 1
    radius: 7
    opacity: box.alwaysOpaque || hover.hovered ? 1 : 0.7
    Behavior on opacity {
        NumberAnimation { duration: 150 }
    }

    HoverHandler {
        id: hover
    }
    Item {
        id: holder
        x: box.leftPadding
        y: box.topPadding
        width: box.width - box.leftPadding - box.rightPadding
        height: box.height - box.topPadding - box.bottomPadding
    }
}
