import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One item of an option bar: controls kept together on one line, vertically centred, with the
// group's tooltip over those that have none of their own.
Item {
    id: group

    property real lineSpacing: 4
    property alias spacing: row.spacing
    property string tip
    default property alias content: row.data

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
        spacing: 4
    }
}
