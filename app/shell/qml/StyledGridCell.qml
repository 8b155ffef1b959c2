import QtQuick
import QtQuick.Controls
import Orvella.Shell

// One cell of a StyledDataGrid: its text has tabular figures, so numbers line up.
Control {
    id: cell

    property string text: ""
    property bool alignRight: false
    readonly property StyleLook look: cellLook

    StyleLook {
        id: cellLook
        kind: "DataGridCell"
    }

    leftPadding: cellLook.padding.x
    topPadding: cellLook.padding.y
    rightPadding: cellLook.padding.z
    bottomPadding: cellLook.padding.w

    contentItem: StyledText {
        text: cell.text
        elide: Text.ElideRight
        horizontalAlignment: cell.alignRight ? Text.AlignRight : Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
}
