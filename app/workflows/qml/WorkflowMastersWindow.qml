pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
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
    // A row's "Per night…": the stack's detail names it.
    signal perNightAsked(string detail)

    width: 820
    height: 600
    minimumWidth: 560
    minimumHeight: 360
    visible: true
    title: "Masters for the stacks"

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
        onAccepted: window.model.addFiles(masterFiles.selectedFiles)
    }
    FolderDialog {
        id: masterFolder
        objectName: "MasterFolderDialog"
        title: "Choose the folder with your master dark, flat, dark flat and bias frames"
        onAccepted: window.model.findInFolder(masterFolder.selectedFolder)
    }

    // One master list: the entries and the selection show the whole text, cut with an ellipsis.
    component MasterBox: RowLayout {
        id: box
        property string label
        property var entries: []
        property MasterOption selected
        signal picked(MasterOption option)
        spacing: 6
        Layout.fillWidth: true
        StyledText { text: box.label; classes: ["muted"]; Layout.preferredWidth: 70 }
        ComboBox {
            id: combo
            objectName: "Master" + box.label.replace(" ", "")
            Layout.fillWidth: true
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
                        text: entry.modelData.Display
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                    }
                }
            }
            contentItem: Text {
                leftPadding: 8
                verticalAlignment: Text.AlignVCenter
                text: combo.displayText
                elide: Text.ElideRight
                color: Theme.textPrimary
            }
        }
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
            anchors.margins: 14
            spacing: 10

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
                font.pixelSize: 12
                color: Theme.colour("C_AEB8C4")
                Layout.fillWidth: true
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: window.model.Rows
                        delegate: ColumnLayout {
                            id: rowView
                            required property WorkflowMastersRow modelData
                            objectName: "MastersRow"
                            Layout.fillWidth: true
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    StyledText { text: rowView.modelData.Name; font.weight: Font.DemiBold }
                                    StyledText { text: rowView.modelData.Detail; classes: ["muted"] }
                                }
                                StyledButton {
                                    text: "Per night…"
                                    visible: rowView.modelData.HasNights
                                    onClicked: window.perNightAsked(rowView.modelData.Detail)
                                }
                            }
                            RowLayout {
                                visible: rowView.modelData.HasFrameChoice
                                Layout.fillWidth: true
                                StyledText { text: "Frames"; classes: ["muted"]; Layout.preferredWidth: 70 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: rowView.modelData.FrameSetNames
                                    currentIndex: rowView.modelData.FrameSetIndex
                                    onActivated: index => rowView.modelData.FrameSetIndex = index
                                }
                            }
                            StyledText {
                                objectName: "FrameWarning"
                                text: rowView.modelData.FrameWarning
                                visible: rowView.modelData.HasFrameWarning
                                classes: ["warn"]
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            RowLayout {
                                visible: rowView.modelData.HasTypeChoice
                                Layout.fillWidth: true
                                StyledText { text: "Filter"; classes: ["muted"]; Layout.preferredWidth: 70 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: rowView.modelData.TypeNames
                                    currentIndex: rowView.modelData.TypeIndex
                                    onActivated: index => rowView.modelData.TypeIndex = index
                                }
                            }
                            GridLayout {
                                columns: 2
                                columnSpacing: 12
                                Layout.fillWidth: true
                                MasterBox {
                                    label: "Dark"
                                    entries: rowView.modelData.Darks
                                    selected: rowView.modelData.Dark
                                    onPicked: option => rowView.modelData.Dark = option
                                }
                                MasterBox {
                                    label: "Flat"
                                    entries: rowView.modelData.Flats
                                    selected: rowView.modelData.Flat
                                    onPicked: option => rowView.modelData.Flat = option
                                }
                                MasterBox {
                                    label: "Dark flat"
                                    entries: rowView.modelData.DarkFlats
                                    selected: rowView.modelData.DarkFlat
                                    onPicked: option => rowView.modelData.DarkFlat = option
                                }
                                MasterBox {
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
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledButton {
                    objectName: "AddFilesButton"
                    text: "Add files…"
                    enabled: window.model.CanAdd
                    ToolTip.text: "Pick master dark, flat, dark flat or bias files (FITS or XISF); they are remembered for next time"
                    ToolTip.visible: hovered
                    onClicked: masterFiles.open()
                }
                StyledButton {
                    objectName: "FindButton"
                    text: "Find in folder…"
                    enabled: window.model.CanAdd
                    ToolTip.text: "Look through a folder and its subfolders for master darks, flats, dark flats and biases"
                    ToolTip.visible: hovered
                    onClicked: masterFolder.open()
                }
                // The search's and the adds' outcome, or why Start refused.
                StyledText {
                    objectName: "Note"
                    text: window.model.Error.length > 0 ? window.model.Error : window.model.Note
                    classes: window.model.Error.length > 0 ? ["warn"] : ["muted"]
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                }
                StyledButton { text: "Cancel"; Layout.minimumWidth: 90; onClicked: window.close() }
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
