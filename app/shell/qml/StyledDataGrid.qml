pragma ComponentBehavior: Bound
import QtQuick
import Orvella.Shell

// The table control: column headers over rows of cells, horizontal grid lines only. `columns`
// lists {title, role, width, numeric, sortable}; each row of `model` gives a cell per role.
Item {
    id: grid

    property var model
    property var columns: []
    property int sortColumn: -1
    property bool sortDescending: false
    // The gallery shows a header under the pointer.
    property int hoveredHeader: -1
    readonly property StyleLook look: gridLook
    readonly property real rowsWidth: {
        let w = 0;
        for (const c of grid.columns) w += c.width;
        return w;
    }
    signal headerClicked(int column)

    StyleLook {
        id: gridLook
        kind: "DataGrid"
    }

    implicitWidth: grid.rowsWidth
    implicitHeight: gridLook.columnHeaderHeight + rows.count * gridLook.rowHeight

    Row {
        id: headers
        Repeater {
            model: grid.columns
            delegate: StyledGridHeader {
                required property var modelData
                required property int index
                width: modelData.width
                height: gridLook.columnHeaderHeight
                title: modelData.title
                alignRight: modelData.numeric === true
                sortable: modelData.sortable === true
                sortOrder: grid.sortColumn === index ? (grid.sortDescending ? -1 : 1) : 0
                forcedStates: grid.hoveredHeader === index ? ["pointerover"] : []
                onClicked: grid.headerClicked(index)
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
            height: gridLook.rowHeight

            Rectangle {
                anchors.fill: parent
                color: gridLook.rowBackground
            }
            Row {
                anchors.fill: parent
                Repeater {
                    model: grid.columns
                    delegate: StyledGridCell {
                        required property var modelData
                        width: modelData.width
                        height: rowItem.height
                        alignRight: modelData.numeric === true
                        text: {
                            const value = rowItem.model[modelData.role];
                            return value === undefined || value === null ? "" : String(value);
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
