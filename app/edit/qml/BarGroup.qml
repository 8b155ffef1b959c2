import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One item of an option bar: controls kept together on one line, vertically centred in the bar's
// line, with the group's tooltip over those that have none of their own.
Item {
    id: group

    property real lineSpacing: 4
    property alias spacing: row.spacing
    property string tip
    default property alias content: row.data

    // The height of the tallest item on the group's line: the bar's flow puts every item at the top
    // of its line, and the group centres its controls in that height, so the small buttons of a
    // line stand level with a combo box or a segment beside them.
    readonly property real lineHeight: {
        let tallest = group.height;
        const items = group.parent ? group.parent.children : [];
        for (let i = 0; i < items.length; ++i)
            if (items[i].visible && Math.abs(items[i].y - group.y) < 0.5)
                tallest = Math.max(tallest, items[i].height);
        return tallest;
    }

    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + group.lineSpacing
    width: group.implicitWidth
    height: group.implicitHeight
    visible: true

    HoverHandler { id: hover }
    ToolTip.text: group.tip
    ToolTip.visible: group.tip.length > 0 && hover.hovered
    ToolTip.delay: 600

    RowLayout {
        id: row
        y: Math.round((group.lineHeight - group.height) / 2)
        spacing: 4
    }
}
