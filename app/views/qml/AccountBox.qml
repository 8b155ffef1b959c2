pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// Signing in to the observing-log service and out again: the browser sign-in, finishing one by
// hand with the pasted callback link, or an API token. Every state and step is the account view
// model's; the box only shows them. A click beside the card does nothing.
ModalOverlay {
    id: overlay

    required property PublishViewModel account
    property bool shown: false

    signal closeClicked()

    objectName: "AccountBox"
    visible: overlay.shown
    cardWidth: 540
    cardHeight: body.implicitHeight + 44

    ColumnLayout {
        id: body
        x: 24
        y: 22
        width: overlay.card.width - 48
        spacing: 14
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: panel.implicitHeight + 20
            color: Theme.colour("C_0E131B")
            border.color: Theme.colour("C_1B212B")
            border.width: 1
            radius: 8
            ColumnLayout {
                id: panel
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    StyledText {
                        objectName: "AccountStatus"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        wrapMode: Text.Wrap
                        text: overlay.account.AccountStatus
                    }
                    CommandButton {
                        objectName: "SignInButton"
                        Layout.leftMargin: 8
                        Layout.minimumWidth: 96
                        classes: ["accent"]
                        text: overlay.account.SignInButtonText
                        command: overlay.account.SignInCommand
                        visible: overlay.account.CanSignIn
                    }
                    CommandButton {
                        objectName: "SignOutButton"
                        Layout.leftMargin: 8
                        text: "Sign out"
                        command: overlay.account.SignOutCommand
                        visible: overlay.account.CanSignOut
                    }
                }
                StyledText {
                    Layout.fillWidth: true
                    classes: ["muted"]
                    wrapMode: Text.Wrap
                    text: overlay.account.ServerNote
                    visible: overlay.account.IsCustomServer
                }
                CommandButton {
                    objectName: "TroubleButton"
                    Layout.alignment: Qt.AlignLeft
                    classes: ["link"]
                    text: "Trouble signing in?"
                    command: overlay.account.ToggleManualSignInCommand
                    visible: !overlay.account.IsSignedIn
                    tip: "Finish a sign-in by hand - paste the link from your browser, or use an API token"
                }
                ColumnLayout {
                    objectName: "ManualSignIn"
                    Layout.fillWidth: true
                    spacing: 8
                    visible: overlay.account.IsManualSignInVisible
                    StyledText {
                        Layout.fillWidth: true
                        classes: ["muted"]
                        wrapMode: Text.Wrap
                        text: "Only needed if the browser cannot hand the sign-in back to this app."
                    }
                    ColumnLayout {
                        objectName: "SignInAddress"
                        Layout.fillWidth: true
                        spacing: 3
                        visible: overlay.account.SignInUrl.length > 0
                        StyledText {
                            classes: ["muted"]
                            text: "If no browser opened, visit this address:"
                        }
                        TextEdit {
                            textFormat: TextEdit.PlainText
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.colour("C_8FA6BF")
                            selectionColor: Theme.accent
                            text: overlay.account.SignInUrl
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        StyledTextBox {
                            objectName: "CallbackBox"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 30
                            placeholderText: "Paste the tavirel://auth?token=\u2026 link from the browser"
                            text: overlay.account.CallbackUrl
                            onTextEdited: overlay.account.CallbackUrl = text
                        }
                        CommandButton {
                            Layout.leftMargin: 8
                            Layout.minimumWidth: 130
                            text: "Complete sign-in"
                            command: overlay.account.CompleteSignInCommand
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        StyledTextBox {
                            objectName: "TokenBox"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 30
                            echoMode: TextInput.Password
                            passwordCharacter: "\u2022"
                            placeholderText: "Or paste an API token"
                            text: overlay.account.ApiTokenInput
                            onTextEdited: overlay.account.ApiTokenInput = text
                        }
                        CommandButton {
                            Layout.leftMargin: 8
                            Layout.minimumWidth: 96
                            text: "Use token"
                            command: overlay.account.UseTokenCommand
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            StyledButton {
                objectName: "CloseAccountButton"
                text: "Close"
                onClicked: overlay.closeClicked()
            }
        }
    }
}
