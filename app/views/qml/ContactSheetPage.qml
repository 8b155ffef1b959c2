pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The contact sheet: the view model's lines of tiles under a filter box and the summary. The
// sheet's width sets how many tiles a line holds; only the lines near the visible part are
// built, and a picture that arrives repaints its tile alone.
Item {
    id: page

    required property MainViewModel vm
    property MainViewController controller

    signal frameMenuRequested(int row)

    objectName: "ContactSheetPage"

    // One choice of the header's two switches; it only mirrors the view model, a click asks.
    component SheetChoice: StyledToggleButton {
        required property string name
        required property string label
        required property string tip
        required property bool on
        required property Command command
        required property string word
        objectName: name
        classes: ["seg"]
        text: label
        font.pixelSize: 11
        topPadding: 1
        bottomPadding: 1
        leftPadding: 7
        rightPadding: 7
        checkable: false
        checked: on
        onClicked: command.execute(word)
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: tip
    }

    SheetLinesModel {
        id: lines
        objectName: "SheetLines"
        rows: page.vm.Rows
        lines: page.vm.SheetRows
    }
    // Leaving the sheet empties its lines; coming back, the sheet opens at the line it showed.
    property int keptLine: 0
    Connections {
        target: lines
        function onHasLinesChanged() {
            if (lines.hasLines && page.keptLine > 0)
                backToKeptLine.start();
        }
    }
    // Once the list has taken the lines again.
    Timer {
        id: backToKeptLine
        interval: 0
        onTriggered: {
            if (lines.hasLines && page.keptLine < sheet.count)
                sheet.positionViewAtIndex(page.keptLine, ListView.Beginning);
        }
    }
    Connections {
        target: page.controller
        function onScrollToSheetLine(line: int) {
            if (line >= 0 && line < sheet.count)
                sheet.positionViewAtIndex(line, ListView.Contain);
        }
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.topMargin: 10
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        spacing: 8

        // One line while it fits; in a narrower sheet the options and the summary go on a second
        // line, under the label and the filter box, rather than under one another.
        GridLayout {
            id: header
            objectName: "SheetHeader"
            Layout.fillWidth: true
            // The one-line header's narrowest width: the filter box at its minimum of 120.
            readonly property real oneRowWidth: sheetLabel.implicitWidth + 12 + 120 + options.implicitWidth + 14 +
                                                summary.implicitWidth
            // Judged by the page's room, not by the header's own width: a one-line header is never
            // narrower than its line, so it would stay on one line in a page narrowed after it.
            readonly property bool oneRow: body.width >= header.oneRowWidth
            columns: header.oneRow ? 3 : 2
            columnSpacing: 0
            rowSpacing: 8

            StyledText {
                id: sheetLabel
                Layout.rightMargin: 12
                classes: ["label"]
                text: "CONTACT SHEET"
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                Layout.preferredHeight: filter.height
                StyledTextBox {
                    id: filter
                    objectName: "SheetFilter"
                    width: Math.max(120, Math.min(240, parent.width))
                    height: Math.max(30, implicitHeight)
                    placeholderText: "Filter by filename\u2026"
                    text: page.vm.NameFilter
                    onTextEdited: page.vm.NameFilter = filter.text
                }
            }
            RowLayout {
                Layout.columnSpan: header.oneRow ? 1 : 2
                Layout.maximumWidth: header.width
                spacing: 0
                // Whole frames or details, and each frame's own stretch or its session reference's.
                RowLayout {
                    id: options
                    objectName: "SheetOptions"
                    Layout.rightMargin: 14
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 8
                    StyledText {
                        classes: ["muted"]
                        text: "Show"
                    }
                    StyledBorder {
                        objectName: "SheetContentSegment"
                        classes: ["segment"]
                        RowLayout {
                            spacing: 2
                            SheetChoice {
                                name: "SheetFrame"
                                label: "Frame"
                                tip: "The whole frame, shrunk to fit the tile"
                                on: !page.vm.SheetDetail
                                command: page.vm.SetSheetContentCommand
                                word: "frame"
                            }
                            SheetChoice {
                                name: "SheetDetail"
                                label: "Detail"
                                tip: "A small part of each frame at full size, where the stars are, to see their shape and the noise. The same part for every frame of a session"
                                on: page.vm.SheetDetail
                                command: page.vm.SetSheetContentCommand
                                word: "detail"
                            }
                        }
                    }
                    StyledText {
                        Layout.leftMargin: 6
                        classes: ["muted"]
                        text: "Stretch"
                    }
                    StyledBorder {
                        objectName: "SheetStretchSegment"
                        classes: ["segment"]
                        RowLayout {
                            spacing: 2
                            SheetChoice {
                                name: "SheetEachFrame"
                                label: "Each frame"
                                tip: "Stretch each frame on its own: brings out each frame's detail, but evens out clouds and glow"
                                on: !page.vm.SessionStretch
                                command: page.vm.SetStretchCommand
                                word: "frame"
                            }
                            SheetChoice {
                                name: "SheetLikeReference"
                                label: "Like reference"
                                tip: "Stretch a session's frames like its reference frame - the pinned one when it is in the session, otherwise the session's best - so clouds and glow show as brighter frames"
                                on: page.vm.SessionStretch
                                command: page.vm.SetStretchCommand
                                word: "session"
                            }
                        }
                    }
                }
                StyledText {
                    id: summary
                    objectName: "SheetSummary"
                    Layout.fillWidth: !header.oneRow
                    classes: ["muted"]
                    elide: Text.ElideRight
                    text: page.vm.ResultSummary
                }
            }
        }

        Item {
            id: sheetArea
            objectName: "ContactSheet"
            Layout.fillWidth: true
            Layout.fillHeight: true
            activeFocusOnTab: true
            onWidthChanged: {
                if (page.controller)
                    page.controller.sheetResized(sheetArea.width);
            }
            Component.onCompleted: {
                if (page.controller)
                    page.controller.sheetResized(sheetArea.width);
            }

            ListView {
                id: sheet
                objectName: "ContactSheetLines"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Lines are made as they come into view, at once: a line made ahead in the
                // background could still be half made when the view model lays the lines out anew.
                cacheBuffer: 0
                reuseItems: false
                // Leaving the grid view empties the lines just before the page hides: the list lets
                // go of them first, so no delegate is left being made for a line that is gone.
                model: lines.hasLines ? lines : null
                ScrollBar.vertical: ScrollBar {}
                // The line at the top, while the sheet holds lines (not as it lets them go).
                onContentYChanged: {
                    if (lines.hasLines && sheet.count > 0)
                        page.keptLine = Math.max(0, sheet.indexAt(0, sheet.contentY + 1));
                }
                delegate: Row {
                    id: line
                    required property int index
                    Repeater {
                        model: DelegateModel {
                            model: lines
                            rootIndex: lines.lineIndex(line.index)
                            delegate: SheetTile {
                                controller: page.controller
                                wholeFrame: !page.vm.SheetDetail
                                onPressed: sheetArea.forceActiveFocus()
                                onFrameMenuRequested: r => page.frameMenuRequested(r)
                            }
                        }
                    }
                }
            }
        }
    }
}
