pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The frames list beside the viewer: a heading, the sort choice with its order toggle, and the
// frames as a table whose selected row is the frame the viewer shows. With files opened directly
// (viewer mode) it keeps only its Frame column, filling the pane, and sorts by the viewer's keys.
Rectangle {
    id: pane

    required property MainViewModel vm
    property MainViewController controller

    readonly property var titles: ["Frame", "Trail", "FWHM", "Stars", "Cloud", "AI", "Reasons"]
    readonly property var sortPaths: ["Name", "TrailEllip", "Fwhm", "Stars", "Cloud", "Cnn", "Reasons"]
    readonly property var minimumWidths: [100, 60, 64, 60, 62, 44, 110]
    readonly property var aligns: ["left", "right", "right", "right", "right", "right", "left"]
    // The user's widths, kept above the minimums; the viewer-mode rule may override them.
    property var widths: [200, 78, 88, 80, 82, 62, 200]
    // The AI column is built hidden: the scoring features are off in this build.
    readonly property bool aiFeatures: false
    readonly property string cloudTip: "Starlight lost to cloud: how much dimmer the stars are than the session's clear frames - or, where no star can be matched, the share of its usual stars missing. 100% = clouded out. Red = rejected for cloud."
    readonly property string aiTip: "The AI's score, 0-100%: higher is better, under 50% it reckons the frame bad. A second opinion; the verdicts come from the measured checks."

    signal frameMenuRequested(int row)

    objectName: "FramesPane"

    // A right-click on a row (picked alone first when it was not picked) opens the frame menu at
    // the pointer.
    FrameMenus {
        id: frameMenus
        viewModel: pane.vm
        controller: pane.controller
    }
    CodeMenu {
        id: frameMenu
        objectName: "FramesListMenu"
    }
    onFrameMenuRequested: row => {
        frameMenu.model = frameMenus.frameMenu(row);
        if (!frameMenu.model)
            return;
        const at = frameMenus.pointerIn(pane);
        frameMenu.openAt(pane, at.x, at.y);
    }
    implicitWidth: pane.controller ? pane.controller.listPaneWidth : 460
    color: Theme.colour("C_0E131B")

    function columnWidth(column: int): real {
        const layout = column === 5 && !pane.aiFeatures ? 0 : Math.max(pane.minimumWidths[column], pane.widths[column]);
        return pane.controller ? pane.controller.columnWidth(column, layout, grid.width) : layout;
    }
    function resize(column: int, width: real) {
        const w = pane.widths.slice();
        w[column] = Math.max(pane.minimumWidths[column], width);
        pane.widths = w;
    }
    function publishHeaders() {
        if (!pane.controller)
            return;
        pane.controller.frameHeaders.titles = pane.titles;
        pane.controller.frameHeaders.sortPaths = pane.sortPaths;
    }
    onControllerChanged: pane.publishHeaders()
    Component.onCompleted: pane.publishHeaders()
    onWidthsChanged: grid.forceLayout()
    onVisibleChanged: {
        const row = pane.visible && pane.controller ? pane.controller.selectedIndex() : -1;
        if (row >= 0 && row < grid.rows)
            grid.positionViewAtRow(row, TableView.Contain);
    }

    Connections {
        target: pane.controller
        // A hidden list does not follow (stepping through the night report moves the selection
        // a thousand times); it catches up when it shows again.
        function onScrollToRow(row: int) {
            if (pane.visible && row >= 0 && row < grid.rows)
                grid.positionViewAtRow(row, TableView.Contain);
        }
        function onViewerColumnsChanged() {
            grid.forceLayout();
        }
    }

    FrameColumnsModel {
        id: cells
        rows: pane.vm.Rows
        columns: pane.titles.length
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colour("C_1B212B")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.topMargin: 10
            Layout.rightMargin: 12
            Layout.bottomMargin: 2
            spacing: 8
            StyledText {
                classes: ["label"]
                text: "FRAMES"
            }
            HoverTip {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: common.implicitHeight
                visible: pane.vm.HasListCommon
                tip: "The filter and exposure every frame in this list has: the rows leave them out"
                StyledText {
                    id: common
                    objectName: "ListCommon"
                    width: parent.width
                    classes: ["muted"]
                    elide: Text.ElideRight
                    text: pane.vm.ListCommon
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 6
            spacing: 0

            ComboBox {
                id: sortChoice
                objectName: "SortChoice"
                Layout.fillWidth: true
                Layout.minimumHeight: 26
                visible: !pane.vm.ViewerMode
                font.pixelSize: 11
                model: pane.vm.SortLabels
                currentIndex: pane.vm.SortIndex
                onActivated: index => pane.vm.SortIndex = index
                ToolTip.visible: sortChoice.hovered
                ToolTip.text: "Sort the frames"
            }
            ComboBox {
                id: viewerSortChoice
                objectName: "ViewerSortChoice"
                Layout.fillWidth: true
                Layout.minimumHeight: 26
                visible: pane.vm.ViewerMode
                font.pixelSize: 11
                model: pane.vm.ViewerSortLabels
                currentIndex: pane.vm.ViewerSortIndex
                onActivated: index => pane.vm.ViewerSortIndex = index
                ToolTip.visible: viewerSortChoice.hovered
                ToolTip.text: "Sort the frames: by when they were taken, by filter (L R G B Ha OIII SII), by target\u2026"
            }
            StyledToggleButton {
                id: order
                objectName: "OrderToggle"
                Layout.preferredWidth: 30
                Layout.leftMargin: 6
                text: "\u2193"
                checked: pane.vm.SortDescending
                onToggled: pane.vm.SortDescending = order.checked
                ToolTip.visible: order.hovered
                ToolTip.text: "Descending order"
            }
        }

        HorizontalHeaderView {
            id: header
            objectName: "FramesHeader"
            Layout.fillWidth: true
            syncView: grid
            model: pane.controller ? pane.controller.frameHeaders : null
            clip: true
            delegate: SortHeaderCell {
                id: headerCell
                controller: pane.controller
                headers: pane.controller ? pane.controller.frameHeaders : null
                align: pane.aligns[headerCell.column] ?? "left"
                tip: headerCell.column === 4 ? pane.cloudTip : headerCell.column === 5 ? pane.aiTip : ""
                resizable: !pane.vm.ViewerMode
                onResized: (c, w) => pane.resize(c, w)
            }
        }
        TableView {
            id: grid
            objectName: "FramesGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Tab reaches the rows; Up and Down go from one frame to the next (Shift extends
            // the pick), the menu key opens the frame menu of the selected one.
            activeFocusOnTab: true
            function stepRow(delta: int, modifiers: int) {
                if (!pane.controller || grid.rows <= 0)
                    return;
                const at = pane.controller.selectedIndex();
                const row = at < 0 ? (delta > 0 ? 0 : grid.rows - 1) : Math.max(0, Math.min(grid.rows - 1, at + delta));
                pane.controller.pick(row, modifiers & Qt.ShiftModifier);
                grid.positionViewAtRow(row, TableView.Contain);
            }
            Keys.onUpPressed: event => grid.stepRow(-1, event.modifiers)
            Keys.onDownPressed: event => grid.stepRow(1, event.modifiers)
            Keys.onPressed: event => {
                const menuKey = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
                if (!menuKey || !pane.controller || pane.controller.selectedIndex() < 0)
                    return;
                event.accepted = true;
                pane.frameMenuRequested(pane.controller.selectedIndex());
            }
            boundsBehavior: Flickable.StopAtBounds
            model: cells
            columnWidthProvider: column => pane.columnWidth(column)
            rowHeightProvider: () => 28
            onWidthChanged: grid.forceLayout()
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            delegate: DelegateChooser {
                DelegateChoice {
                    column: 0
                    FrameNameCell {
                        controller: pane.controller
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 1
                    NumberCell {
                        id: trail
                        required property string trailPercent
                        controller: pane.controller
                        text: trail.trailPercent
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 2
                    NumberCell {
                        id: fwhm
                        required property string fwhmCell
                        controller: pane.controller
                        text: fwhm.fwhmCell
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 3
                    NumberCell {
                        id: stars
                        required property string starsCell
                        controller: pane.controller
                        text: stars.starsCell
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 4
                    NumberCell {
                        id: cloud
                        required property string cloud
                        required property color cloudForeground
                        controller: pane.controller
                        text: cloud.cloud
                        textColour: cloud.cloudForeground
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 5
                    NumberCell {
                        id: ai
                        required property string cnn
                        required property color aiForeground
                        controller: pane.controller
                        text: ai.cnn
                        textColour: ai.aiForeground
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
                DelegateChoice {
                    column: 6
                    ReasonsLineCell {
                        controller: pane.controller
                        onFrameMenuRequested: r => pane.frameMenuRequested(r)
                    }
                }
            }
        }
    }
}
