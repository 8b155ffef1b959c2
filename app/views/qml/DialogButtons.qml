import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The last row of a small dialog: "Cancel" first, the action last, aligned right. The commands
// may be absent (the button then does nothing).
RowLayout {
    id: row

    property var cancelCommand: null
    property var actionCommand: null
    property string actionText
    property bool destructive: false
    property bool busy: false
    // An optional action between the two.
    property var secondCommand: null
    property string secondText

    Layout.alignment: Qt.AlignRight
    spacing: 8

    function run(command) {
        if (command && command.canExecute !== false)
            command.execute(undefined);
    }

    StyledButton {
        objectName: "DialogCancel"
        text: "Cancel"
        enabled: !row.busy
        onClicked: row.run(row.cancelCommand)
    }
    StyledButton {
        objectName: "DialogSecond"
        visible: row.secondText.length > 0
        text: row.secondText
        enabled: !row.busy
        onClicked: row.run(row.secondCommand)
    }
    StyledButton {
        objectName: "DialogAction"
        classes: [row.destructive ? "danger" : "accent"]
        text: row.actionText
        enabled: !row.busy && (!row.actionCommand || row.actionCommand.canExecute !== false)
        onClicked: row.run(row.actionCommand)
    }
}
