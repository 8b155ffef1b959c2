pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// A general confirmation with one or two actions, drawn above every other dialog that asked for
// it. The main action is "danger" when the view model says the step cannot be undone.
ModalOverlay {
    id: overlay

    // The confirmation view model (ConfirmTitle, ConfirmMessage, the action texts and commands).
    property var vm: ({})
    readonly property bool shown: overlay.vm.IsConfirmVisible === true

    objectName: "ConfirmDialog"
    visible: overlay.shown
    cardWidth: 460
    cardHeight: body.implicitHeight + 40

    ColumnLayout {
        id: body
        x: 20
        y: 20
        width: overlay.card.width - 40
        spacing: 12
        StyledText {
            objectName: "ConfirmTitle"
            Layout.fillWidth: true
            font.pixelSize: 15
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            text: overlay.vm.ConfirmTitle ?? ""
        }
        StyledText {
            objectName: "ConfirmMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.colour("C_C9D3DD")
            text: overlay.vm.ConfirmMessage ?? ""
        }
        DialogButtons {
            cancelCommand: overlay.vm.CancelConfirmCommand
            secondCommand: overlay.vm.ConfirmSecondCommand
            secondText: overlay.vm.HasConfirmSecond === true ? overlay.vm.ConfirmSecondText ?? "" : ""
            actionCommand: overlay.vm.ConfirmCommand
            actionText: overlay.vm.ConfirmActionText ?? ""
            destructive: overlay.vm.IsConfirmDestructive === true
        }
    }
}
