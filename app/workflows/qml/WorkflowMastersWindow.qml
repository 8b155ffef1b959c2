pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Workflows

// The masters a workflow's stacks are calibrated with: one row per stack to make, each master
// automatic, "None" or a file. Start makes the map the stack planning reads, or says why not.
StyledWindow {
    id: window

    required property WorkflowMastersModel model
    // The main window's interface scale, given by the opener.
    property real uiScale: 1.0

    // Start made the map (the model holds it); closed without it otherwise.
    signal started()
    // A row's "Per night…" opened the nights' window over this one.
    signal perNightOpened(var nights)

    width: 820
    height: 600
    minimumWidth: 560
    minimumHeight: 360
    // Modal from its first showing: modality set once it shows would be ignored.
    modality: Qt.ApplicationModal
    visible: true
    title: "Masters for the stacks"
    color: Theme.colour("C_0A0D13")

    // The search for masters near the lights runs once, as the window opens; answers arriving
    // after it has closed change nothing.
    Component.onCompleted: window.model.opened()
    onClosing: window.model.closed()

    FileDialog {
        id: masterFiles
        objectName: "MasterFilesDialog"
        title: "Choose master dark, flat, dark flat or bias files"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["FITS or XISF (*.fit *.fits *.fts *.xisf)"]
        onAccepted: window.model.addFiles(masterFilesChoice.urls())
    }
    FileChoice {
        id: masterFilesChoice
        dialog: masterFiles
    }
    FolderDialog {
        id: masterFolder
        objectName: "MasterFolderDialog"
        title: "Choose the folder with your master dark, flat, dark flat and bias frames"
        onAccepted: window.model.findInFolder(masterFolder.selectedFolder)
    }
    // "Open" takes the folder gone into, not the subfolder the toolkit highlights (both choosers).
    FileChoice { dialog: masterFolder }
    FileChoice { dialog: nightFolder }

    // One master kind: the label in the 64-wide column, the list stretched beside it; the entries
    // and the selection show their whole text, cut with an ellipsis.
    component MasterBox: Item {
        id: box
        property string label
        property var entries: []
        property MasterOption selected
        property int row
        signal picked(MasterOption option)
        Layout.row: box.row
        Layout.column: 0
        Layout.columnSpan: 2
        Layout.fillWidth: true
        implicitHeight: combo.implicitHeight
        StyledText {
            text: box.label
            font.pixelSize: 12
            width: 64
            anchors.verticalCenter: parent.verticalCenter
        }
        ComboBox {
            id: combo
            objectName: "Master" + box.label.replace(" ", "")
            x: 64
            width: box.width - 64
            model: box.entries
            textRole: "Display"
            currentIndex: box.entries.indexOf(box.selected)
            onActivated: index => box.picked(box.entries[index] as MasterOption)
            delegate: Component {
                ItemDelegate {
                    id: entry
                    required property MasterOption modelData
                    width: combo.width
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: entry.modelData.Display
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                    }
                }
            }
            contentItem: Text {
                textFormat: Text.PlainText
                leftPadding: 8
                verticalAlignment: Text.AlignVCenter
                text: combo.displayText
                elide: Text.ElideRight
                color: Theme.textPrimary
            }
        }
    }

    // A labelled choice of the row: "Frames" or "Filter" in the 64-wide column.
    component ChoiceRow: Item {
        id: choice
        property string label
        property alias entries: list.model
        property alias current: list.currentIndex
        property alias tip: list.tip
        property alias box: list
        signal picked(int index)
        Layout.fillWidth: true
        implicitHeight: list.implicitHeight
        StyledText {
            text: choice.label
            font.pixelSize: 12
            width: 64
            anchors.verticalCenter: parent.verticalCenter
        }
        ComboBox {
            id: list
            property string tip
            x: 64
            width: choice.width - 64
            ToolTip.text: list.tip
            ToolTip.visible: list.hovered && list.tip.length > 0
            ToolTip.delay: 500
            onActivated: index => choice.picked(index)
        }
    }

    // The night rows of "Per night…": made for the row, shown over this window, and gone once
    // it closes, when the row's automatic entries are made again from the nights' choices.
    Component {
        id: nightsWindow
        NightMastersWindow {}
    }
    FolderDialog {
        id: nightFolder
        objectName: "NightFolderDialog"
        property NightMastersRow night
        title: nightFolder.night ? "Choose the folder with the masters for " + nightFolder.night.Label : ""
        onAccepted: window.model.findNightIn(nightFolder.night, nightFolder.selectedFolder)
    }
    function openPerNight(row: WorkflowMastersRow) {
        if (!row)
            return null;
        const nights = window.model.nightRows(row);
        if (nights.length === 0)
            return null;
        const dialog = nightsWindow.createObject(window, {
            stackName: row.Name,
            nights: nights,
            fixedKinds: window.model.perNightKinds(row),
            scaleFactor: window.uiScale,
            modality: Qt.WindowModal
        });
        dialog.findAsked.connect(night => {
            nightFolder.night = night;
            if (night.StartFolder.length > 0)
                nightFolder.currentFolder = window.model.folderUrl(night.StartFolder);
            nightFolder.open();
        });
        // The table lets go of the rows before they go.
        dialog.closing.connect(() => {
            dialog.nights = [];
            window.model.nightsClosed(row, nights);
            dialog.destroy();
        });
        dialog.show();
        window.perNightOpened(dialog);
        return dialog;
    }

    // Escape closes without a map, like Cancel.
    Shortcut {
        sequence: "Esc"
        onActivated: window.close()
    }

    Item {
        objectName: "Scaler"
        width: window.width / window.uiScale
        height: window.height / window.uiScale
        scale: window.uiScale
        transformOrigin: Item.TopLeft

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.topMargin: 18
                Layout.rightMargin: 22
                Layout.bottomMargin: 12
                spacing: 6
                StyledText {
                    objectName: "Heading"
                    text: "Masters for the stacks"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                StyledText {
                    objectName: "Intro"
                    text: window.model.Intro
                    wrapMode: Text.Wrap
                    font.pointSize: 9.375  // 12.5 px at 96 dpi
                    color: Theme.colour("C_AEB8C4")
                    Layout.fillWidth: true
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                contentWidth: availableWidth
                ColumnLayout {
                    objectName: "Rows"
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: window.model.Rows
                        // One stack: its name and frames, the frame set, a colour camera's filter
                        // and the four masters, in a bordered card.
                        delegate: Rectangle {
                            id: rowView
                            required property WorkflowMastersRow modelData
                            objectName: "MastersRow"
                            Layout.fillWidth: true
                            implicitHeight: card.implicitHeight + 20
                            color: Theme.colour("C_11151D")
                            border.color: Theme.colour("C_222A36")
                            border.width: 1
                            radius: 8
                            ColumnLayout {
                                id: card
                                x: 14
                                y: 10
                                width: rowView.width - 28
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 10
                                    StyledText {
                                        objectName: "RowName"
                                        text: rowView.modelData.Name
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        Layout.alignment: Qt.AlignVCenter
                                    }
                                    StyledText {
                                        text: rowView.modelData.Detail
                                        font.pixelSize: 12
                                        color: Theme.colour("C_AEB8C4")
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignVCenter
                                    }
                                    StyledButton {
                                        objectName: "PerNightButton"
                                        text: "Per night…"
                                        visible: rowView.modelData.HasNights
                                        leftPadding: 10
                                        rightPadding: 10
                                        topPadding: 3
                                        bottomPadding: 3
                                        font.pixelSize: 12
                                        ToolTip.text: "The masters of each night: with Automatic below, every night is calibrated with its own, which you can see and change there"
                                        ToolTip.visible: hovered
                                        ToolTip.delay: 500
                                        onClicked: window.openPerNight(rowView.modelData)
                                    }
                                }
                                ChoiceRow {
                                    objectName: "FramesChoice"
                                    label: "Frames"
                                    visible: rowView.modelData.HasFrameChoice
                                    entries: rowView.modelData.FrameSetNames
                                    current: rowView.modelData.FrameSetIndex
                                    tip: "The good frames only, or the rejected ones too: with few good frames, the rejected ones add depth (and let trails be taken out), at some cost in sharpness. Remembered for this target and filter"
                                    onPicked: index => rowView.modelData.FrameSetIndex = index
                                }
                                StyledText {
                                    objectName: "FrameWarning"
                                    text: rowView.modelData.FrameWarning
                                    visible: rowView.modelData.HasFrameWarning
                                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                                    color: Theme.warn
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                                ChoiceRow {
                                    objectName: "FilterChoice"
                                    label: "Filter"
                                    visible: rowView.modelData.HasTypeChoice
                                    entries: rowView.modelData.TypeNames
                                    current: rowView.modelData.TypeIndex
                                    tip: "What the filter is, when its name does not say. A dual-band filter's stack is split into Ha (or SII) and OIII for the dual-band workflows. Remembered for this target."
                                    onPicked: index => rowView.modelData.TypeIndex = index
                                }
                                GridLayout {
                                    columns: 2
                                    rowSpacing: 4
                                    columnSpacing: 0
                                    Layout.fillWidth: true
                                    MasterBox {
                                        row: 0
                                        label: "Dark"
                                        entries: rowView.modelData.Darks
                                        selected: rowView.modelData.Dark
                                        onPicked: option => rowView.modelData.Dark = option
                                    }
                                    MasterBox {
                                        row: 1
                                        label: "Flat"
                                        entries: rowView.modelData.Flats
                                        selected: rowView.modelData.Flat
                                        onPicked: option => rowView.modelData.Flat = option
                                    }
                                    MasterBox {
                                        row: 2
                                        label: "Dark flat"
                                        entries: rowView.modelData.DarkFlats
                                        selected: rowView.modelData.DarkFlat
                                        onPicked: option => rowView.modelData.DarkFlat = option
                                    }
                                    MasterBox {
                                        row: 3
                                        label: "Bias"
                                        entries: rowView.modelData.Biases
                                        selected: rowView.modelData.Bias
                                        onPicked: option => rowView.modelData.Bias = option
                                    }
                                }
                            }
                        }
                    }
                }
            }
            // The bottom bar: a line on top, the two adds, the note, Cancel and Start.
            Rectangle {
                objectName: "BottomBar"
                Layout.fillWidth: true
                Layout.topMargin: 14
                implicitHeight: bar.implicitHeight + 20
                color: Theme.colour("C_0E131B")
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.colour("C_1B212B")
                }
                RowLayout {
                    id: bar
                    x: 22
                    y: 10
                    width: parent.width - 44
                    spacing: 0
                    StyledButton {
                        objectName: "AddFilesButton"
                        text: "Add files…"
                        enabled: window.model.CanAdd
                        ToolTip.text: "Pick master dark, flat, dark flat or bias files (FITS or XISF); they are remembered for next time"
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        onClicked: masterFiles.open()
                    }
                    StyledButton {
                        objectName: "FindButton"
                        text: "Find in folder…"
                        enabled: window.model.CanAdd
                        Layout.leftMargin: 8
                        ToolTip.text: "Look through a folder and its subfolders for master darks, flats, dark flats and biases"
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        onClicked: masterFolder.open()
                    }
                    // The search's and the adds' outcome, or why Start refused.
                    StyledText {
                        objectName: "Note"
                        text: window.model.Error.length > 0 ? window.model.Error : window.model.Note
                        color: window.model.Error.length > 0 ? Theme.warn : Theme.colour("C_AEB8C4")
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                    }
                    RowLayout {
                        spacing: 8
                        StyledButton {
                            objectName: "Cancel"
                            text: "Cancel"
                            Layout.minimumWidth: 90
                            onClicked: window.close()
                        }
                        StyledButton {
                            objectName: "Start"
                            text: "Start"
                            classes: ["accent"]
                            Layout.minimumWidth: 110
                            onClicked: {
                                if (window.model.start()) {
                                    window.started();
                                    window.close();
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
