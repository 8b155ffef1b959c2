pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The results table: every shown frame as a row of eleven columns under a filter box. Frame and
// Verdict stay in place when the table scrolls sideways: they are a second table that follows
// the main one's rows, while the main one hides them.
Item {
    id: page

    required property MainViewModel vm
    property MainViewController controller

    // Frame, Verdict, Shape, Reasons (the rest of the width), Trail, Angle, FWHM, Stars, Cloud,
    // Alt, AI.
    readonly property var titles: ["Frame", "Verdict", "Shape", "Reasons", "Trail", "Angle", "FWHM", "Stars", "Cloud",
                                   "Alt", "AI"]
    readonly property var sortPaths: ["Name", "VerdictText", "", "Reasons", "TrailEllip", "TrailAngle", "Fwhm", "Stars",
                                      "Cloud", "Altitude", "Cnn"]
    readonly property var minimumWidths: [110, 72, 84, 140, 56, 50, 56, 50, 56, 46, 48]
    readonly property var aligns: ["left", "left", "center", "left", "right", "right", "right", "right", "right",
                                   "right", "right"]
    // The user's widths (the Reasons entry is unused: that column takes what is left).
    property var widths: [240, 100, 84, 0, 88, 78, 88, 80, 88, 70, 74]
    // The AI column is built hidden: the scoring features are off in this build.
    readonly property bool aiFeatures: false
    readonly property int reasonsColumn: 3
    readonly property real frozenWidth: page.widths[0] + page.widths[1]
    readonly property string cloudTip: "Starlight lost to cloud: how much dimmer the stars are than the session's clear frames - or, where no star can be matched, the share of its usual stars missing. 100% = clouded out. Red = rejected for cloud."
    readonly property string aiTip: "The AI's score, 0-100%: higher is better, under 50% it reckons the frame bad. A second opinion; the verdicts come from the measured checks."

    signal frameMenuRequested(int row)

    objectName: "ResultsPage"

    function columnWidth(column: int): real {
        if (column === 10 && !page.aiFeatures)
            return 0;
        if (column !== page.reasonsColumn)
            return Math.max(page.minimumWidths[column], page.widths[column]);
        let fixed = 0;
        for (let c = 2; c < page.titles.length; ++c)
            if (c !== page.reasonsColumn)
                fixed += page.columnWidth(c);
        return Math.max(page.minimumWidths[column], table.width - fixed);
    }
    // The scroll bars stand beside the rows and under them, not over the last column and row:
    // each takes its room only while the rows or the columns do not fit.
    readonly property real barSize: 10
    readonly property real leastScrollWidth: {
        let w = 0;
        for (let c = 2; c < page.titles.length; ++c)
            w += c === page.reasonsColumn ? page.minimumWidths[c] : page.columnWidth(c);
        return w;
    }
    readonly property real roomWidth: body.width - page.frozenWidth
    // Read from the frozen header, whose width does not follow the bars.
    readonly property real roomHeight: body.height - frozenHeader.height
    readonly property real rowsHeight: (page.vm.Rows ? page.vm.Rows.Count : 0) * 44
    readonly property bool needsVertical: page.rowsHeight > page.roomHeight
                                          - (page.leastScrollWidth > page.roomWidth ? page.barSize : 0)
    readonly property bool needsHorizontal: page.leastScrollWidth > page.roomWidth - (page.needsVertical ? page.barSize : 0)
    function resize(column: int, width: real) {
        if (column === page.reasonsColumn)
            return;
        const w = page.widths.slice();
        w[column] = Math.max(page.minimumWidths[column], width);
        page.widths = w;
    }
    function publishHeaders() {
        if (!page.controller)
            return;
        page.controller.resultHeaders.titles = page.titles;
        page.controller.resultHeaders.sortPaths = page.sortPaths;
    }
    onControllerChanged: page.publishHeaders()
    Component.onCompleted: page.publishHeaders()
    onWidthsChanged: {
        table.forceLayout();
        frozen.forceLayout();
    }
    onVisibleChanged: {
        const row = page.visible && page.controller ? page.controller.selectedIndex() : -1;
        if (row >= 0 && row < table.rows)
            table.positionViewAtRow(row, TableView.Contain);
    }

    Connections {
        target: page.controller
        // A hidden table does not follow; it catches up when it shows again.
        function onScrollToRow(row: int) {
            if (page.visible && row >= 0 && row < table.rows)
                table.positionViewAtRow(row, TableView.Contain);
        }
    }

    FrameColumnsModel {
        id: cells
        rows: page.vm.Rows
        columns: page.titles.length
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.topMargin: 10
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            StyledText {
                Layout.rightMargin: 12
                classes: ["label"]
                text: "RESULTS"
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: filter.implicitHeight
                StyledTextBox {
                    id: filter
                    objectName: "ResultsFilter"
                    width: Math.max(120, Math.min(240, parent.width))
                    placeholderText: "Filter by filename\u2026"
                    text: page.vm.NameFilter
                    onTextEdited: page.vm.NameFilter = filter.text
                }
            }
            StyledText {
                objectName: "ResultsSummary"
                Layout.rightMargin: 12
                classes: ["muted"]
                text: page.vm.ResultSummary
            }
            StyledText {
                classes: ["muted"]
                text: "Click a column to sort \u00B7 double-click a row to inspect"
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            HorizontalHeaderView {
                id: frozenHeader
                objectName: "ResultsFrozenHeader"
                x: 0
                width: page.frozenWidth
                syncView: frozen
                model: page.controller ? page.controller.resultHeaders : null
                clip: true
                delegate: SortHeaderCell {
                    id: frozenCell
                    controller: page.controller
                    headers: page.controller ? page.controller.resultHeaders : null
                    align: page.aligns[frozenCell.column] ?? "left"
                    resizable: true
                    onResized: (c, w) => page.resize(c, w)
                }
            }
            HorizontalHeaderView {
                id: header
                objectName: "ResultsHeader"
                x: page.frozenWidth
                width: table.width
                syncView: table
                model: page.controller ? page.controller.resultHeaders : null
                clip: true
                delegate: SortHeaderCell {
                    id: headerCell
                    controller: page.controller
                    headers: page.controller ? page.controller.resultHeaders : null
                    align: page.aligns[headerCell.column] ?? "left"
                    tip: headerCell.column === 8 ? page.cloudTip : headerCell.column === 10 ? page.aiTip : ""
                    resizable: headerCell.column !== page.reasonsColumn
                    onResized: (c, w) => page.resize(c, w)
                }
            }

            // Frame and Verdict: the rows follow the main table, the other columns stay hidden.
            TableView {
                id: frozen
                objectName: "ResultsGridFrozen"
                x: 0
                y: header.height
                width: page.frozenWidth
                height: table.height
                clip: true
                interactive: false
                boundsBehavior: Flickable.StopAtBounds
                syncView: table
                syncDirection: Qt.Vertical
                model: cells
                columnWidthProvider: column => column < 2 ? page.columnWidth(column) : 0
                rowHeightProvider: () => 44
                delegate: cellChooser
            }
            TableView {
                id: table
                objectName: "ResultsGrid"
                x: page.frozenWidth
                y: header.height
                // Tab reaches the rows; Up and Down go from one frame to the next (Shift extends
                // the pick), the menu key opens the frame menu of the selected one.
                activeFocusOnTab: true
                function stepRow(delta: int, modifiers: int) {
                    if (!page.controller || table.rows <= 0)
                        return;
                    const at = page.controller.selectedIndex();
                    const row = at < 0 ? (delta > 0 ? 0 : table.rows - 1) : Math.max(0, Math.min(table.rows - 1, at + delta));
                    page.controller.pick(row, modifiers & Qt.ShiftModifier);
                    table.positionViewAtRow(row, TableView.Contain);
                }
                Keys.onUpPressed: event => table.stepRow(-1, event.modifiers)
                Keys.onDownPressed: event => table.stepRow(1, event.modifiers)
                Keys.onPressed: event => {
                    const menuKey = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
                    if (!menuKey || !page.controller || page.controller.selectedIndex() < 0)
                        return;
                    event.accepted = true;
                    page.frameMenuRequested(page.controller.selectedIndex());
                }
                width: page.roomWidth - (page.needsVertical ? page.barSize : 0)
                height: page.roomHeight - (page.needsHorizontal ? page.barSize : 0)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: cells
                columnWidthProvider: column => column < 2 ? 0 : page.columnWidth(column)
                rowHeightProvider: () => 44
                delegate: cellChooser
                onWidthChanged: table.forceLayout()
                // Shown whenever the rows or columns do not fit, not only while scrolling: with
                // the inspector open the last columns (Cloud, Alt) lie past the right edge, and a
                // bar that appears only on a flick does not tell that they are there.
                ScrollBar.vertical: ScrollBar {
                    id: resultsVerticalBar
                    objectName: "ResultsVerticalBar"
                    parent: body
                    x: table.x + table.width
                    y: table.y
                    width: page.barSize
                    height: table.height
                    policy: page.needsVertical ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    contentItem: Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: resultsVerticalBar.pressed ? Theme.colour("C_6B7683") : Theme.colour("C_39424F")
                    }
                }
                ScrollBar.horizontal: ScrollBar {
                    id: resultsHorizontalBar
                    objectName: "ResultsHorizontalBar"
                    parent: body
                    x: table.x
                    y: table.y + table.height
                    width: table.width
                    height: page.barSize
                    policy: page.needsHorizontal ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    contentItem: Rectangle {
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: resultsHorizontalBar.pressed ? Theme.colour("C_6B7683") : Theme.colour("C_39424F")
                    }
                }
            }

            StyledText {
                objectName: "ResultsEmpty"
                anchors.centerIn: parent
                visible: !page.vm.HasResults
                color: Theme.colour("C_6B7683")
                font.pixelSize: 13
                text: "Choose a folder and press Scan to see frame verdicts."
            }
        }
    }

    DelegateChooser {
        id: cellChooser
        DelegateChoice {
            column: 0
            FrameTitleCell {
                controller: page.controller
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 1
            VerdictPillCell {
                controller: page.controller
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 2
            ShapeCell {
                controller: page.controller
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 3
            ReasonTagsCell {
                controller: page.controller
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 4
            NumberCell {
                id: trail
                required property string trailPercent
                controller: page.controller
                text: trail.trailPercent
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 5
            NumberCell {
                id: angle
                required property string trailAngle
                controller: page.controller
                text: angle.trailAngle
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 6
            NumberCell {
                id: fwhm
                required property string fwhmCell
                controller: page.controller
                text: fwhm.fwhmCell
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 7
            NumberCell {
                id: stars
                required property string starsCell
                controller: page.controller
                text: stars.starsCell
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 8
            NumberCell {
                id: cloud
                required property string cloud
                required property color cloudForeground
                controller: page.controller
                text: cloud.cloud
                textColour: cloud.cloudForeground
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 9
            NumberCell {
                id: altitude
                required property string altitude
                controller: page.controller
                text: altitude.altitude
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
        DelegateChoice {
            column: 10
            NumberCell {
                id: ai
                required property string cnn
                required property color aiForeground
                controller: page.controller
                text: ai.cnn
                textColour: ai.aiForeground
                onFrameMenuRequested: r => page.frameMenuRequested(r)
            }
        }
    }
}
