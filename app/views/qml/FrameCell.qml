import QtQuick
import Orvella.Shell
import Orvella.Views

// What every cell of the frame tables shares: the row's tint, the picked look, the grid line
// under it, and the pointer: a click picks the frame (Ctrl and Shift as usual), a double-click
// opens it in the viewer, a right click picks it unless it is already among the picked ones and
// asks for the frame menu. Each column's cell puts its content inside.
Rectangle {
    id: cell

    required property int row
    required property color rowTint
    // The table's controller; cells without one (the template tests) only draw.
    property MainViewController controller
    // Among the picked frames; kept up to date from the controller's selection.
    property bool picked: false
    default property alias content: inner.data

    signal frameMenuRequested(int row)

    function updatePicked() {
        cell.picked = cell.controller !== null && cell.controller.selection.isRowSelected(cell.row);
    }
    onRowChanged: cell.updatePicked()
    onControllerChanged: cell.updatePicked()
    Component.onCompleted: cell.updatePicked()
    Connections {
        target: cell.controller ? cell.controller.selection : null
        function onSelectionChanged() {
            cell.updatePicked();
        }
    }

    color: cell.picked ? Theme.colour("C_1E2A3C") : cell.rowTint
    implicitHeight: 28

    Item {
        id: inner
        anchors.fill: parent
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colour("C_1A212C")
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (!cell.controller)
                return;
            if (mouse.button === Qt.RightButton) {
                if (!cell.controller.selection.isRowSelected(cell.row))
                    cell.controller.pick(cell.row, 0);
                cell.frameMenuRequested(cell.row);
            } else {
                cell.controller.pick(cell.row, mouse.modifiers);
            }
        }
        onDoubleClicked: mouse => {
            if (cell.controller && mouse.button === Qt.LeftButton)
                cell.controller.openSelected();
        }
    }
}
