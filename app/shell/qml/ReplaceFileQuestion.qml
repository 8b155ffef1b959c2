import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// Asked when a save would land on a file that is already there: "Replace" writes over it,
// "Cancel" goes back to the file dialog with the name and folder as they were.
Popup {
    id: question

    property string fileName
    property string folder

    signal replaceChosen()
    signal keepChosen()

    objectName: "ReplaceFileQuestion"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, (parent ? parent.width : 480) - 40)
    padding: 20
    background: Rectangle {
        color: Theme.panelBg
        border.color: Theme.panelBorder
        radius: 12
    }
    Overlay.modal: Rectangle {
        color: Theme.colour("C_B0000000")
    }

    property bool answered: false
    function answer(replace) {
        question.answered = true;
        question.close();
        if (replace)
            question.replaceChosen();
        else
            question.keepChosen();
    }
    onClosed: if (!question.answered) question.answer(false)

    contentItem: ColumnLayout {
        spacing: 12
        StyledText {
            objectName: "ReplaceFileTitle"
            Layout.fillWidth: true
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            text: "Replace “" + question.fileName + "”?"
        }
        StyledText {
            objectName: "ReplaceFileMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "A file of that name is already in " + question.folder + ". Replacing it overwrites what it holds."
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            StyledButton {
                objectName: "ReplaceFileCancel"
                text: "Cancel"
                onClicked: question.answer(false)
            }
            StyledButton {
                objectName: "ReplaceFileReplace"
                classes: ["danger"]
                text: "Replace"
                onClicked: question.answer(true)
            }
        }
    }
}
