pragma ComponentBehavior: Bound
import QtQuick
import Orvella.Shell

// The table control: column headers over rows of cells, horizontal grid lines only. `columns`
// lists {title, role, width, numeric, sortable}; each row of `model` gives a cell per role.
// `leadingColumns` come first and are not counted in the sort and header-click numbers; a column
// with `picture: true` shows its role's QImage.
Item {
    id: grid

    property var model
    property var columns: []
    property var leadingColumns: []
    readonly property var shownColumns: grid.leadingColumns.concat(grid.columns)
    property real rowHeight: gridLook.rowHeight
    property int sortColumn: -1
    property bool sortDescending: false
    // The gallery shows a header under the pointer.
    property int hoveredHeader: -1
    readonly property StyleLook look: gridLook
    readonly property real rowsWidth: {
        let w = 0;
        for (const c of grid.shownColumns) w += c.width;
        return w;
    }
    signal headerClicked(int column)

    StyleLook {
        id: gridLook
        kind: "DataGrid"
    }

    implicitWidth: grid.rowsWidth
    implicitHeight: gridLook.columnHeaderHeight + rows.count * grid.rowHeight

    Row {
        id: headers
        Repeater {
            model: grid.shownColumns
            delegate: StyledGridHeader {
                required property var modelData
                required property int index
                readonly property int column: index - grid.leadingColumns.length
                width: modelData.width
                height: gridLook.columnHeaderHeight
                title: modelData.title
                alignRight: modelData.numeric === true
                sortable: modelData.sortable === true
                sortOrder: column >= 0 && grid.sortColumn === column ? (grid.sortDescending ? -1 : 1) : 0
                forcedStates: grid.hoveredHeader === column ? ["pointerover"] : []
                onClicked: if (column >= 0) grid.headerClicked(column)
            }
        }
    }
    ListView {
        id: rows
        anchors.top: headers.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: grid.model
        delegate: Item {
            id: rowItem
            required property var model
            width: rows.width
            height: grid.rowHeight

            Rectangle {
                anchors.fill: parent
                color: gridLook.rowBackground
            }
            Row {
                anchors.fill: parent
                Repeater {
                    model: grid.shownColumns
                    delegate: StyledGridCell {
                        id: cell
                        required property var modelData
                        readonly property bool isPicture: modelData.picture === true
                        width: modelData.width
                        height: rowItem.height
                        alignRight: modelData.numeric === true
                        text: {
                            if (cell.isPicture) return "";
                            const value = rowItem.model[modelData.role];
                            return value === undefined || value === null ? "" : String(value);
                        }
                        PictureItem {
                            anchors.fill: parent
                            anchors.margins: 2
                            visible: cell.isPicture
                            image: cell.isPicture ? rowItem.model[cell.modelData.role] : undefined
                        }
                    }
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: gridLook.gridLines
            }
        }
    }
}
