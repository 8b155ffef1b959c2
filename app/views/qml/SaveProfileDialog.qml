pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Naming a screening profile before it is saved. Shown while the view model's
// IsProfileNameVisible is set; a press on the backdrop does nothing.
ModalOverlay {
    id: overlay

    // The screening rules (ProfileNameInput, ProfileNameError and the save and cancel commands).
    property var vm: ({})
    readonly property bool shown: overlay.vm.IsProfileNameVisible === true

    objectName: "SaveProfileDialog"
    visible: overlay.shown
    cardWidth: 420
    cardHeight: body.implicitHeight + 40

    // The name box takes the focus with its text selected, so a name can be typed over at once.
    onShownChanged: {
        if (overlay.shown)
            focusLater.restart();
    }
    Timer {
        id: focusLater
        interval: 0
        onTriggered: {
            nameBox.forceActiveFocus();
            nameBox.selectAll();
        }
    }

    ColumnLayout {
        id: body
        x: 20
        y: 20
        width: overlay.card.width - 40
        spacing: 10
        StyledText {
            text: "Save screening profile"
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        StyledText {
            Layout.fillWidth: true
            classes: ["muted"]
            wrapMode: Text.Wrap
            text: "Saves the current thresholds under a name. Saving under an existing name replaces that profile."
        }
        StyledTextBox {
            id: nameBox
            objectName: "ProfileNameBox"
            Layout.fillWidth: true
            placeholderText: "e.g. Namibia narrowband"
            text: overlay.vm.ProfileNameInput ?? ""
            onTextEdited: overlay.vm.ProfileNameInput = nameBox.text
        }
        StyledText {
            objectName: "ProfileNameError"
            Layout.fillWidth: true
            color: Theme.bad
            wrapMode: Text.Wrap
            text: overlay.vm.ProfileNameError ?? ""
            visible: text.length > 0
        }
        DialogButtons {
            cancelCommand: overlay.vm.CancelSaveProfileCommand
            actionCommand: overlay.vm.ConfirmSaveProfileCommand
            actionText: "Save"
        }
    }
}
