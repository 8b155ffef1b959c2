pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Projects

// Asks for a new project's name (and shows which folder it goes into), or confirms saving the
// open project; while the editor closes it also offers to close without saving. It records its
// answer on itself and closes; closing any other way answers nothing.
StyledWindow {
    id: dialog

    property bool isNew: true
    property string projectName: ""
    property string suggestedName: ""
    property bool offerDiscard: false
    property real uiScale: 1
    property bool hasAnswer: false
    property bool answerSave: false
    property string answerName: ""

    objectName: "saveProjectWindow"
    title: dialog.isNew ? "Save as project" : "Save project"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    width: 520 * scaler.factor
    minimumWidth: dialog.width
    maximumWidth: dialog.width
    // As tall as its content, which grows by a line when the name is taken.
    sizedByContent: true
    readonly property real fittedHeight: scaler.height
    onFittedHeightChanged: dialog.holdHeight(dialog.fittedHeight)

    function answer(save: bool, name: string) {
        dialog.hasAnswer = true;
        dialog.answerSave = save;
        dialog.answerName = name;
        dialog.close();
    }
    function onSave() {
        if (SaveProjectNaming.canSave(nameBox.text) || !dialog.isNew)
            dialog.answer(true, dialog.isNew ? nameBox.text.trim() : "");
    }
    function onDiscard() {
        dialog.answer(false, "");
    }
    function onCancel() {
        dialog.close();
    }

    Component.onCompleted: {
        dialog.holdHeight(dialog.fittedHeight);
        if (dialog.isNew) {
            nameBox.text = dialog.suggestedName;
            nameBox.forceActiveFocus();
            nameBox.selectAll();
        }
    }

    Shortcut {
        sequences: ["Escape"]
        context: Qt.WindowShortcut
        onActivated: dialog.onCancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: saveButton.enabled
        onActivated: dialog.onSave()
    }

    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real factor: dialog.uiScale > 0 ? dialog.uiScale : 1
        width: 520 * scaler.factor
        height: content.implicitHeight * scaler.factor

        Rectangle {
            id: content
            width: 520
            implicitHeight: column.implicitHeight
            height: content.implicitHeight
            color: Theme.colour("C_0A0D13")
            transform: Scale {
                xScale: scaler.factor
                yScale: scaler.factor
            }

            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 22
                    Layout.topMargin: 18
                    Layout.rightMargin: 22
                    Layout.bottomMargin: 14
                    spacing: 8

                    StyledText {
                        objectName: "Heading"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 16
                        font.weight: 600
                        text: !dialog.isNew ? "Save the changes to " + dialog.projectName + "?"
                              : dialog.offerDiscard ? "Keep this picture as a project?" : "Save as project"
                    }
                    StyledText {
                        objectName: "Intro"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pointSize: 9.375  // 12.5 px at 96 dpi
                        color: Theme.colour("C_AEB8C4")
                        text: dialog.isNew
                              ? "A project keeps the picture without its stars, the stars, the stacks it is made from and every setting, so you can open it again from Projects and carry on where you left off."
                              : "The project gets the layers and settings as they are now."
                    }
                    ColumnLayout {
                        objectName: "NamePanel"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: dialog.isNew
                        spacing: 4
                        StyledText {
                            text: "Project name"
                            font.pixelSize: 12
                        }
                        StyledTextBox {
                            id: nameBox
                            objectName: "NameBox"
                            Layout.fillWidth: true
                        }
                        StyledText {
                            objectName: "Where"
                            Layout.fillWidth: true
                            wrapMode: Text.WrapAnywhere
                            font.pixelSize: 11
                            color: Theme.colour("C_AEB8C4")
                            text: dialog.isNew ? SaveProjectNaming.whereText(nameBox.text) : ""
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: buttons.implicitHeight + 20
                    color: Theme.colour("C_0E131B")
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.colour("C_1B212B")
                    }
                    RowLayout {
                        id: buttons
                        x: 22
                        y: 10
                        width: parent.width - 44
                        spacing: 8
                        StyledButton {
                            objectName: "DiscardButton"
                            visible: dialog.offerDiscard
                            text: "Close without saving"
                            onClicked: dialog.onDiscard()
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        StyledButton {
                            objectName: "CancelButton"
                            text: "Cancel"
                            Layout.minimumWidth: 90
                            onClicked: dialog.onCancel()
                        }
                        StyledButton {
                            id: saveButton
                            objectName: "SaveButton"
                            classes: ["accent"]
                            Layout.minimumWidth: 120
                            enabled: !dialog.isNew || SaveProjectNaming.canSave(nameBox.text)
                            text: dialog.isNew ? "Save project" : "Save"
                            onClicked: dialog.onSave()
                        }
                    }
                }
            }
        }
    }
}
