pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// Where the frames of a move go: beside each frame in a subfolder, into another folder keeping
// the structure, or all into one folder. While the move runs neither button can be pressed.
ModalOverlay {
    id: overlay

    required property FrameMoves moves
    readonly property bool shown: overlay.moves.IsMoveVisible

    objectName: "MoveDialog"
    visible: overlay.shown
    cardWidth: 560
    cardHeight: body.implicitHeight + 40

    // "Browse…": a chosen folder becomes the destination, and the subfolder mode gives way to
    // the kept structure. Choosing nothing changes nothing.
    function browse() {
        // Made when asked for: a chooser kept in the tree holds the window's focus under some platforms.
        const chooser = rootDialog.createObject(overlay) as FolderDialog;
        chooser.accepted.connect(() => {
            const url = chooser.selectedFolder.toString();
            overlay.moves.MoveRoot = decodeURIComponent(url.replace(/^file:\/\//, ""));
            if (overlay.moves.MoveToSubfolder)
                overlay.moves.MoveToTree = true;
        });
        chooser.accepted.connect(chooser.destroy);
        chooser.rejected.connect(chooser.destroy);
        chooser.open();
    }
    Component {
        id: rootDialog
        FolderDialog {
            id: chooser
            title: "Choose the destination folder"
            // "Open" takes the folder gone into, not the subfolder the toolkit highlights.
            FileChoice { dialog: chooser }
        }
    }

    component ModeButton: RadioButton {
        id: mode
        font.family: Theme.fontFamily
        font.pixelSize: 13
        // Drawn as the check boxes are (the toolkit's own ring is dark on this dark card): a
        // ring that lightens under the pointer, the accent dot when chosen.
        indicator: Rectangle {
            x: mode.leftPadding
            y: (mode.height - 18) / 2
            implicitWidth: 18
            implicitHeight: 18
            radius: 9
            color: Theme.colour("C_0C1017")
            border.width: 1
            border.color: mode.checked ? Theme.accent : mode.hovered ? Theme.colour("C_6B7683") : Theme.colour("C_5A6370")
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
                visible: mode.checked
            }
        }
        contentItem: StyledText {
            text: mode.text
            leftPadding: mode.indicator.width + mode.spacing
            verticalAlignment: Text.AlignVCenter
        }
    }

    ColumnLayout {
        id: body
        x: 20
        y: 20
        width: overlay.card.width - 40
        spacing: 10
        ButtonGroup { id: moveMode }
        StyledText {
            objectName: "MoveTitle"
            Layout.fillWidth: true
            font.pixelSize: 15
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            text: overlay.moves.MoveTitle
        }
        ModeButton {
            objectName: "MoveToSubfolder"
            ButtonGroup.group: moveMode
            text: "Into a subfolder beside each frame"
            checked: overlay.moves.MoveToSubfolder
            onToggled: overlay.moves.MoveToSubfolder = checked
        }
        RowLayout {
            objectName: "SubfolderRow"
            Layout.leftMargin: 28
            spacing: 8
            enabled: overlay.moves.MoveToSubfolder
            opacity: enabled ? 1 : 0.45
            StyledText {
                classes: ["muted"]
                Layout.alignment: Qt.AlignVCenter
                text: "Subfolder name"
            }
            StyledTextBox {
                objectName: "MoveSubfolderBox"
                Layout.preferredWidth: 180
                implicitWidth: 180
                text: overlay.moves.MoveSubfolder
                onTextEdited: overlay.moves.MoveSubfolder = text
            }
        }
        ModeButton {
            objectName: "MoveToTree"
            ButtonGroup.group: moveMode
            text: "Into another folder, keeping the folder structure"
            checked: overlay.moves.MoveToTree
            onToggled: overlay.moves.MoveToTree = checked
        }
        ModeButton {
            objectName: "MoveToFlat"
            ButtonGroup.group: moveMode
            text: "All into one folder"
            checked: overlay.moves.MoveToFlat
            onToggled: overlay.moves.MoveToFlat = checked
        }
        RowLayout {
            objectName: "DestinationRow"
            Layout.leftMargin: 28
            Layout.fillWidth: true
            spacing: 8
            enabled: !overlay.moves.MoveToSubfolder
            opacity: enabled ? 1 : 0.45
            StyledTextBox {
                objectName: "MoveRootBox"
                Layout.fillWidth: true
                placeholderText: "Destination folder"
                text: overlay.moves.MoveRoot
                onTextEdited: overlay.moves.MoveRoot = text
            }
            StyledButton {
                objectName: "BrowseMoveRoot"
                text: "Browse\u2026"
                onClicked: overlay.browse()
            }
        }
        StyledText {
            objectName: "MovePreview"
            Layout.fillWidth: true
            classes: ["muted"]
            font.pixelSize: 11
            lineHeight: 15
            lineHeightMode: Text.FixedHeight
            wrapMode: Text.Wrap
            text: overlay.moves.MovePreview
            visible: text.length > 0
        }
        StyledText {
            objectName: "MoveError"
            Layout.fillWidth: true
            color: Theme.bad
            wrapMode: Text.Wrap
            text: overlay.moves.MoveError
            visible: text.length > 0
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            StyledButton {
                objectName: "DialogCancel"
                text: "Cancel"
                enabled: !overlay.moves.IsMoving
                onClicked: overlay.moves.CancelMoveCommand.execute()
            }
            StyledButton {
                objectName: "DialogAction"
                classes: ["accent"]
                text: "Move"
                enabled: !overlay.moves.IsMoving
                onClicked: overlay.moves.ConfirmMoveCommand.execute()
            }
        }
    }
}
