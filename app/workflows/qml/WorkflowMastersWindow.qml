pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Workflows

// The masters a workflow's stacks are calibrated with: one row per stack to make, each master
// automatic, "None" or a file. Start makes the map the stack planning reads, or says why not.
StyledWindow {
    id: window

    required property WorkflowMastersModel model

    // Start made the map (the model holds it); closed without it otherwise.
    signal started()
    // A row's "Per night…": the stack's detail names it.
    signal perNightAsked(string detail)

    width: 820
    height: 560
    visible: true
    title: "Calibration masters for the workflow"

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

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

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
        StyledText {
            objectName: "MastersError"
            text: window.model.Error
            visible: text.length > 0
            classes: ["warn"]
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            StyledButton { text: "Cancel"; onClicked: window.close() }
            StyledButton {
                objectName: "Start"
                text: "Start"
                classes: ["accent"]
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
