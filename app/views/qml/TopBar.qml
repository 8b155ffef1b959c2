pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The top bar: the toolbar (create menu, folder box, scan controls, verdict filter, move menu)
// and under it the scan progress strip while a scan runs or the verdicts are worked out again,
// the next steps after a scan, and the summary group the frames are narrowed to.
ColumnLayout {
    id: bar
    // The program's window: it holds the windows opened from here (the Mosaic Stitcher).
    readonly property var hostWindow: bar.Window.window

    required property MainViewModel vm

    signal browseClicked()
    signal openFileClicked()
    signal addMultipleClicked()
    signal createEditClicked()
    signal createColourClicked()
    signal inspectorToggleClicked()

    objectName: "TopBar"
    spacing: 0

    component ToolTipped: StyledButton {
        id: tipped
        ToolTip.visible: tipped.hovered && ToolTip.text !== ""
        ToolTip.delay: 600
    }
    // A count keeps the room of two digits, so the controls left of it stay in their place while
    // a scan's first frames are counted.
    component Count: StyledText {
        id: count
        opacity: 0.6
        Layout.minimumWidth: twoDigits.advanceWidth
        TextMetrics {
            id: twoDigits
            font: count.font
            text: "00"
        }
    }
    // The scan's percentage, as wide as the widest one from the start.
    component Percent: StyledText {
        id: percent
        Layout.minimumWidth: fullPercent.advanceWidth
        TextMetrics {
            id: fullPercent
            font: percent.font
            text: "100%"
        }
    }
    component Dot: Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        radius: 3.5
    }
    component MenuEntry: StyledButton {
        id: entry
        property string title
        property string detail
        classes: ["menuitem"]
        Layout.fillWidth: true
        ToolTip.visible: entry.hovered && ToolTip.text !== ""
        ToolTip.delay: 600
        contentItem: ColumnLayout {
            spacing: 1
            StyledText { text: entry.title }
            StyledText { classes: ["muted"]; font.pixelSize: 11; text: entry.detail }
        }
    }

    // The toolbar.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: toolbar.implicitHeight + 16
        color: Theme.colour("C_0E131B")
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.colour("C_1B212B")
        }

        RowLayout {
            id: toolbar
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            spacing: 10

            ToolTipped {
                id: createButton
                objectName: "CreateButton"
                classes: ["accent"]
                Layout.minimumHeight: 34
                contentItem: RowLayout {
                    spacing: 6
                    StyledText {
                        text: "+"
                        font.pixelSize: 15
                        font.weight: 600
                        color: createButton.look.foreground
                        Layout.alignment: Qt.AlignVCenter
                        Layout.topMargin: -2
                    }
                    StyledText {
                        text: "Create"
                        color: createButton.look.foreground
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Chevron {
                        colour: Theme.colour("C_FFFFFF")
                        Layout.alignment: Qt.AlignVCenter
                    }
                }
                ToolTip.text: "Make something from files on the disk: a color picture from stacks, a mosaic, or a picture opened in the editor"
                // Not over its own open menu, whose first entry it would cover.
                ToolTip.visible: createButton.hovered && !createMenu.visible
                onClicked: createMenu.open()

                ScaledFlyout {
                    id: createMenu
                    objectName: "CreateMenu"
                    y: createButton.height + 4
                    ColumnLayout {
                        spacing: 1
                        width: Math.max(300, implicitWidth)
                        MenuEntry {
                            title: "Color picture from stacks…"
                            detail: "Stack files from anywhere, lined up by their stars"
                            ToolTip.text: "LRGB, RGB, HOO or SHO from stack files: FITS, XISF or TIFF, made here or in APP, PixInsight or Siril"
                            onClicked: {
                                createMenu.close();
                                bar.createColourClicked();
                            }
                        }
                        MenuEntry {
                            title: "Mosaic…"
                            detail: "Panels from stacks, files or pictures"
                            ToolTip.text: "Mosaic Stitcher: stack files or pictures as panels of one wide field"
                            onClicked: {
                                createMenu.close();
                                // The stitcher window belongs to the program's window, which keeps one.
                                const host = bar.hostWindow;
                                if (host && host.openMosaic)
                                    host.openMosaic();
                            }
                        }
                        MenuEntry {
                            title: "Open in the editor…"
                            detail: "A stack or linear picture: FITS, XISF or TIFF"
                            ToolTip.text: "A FITS, XISF or TIFF file straight in the editor: a stack, or a linear picture made elsewhere"
                            onClicked: {
                                createMenu.close();
                                bar.createEditClicked();
                            }
                        }
                    }
                }
            }

            StyledTextBox {
                id: folderBox
                objectName: "FolderBox"
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                Layout.minimumHeight: 34
                leftPadding: 32
                rightPadding: folderTools.implicitWidth + 6
                verticalAlignment: TextInput.AlignVCenter
                placeholderText: "Folder of FITS or XISF frames - or several, separated by ;"
                text: bar.vm.FolderPath
                // Only what the user types goes back: the view model's own changes arrive by binding.
                onTextEdited: bar.vm.FolderPath = folderBox.text
                Keys.onReturnPressed: bar.vm.AnalyseCommand.execute()
                Keys.onEnterPressed: bar.vm.AnalyseCommand.execute()

                Icon {
                    key: "IconFolder"
                    colour: Theme.textMuted
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                }
                RowLayout {
                    id: folderTools
                    anchors.right: parent.right
                    anchors.rightMargin: 3
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    ToolTipped {
                        objectName: "BrowseButton"
                        classes: ["tool"]
                        iconKey: "IconFolder"
                        ToolTip.text: "Choose a folder (Ctrl+O)"
                        onClicked: bar.browseClicked()
                    }
                    ToolTipped {
                        objectName: "OpenFileButton"
                        classes: ["tool"]
                        iconKey: "IconSingle"
                        ToolTip.text: "Open a file: a FITS frame, or any picture (JPEG, PNG…) to annotate - Ctrl+Shift+O, or drop it on the window"
                        onClicked: bar.openFileClicked()
                    }
                    ToolTipped {
                        id: recentButton
                        objectName: "RecentButton"
                        classes: ["tool"]
                        iconKey: "IconRecent"
                        ToolTip.text: "Recent: the folders you scanned last"
                        onClicked: {
                            bar.vm.RefreshRecentFolders();
                            recentFlyout.open();
                        }
                        RecentFlyout {
                            id: recentFlyout
                            vm: bar.vm
                            x: recentButton.width - recentFlyout.width
                            y: recentButton.height + 4
                        }
                    }
                    ToolTipped {
                        objectName: "AddMultipleButton"
                        classes: ["tool"]
                        iconKey: "IconTickList"
                        ToolTip.text: "Add multiple folders: pick a root and tick the sessions under it"
                        onClicked: bar.addMultipleClicked()
                    }
                }
            }

            MirrorToggle {
                objectName: "SubfoldersToggle"
                classes: ["seg"]
                Layout.minimumHeight: 34
                iconKey: "IconSubfolders"
                flag: bar.vm.ScanSubfolders
                onToggled: bar.vm.ScanSubfolders = !bar.vm.ScanSubfolders
                ToolTip.text: "Subfolders: also scan the folders inside the chosen ones (on when highlighted)"
            }

            // Scan and Stop share one cell; exactly one of them shows.
            Item {
                objectName: "ScanCell"
                Layout.minimumWidth: 112
                implicitWidth: Math.max(112, scanButton.implicitWidth, stopButton.implicitWidth)
                implicitHeight: Math.max(34, scanButton.implicitHeight)

                ToolTipped {
                    id: scanButton
                    objectName: "ScanButton"
                    anchors.fill: parent
                    classes: ["accent"]
                    visible: !bar.vm.IsRunning
                    enabled: bar.vm.AnalyseCommand.canExecute
                    iconKey: "FillIconPlay"
                    text: "Scan"
                    ToolTip.text: "Scan the folder (Ctrl+Enter). Right-click to scan it again from scratch"
                    onClicked: bar.vm.AnalyseCommand.execute()
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: scanMenu.popup()
                    }
                    Keys.onMenuPressed: scanMenu.popup(scanButton, 0, scanButton.height)
                    StyledMenu {
                        id: scanMenu
                        objectName: "ScanMenu"
                        StyledMenuItem {
                            objectName: "RescanItem"
                            text: "Scan again from scratch\tShift+F5"
                            enabled: bar.vm.RescanCommand.canExecute
                            ToolTip.visible: hovered
                            ToolTip.text: "Reads and measures every frame again instead of using what was stored. Your approve/reject marks stay"
                            onTriggered: bar.vm.RescanCommand.execute()
                        }
                    }
                }
                ToolTipped {
                    id: stopButton
                    objectName: "StopButton"
                    anchors.fill: parent
                    classes: ["stop"]
                    visible: bar.vm.IsRunning
                    enabled: !bar.vm.IsCancelling
                    ToolTip.text: "Stop scanning and keep the frames scanned so far (Esc)"
                    onClicked: bar.vm.CancelCommand.execute()
                    contentItem: RowLayout {
                        spacing: 7
                        Item { Layout.fillWidth: true }
                        Icon { key: "FillIconStop"; size: 12; visible: !bar.vm.IsCancelling }
                        StyledText { objectName: "StopLabel"; text: "Cancel"; visible: !bar.vm.IsCancelling }
                        Percent {
                            objectName: "StopPercent"
                            text: Format.percent(bar.vm.Progress)
                            visible: !bar.vm.IsCancelling
                            font.weight: Font.Normal
                            opacity: 0.8
                        }
                        StyledText {
                            objectName: "StoppingLabel"
                            visible: bar.vm.IsCancelling
                            text: "Stopping…"
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }

            ToolTipped {
                objectName: "ClearButton"
                classes: ["tool"]
                iconKey: "IconClear"
                enabled: bar.vm.ClearScanCommand.canExecute
                ToolTip.text: "Clear the results - scans add up until you do"
                onClicked: bar.vm.ClearScanCommand.execute()
            }

            MirrorToggle {
                objectName: "MetricsToggle"
                classes: ["seg"]
                Layout.minimumHeight: 34
                iconKey: "IconMetrics"
                text: "Metrics"
                flag: bar.vm.CalculateMetrics
                onToggled: bar.vm.CalculateMetrics = !bar.vm.CalculateMetrics
                ToolTip.text: "Calculate metrics: analyse the pixels (stars, HFR, FWHM, trailing, clouds) for the quality checks. Off: read headers only - much faster, but frames get no verdict."
            }
            MirrorToggle {
                objectName: "AiToggle"
                classes: ["seg"]
                Layout.minimumHeight: 34
                // Beside Metrics, four apart.
                Layout.leftMargin: -6
                iconKey: "IconAi"
                text: "AI"
                visible: bar.vm.AiScore.IsCnnAvailable
                enabled: bar.vm.AiScore.IsCnnAvailable && bar.vm.CalculateMetrics
                flag: bar.vm.AiScore.UseCnn
                onToggled: bar.vm.AiScore.UseCnn = !bar.vm.AiScore.UseCnn
                ToolTip.text: "AI score: also run each frame through the trained neural network while calculating metrics. It is a second opinion in the AI column and the inspector - the verdicts come from the measured checks alone. Needs Metrics on; frames scanned without it are read again."
            }

            // The screening card: profile, kinds of problem and thresholds, named by the profile in use.
            ToolTipped {
                objectName: "ScreeningButton"
                classes: ["tool"]
                Layout.minimumHeight: 34
                leftPadding: 10
                rightPadding: 10
                iconKey: "IconScreening"
                iconSpacing: 7
                // A long profile name is cut, so the filter, Move and the panel toggle stay in the bar.
                maximumTextWidth: 180
                text: bar.vm.Rules?.SelectedProfile ? bar.vm.Rules.SelectedProfile.Name : ""
                ToolTip.text: "Screening: the profile and thresholds that decide which frames are rejected"
                onClicked: bar.vm.Rules.OpenScreeningCommand.execute()
            }

            // The verdict filter: one toggle checked, following the view model's filter.
            Rectangle {
                objectName: "VerdictFilter"
                // Screening button, filter and move button stand 8 apart.
                Layout.leftMargin: -2
                color: Theme.colour("C_0A0D13")
                border.color: Theme.colour("C_1B212B")
                radius: 6
                implicitWidth: filterRow.implicitWidth + 4
                implicitHeight: filterRow.implicitHeight + 4
                RowLayout {
                    id: filterRow
                    anchors.centerIn: parent
                    spacing: 2
                    MirrorToggle {
                        id: allToggle
                        objectName: "FilterAll"
                        classes: ["seg"]
                        flag: bar.vm.VerdictFilter === 0
                        command: bar.vm.SetFilterCommand
                        parameter: "all"
                        ToolTip.text: "Show every frame"
                        contentItem: RowLayout {
                            spacing: 6
                            StyledText { text: "All" }
                            Count { objectName: "FilterAllCount"; text: String(bar.vm.FrameCount) }
                        }
                    }
                    MirrorToggle {
                        objectName: "FilterGood"
                        classes: ["seg"]
                        flag: bar.vm.VerdictFilter === 1
                        command: bar.vm.SetFilterCommand
                        parameter: "good"
                        ToolTip.text: "Show good frames"
                        contentItem: RowLayout {
                            spacing: 6
                            Dot { color: Theme.good }
                            StyledText { text: "Good" }
                            Count { objectName: "FilterGoodCount"; text: String(bar.vm.GoodCount) }
                        }
                    }
                    MirrorToggle {
                        objectName: "FilterRejected"
                        classes: ["seg"]
                        flag: bar.vm.VerdictFilter === 2
                        command: bar.vm.SetFilterCommand
                        parameter: "bad"
                        ToolTip.text: "Show rejected frames"
                        contentItem: RowLayout {
                            spacing: 6
                            Dot { color: Theme.bad }
                            StyledText { text: "Rejected" }
                            Count { objectName: "FilterRejectedCount"; text: String(bar.vm.BadCount) }
                        }
                    }
                }
            }

            // Moving frames: the rail line's first (with a separator), then every frame scanned.
            // Its room stays while it is hidden, so that it showing once a scan has frames moves no
            // control under the pointer: the Scan button's place would otherwise go to the clear
            // button.
            Item {
                objectName: "MoveCell"
                Layout.leftMargin: -2
                Layout.minimumHeight: 34
                implicitWidth: moveButton.implicitWidth
                implicitHeight: moveButton.implicitHeight
                StyledButton {
                    id: moveButton
                    objectName: "MoveButton"
                    anchors.fill: parent
                    classes: ["tool"]
                    leftPadding: 10
                    rightPadding: 10
                    iconKey: "IconMove"
                    text: "Move"
                    visible: bar.vm.Moves.ShowMoveActions
                    onClicked: moveMenu.open()
                    // Not over its own open menu, whose first entry it would cover.
                    ToolTip.visible: hovered && !moveMenu.visible
                    ToolTip.delay: 600
                    ToolTip.text: "Move the rejected or the good frames into a subfolder or another folder. Nothing is deleted."

                    ScaledFlyout {
                        id: moveMenu
                        objectName: "MoveMenu"
                        y: moveButton.height + 4
                        ColumnLayout {
                            spacing: 1
                            width: Math.max(260, implicitWidth)
                            component MoveEntry: StyledButton {
                                classes: ["menuitem"]
                                Layout.fillWidth: true
                                ToolTip.visible: hovered && ToolTip.text !== ""
                                ToolTip.delay: 600
                            }
                            MoveEntry {
                                objectName: "MoveSessionRejected"
                                text: bar.vm.Moves.SessionMoveRejectedLabel
                                visible: bar.vm.Moves.HasSessionMove
                                enabled: bar.vm.Moves.HasSessionRejected
                                onClicked: {
                                    moveMenu.close();
                                    bar.vm.Moves.OpenSessionMoveRejected();
                                }
                            }
                            MoveEntry {
                                objectName: "MoveSessionGood"
                                text: bar.vm.Moves.SessionMoveGoodLabel
                                visible: bar.vm.Moves.HasSessionMove
                                enabled: bar.vm.Moves.HasSessionGood
                                onClicked: {
                                    moveMenu.close();
                                    bar.vm.Moves.OpenSessionMoveGood();
                                }
                            }
                            Rectangle {
                                visible: bar.vm.Moves.HasSessionMove
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.panelBorder
                            }
                            MoveEntry {
                                objectName: "MoveAllRejected"
                                text: bar.vm.Moves.MoveRejectedLabel
                                enabled: bar.vm.Moves.HasRejected
                                ToolTip.text: "Every rejected frame scanned, in all folders"
                                onClicked: {
                                    moveMenu.close();
                                    bar.vm.Moves.OpenMoveRejected();
                                }
                            }
                            MoveEntry {
                                objectName: "MoveAllGood"
                                text: bar.vm.Moves.MoveGoodLabel
                                enabled: bar.vm.Moves.HasGood
                                ToolTip.text: "Every good frame scanned, in all folders"
                                onClicked: {
                                    moveMenu.close();
                                    bar.vm.Moves.OpenMoveGood();
                                }
                            }
                        }
                    }
                }
            }

            // The inspector toggle, past the two empty columns after the move button.
            ToolTipped {
                objectName: "InspectorToggle"
                classes: ["tool"]
                Layout.leftMargin: 20
                Layout.rightMargin: 10
                iconKey: "IconSidePanel"
                ToolTip.text: "Show or hide the inspector - key ]"
                onClicked: bar.inspectorToggleClicked()
            }
        }
    }

    ScanProgress {
        vm: bar.vm
        Layout.fillWidth: true
    }
    NextStepsBanner {
        vm: bar.vm
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
    }
    FocusBanner {
        vm: bar.vm
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
    }
}
