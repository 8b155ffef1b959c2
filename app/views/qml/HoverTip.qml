import QtQuick
import QtQuick.Controls

// Shows a tooltip over its one child even while the child is disabled: Qt Quick gives disabled
// controls no hover, so the wrapper watches the pointer instead.
Item {
    id: wrapper

    property string tip: ""
    default property alias content: wrapper.data
    readonly property bool hovered: hover.hovered

    implicitWidth: wrapper.children.length > 0 ? wrapper.children[0].implicitWidth : 0
    implicitHeight: wrapper.children.length > 0 ? wrapper.children[0].implicitHeight : 0

    HoverHandler {
        id: hover
    }
    ToolTip {
        id: hoverTip
        parent: wrapper
        // The tip may name a file or a header value: drawn as written.
        contentItem: Text {
            text: hoverTip.text
            font: hoverTip.font
            wrapMode: Text.Wrap
            color: hoverTip.palette.toolTipText
            textFormat: Text.PlainText
        }
        visible: hover.hovered && wrapper.tip !== ""
        text: wrapper.tip
        delay: 500
    }
}
