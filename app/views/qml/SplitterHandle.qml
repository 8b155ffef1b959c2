import QtQuick
import Orvella.Views

// A thin handle between two workspace panes: dragging it sideways widens or narrows the pane the
// controller ties to `which`, inside that pane's limits. The pointer stays with the handle while
// the button is down, so releasing it anywhere ends the drag.
Rectangle {
    id: handle

    // The main view's controller keeps the widths; without one the handle does nothing.
    property MainViewController controller: null
    property int which: MainViewController.NoSplitter

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.SizeHorCursor
        enabled: handle.controller !== null
        onPressed: mouse => handle.controller.splitterPressed(handle.which, handle.mapToItem(null, mouse.x, 0).x)
        onPositionChanged: mouse => handle.controller.splitterMoved(handle.mapToItem(null, mouse.x, 0).x)
        onReleased: handle.controller.splitterReleased()
        onCanceled: handle.controller.splitterReleased()
    }
}
