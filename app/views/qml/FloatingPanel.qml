import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// What the floating panels share: the dark frame, the title row that drags the panel through its
// mover, the "✕", and a body that swallows presses and wheel turns so nothing reaches the picture
// below. The mover keeps the panel inside its host (X within the host's width, at least 120 of it
// above the limit's bottom) and, with `capHeight`, caps its height to the room below it. A panel
// that `scrolls` carries its frame on a box inside a scroll area, so content below the cap can
// still be reached; the others cut what does not fit.
Item {
    id: panel

    property string title: ""
    // Shown while open (the page that holds the panels hides them all outside the single view).
    property bool open: false
    // Where the panel goes until the user drags it, in the viewport's coordinates.
    property Item viewport: null
    property point defaultPoint: Qt.point(14, 58)
    property Item limit: null
    property bool capHeight: true
    property bool scrolls: false
    // The framed box's width when the panel scrolls (the scroll bar, when needed, comes beside it).
    property real boxWidth: 300
    property string dragTip: "Drag to move the panel"
    property string closeTip: "Close"
    property real titleMargin: 4
    // Between the title, the items after it and the "✕".
    property real titleSpacing: 10
    // Whether the items after the title take the row's spare width (else the title does).
    property bool titleExtraFills: true
    property alias spacing: body.spacing
    // Items put after the title (the header panel's frame name) and before the "✕".
    property alias titleExtra: extra.data
    property alias closeVisible: closeButton.visible
    readonly property PanelMover mover: mover
    readonly property real maxHeight: panel.capHeight ? mover.maxHeight : 1e9
    readonly property bool scrolling: panel.scrolls && frame.height > panel.height + 0.5
    readonly property real barSpace: panel.scrolling ? bar.width : 0
    default property alias content: body.data

    signal closeClicked()

    visible: panel.open
    width: panel.scrolls ? panel.boxWidth + panel.barSpace : 300
    // Delayed: the height moves the panel, which changes the room below it (its height limit).
    Binding on height {
        value: Math.min(body.implicitHeight + 16, panel.maxHeight)
        delayed: true
    }
    clip: true

    // A press or a wheel turn anywhere on the panel stays with it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Flickable {
        id: scroller
        objectName: panel.objectName + "Scroll"
        anchors.fill: parent
        contentWidth: frame.width
        contentHeight: frame.height
        interactive: panel.scrolling
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: panel.scrolling ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Rectangle {
            id: frame
            objectName: panel.objectName + "Box"
            width: panel.scrolls ? panel.boxWidth : panel.width
            height: panel.scrolls ? body.implicitHeight + 16 : panel.height
            color: Theme.colour("C_F20E131B")
            border.color: Theme.colour("C_2A3340")
            border.width: 1
            radius: 8

            ColumnLayout {
                id: body
                x: 10
                y: 8
                width: frame.width - 20
                spacing: 6

                Item {
                    objectName: panel.objectName + "TitleRow"
                    Layout.fillWidth: true
                    implicitHeight: titleRow.implicitHeight

                    MouseArea {
                        objectName: panel.objectName + "Handle"
                        anchors.fill: parent
                        acceptedButtons: Qt.AllButtons
                        cursorShape: Qt.SizeAllCursor
                        hoverEnabled: true
                        onPressed: mouse => {
                            mover.dragStart(this, mapToItem(null, mouse.x, mouse.y), mouse.button);
                            mouse.accepted = true;
                        }
                        onPositionChanged: mouse => mover.dragMove(mapToItem(null, mouse.x, mouse.y))
                        onReleased: mover.dragEnd()
                        onCanceled: mover.captureLost()
                        ToolTip.visible: containsMouse && !pressed
                        ToolTip.delay: 800
                        ToolTip.text: panel.dragTip
                    }
                    RowLayout {
                        id: titleRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: panel.titleSpacing
                        StyledText {
                            classes: ["label"]
                            text: panel.title
                            Layout.leftMargin: panel.titleMargin
                            Layout.fillWidth: !panel.titleExtraFills
                            Layout.alignment: Qt.AlignVCenter
                        }
                        RowLayout {
                            id: extra
                            spacing: panel.titleSpacing
                            Layout.fillWidth: panel.titleExtraFills
                            Layout.minimumWidth: 0
                        }
                        StyledButton {
                            id: closeButton
                            objectName: panel.objectName + "Close"
                            classes: ["tool"]
                            text: "✕"
                            ToolTip.visible: hovered
                            ToolTip.delay: 500
                            ToolTip.text: panel.closeTip
                            onClicked: panel.closeClicked()
                        }
                    }
                }
            }
        }
    }

    PanelMover {
        id: mover
        panel: panel
        limit: panel.limit
        capHeight: panel.capHeight
        // Taken again as the panel shows and as the viewport changes size: over the whole window
        // the viewport's place depends on the columns beside it, which settle after the start.
        defaultSpot: {
            const v = panel.viewport;
            const host = panel.parent;
            if (!panel.visible || !v || !host || v.width <= 0 || v.height <= 0) return Qt.point(8, 8);
            return host.mapFromItem(v, panel.defaultPoint.x, panel.defaultPoint.y);
        }
    }
    // The host's size changes the room, also for a panel the user has placed; so does the viewer's
    // while the host keeps its own (a notice strip under the workspace takes its height from the
    // workspace, and so from the viewer, and raises the bottom the panel is kept above).
    Connections {
        target: panel.parent
        function onWidthChanged() { mover.place(); }
        function onHeightChanged() { mover.place(); }
    }
    Connections {
        target: panel.viewport
        function onWidthChanged() { mover.place(); }
        function onHeightChanged() { mover.place(); }
    }
}
