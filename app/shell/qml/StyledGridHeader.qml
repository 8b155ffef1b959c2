import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A column header of a StyledDataGrid. A sortable column's title is a `colhead` button that
// shows the sort direction.
Control {
    id: header

    property string title: ""
    property bool sortable: false
    // 0: not sorted by this column; 1 ascending; -1 descending.
    property int sortOrder: 0
    property bool alignRight: false
    property list<string> forcedStates: []
    readonly property StyleLook look: headerLook
    signal clicked()

    StyleLook {
        id: headerLook
        kind: "DataGridColumnHeader"
    }

    font.family: Theme.fontFamily
    font.pixelSize: headerLook.fontSize
    leftPadding: headerLook.padding.x + headerLook.borderThickness.x
    topPadding: headerLook.padding.y + headerLook.borderThickness.y
    rightPadding: headerLook.padding.z + headerLook.borderThickness.z
    bottomPadding: headerLook.padding.w + headerLook.borderThickness.w

    contentItem: GridHeaderTitle {
        text: header.title + (header.sortOrder > 0 ? " \u25B2" : header.sortOrder < 0 ? " \u25BC" : "")
        sortable: header.sortable
        alignRight: header.alignRight
        forcedStates: header.forcedStates
        onClicked: header.clicked()
    }
    background: LookBox {
        look: headerLook
    }
}
