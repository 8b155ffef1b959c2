pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// The Tavirel account: who is signed in and with which server, the browser sign-in, the manual
// ways in (a pasted callback address or API token), sign-out, and the user's lists.
StyledBorder {
    id: pane

    required property PublishViewModel account

    objectName: "accountPane"
    classes: ["card"]
    padding: 16

    ColumnLayout {
        spacing: 10

        StyledText {
            classes: ["h1"]
            text: "Tavirel account"
        }
        StyledText {
            objectName: "accountStatus"
            Layout.fillWidth: true
            Layout.preferredWidth: 600
            wrapMode: Text.Wrap
            text: pane.account.AccountStatus
        }
        StyledText {
            objectName: "serverNote"
            classes: ["muted"]
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: pane.account.IsCustomServer
            text: pane.account.ServerNote
        }

        RowLayout {
            spacing: 8
            StyledButton {
                objectName: "signInButton"
                classes: ["accent"]
                text: pane.account.SignInButtonText
                onClicked: pane.account.SignInCommand.execute()
            }
            StyledButton {
                objectName: "signOutButton"
                text: "Sign out"
                enabled: pane.account.CanSignOut
                onClicked: pane.account.SignOutCommand.execute()
            }
            StyledButton {
                objectName: "manualToggle"
                classes: ["link"]
                text: pane.account.IsManualSignInVisible ? "Hide the other ways in" : "Other ways to sign in…"
                onClicked: pane.account.ToggleManualSignInCommand.execute()
            }
        }

        // The sign-in page of the attempt under way, for opening by hand.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            visible: pane.account.SignInUrl !== ""
            StyledText {
                classes: ["muted"]
                text: "If no browser opened, open this address:"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledTextBox {
                    id: signInUrlField
                    objectName: "signInUrlField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 500
                    readOnly: true
                    selectByMouse: true
                    text: pane.account.SignInUrl
                    // The start of the address is the part a reader recognises.
                    onTextChanged: signInUrlField.cursorPosition = 0
                }
                StyledButton {
                    objectName: "copySignInUrlButton"
                    text: "Copy"
                    onClicked: {
                        signInUrlField.selectAll();
                        signInUrlField.copy();
                        signInUrlField.deselect();
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "manualSignIn"
            Layout.fillWidth: true
            spacing: 6
            visible: pane.account.IsManualSignInVisible

            StyledText {
                classes: ["label"]
                text: "CALLBACK ADDRESS"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledTextBox {
                    id: callbackField
                    objectName: "callbackField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 400
                    placeholderText: "tavirel://auth?token=…"
                    text: pane.account.CallbackUrl
                    onTextEdited: pane.account.CallbackUrl = callbackField.text
                    onAccepted: pane.account.CompleteSignInCommand.execute()
                }
                StyledButton {
                    objectName: "completeSignInButton"
                    text: "Complete sign-in"
                    enabled: !pane.account.CompleteSignInCommand.running
                    onClicked: pane.account.CompleteSignInCommand.execute()
                }
            }
            StyledText {
                classes: ["label"]
                text: "API TOKEN"
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledTextBox {
                    id: tokenField
                    objectName: "tokenField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 400
                    echoMode: TextInput.Password
                    placeholderText: "Paste an API token from your Tavirel settings"
                    text: pane.account.ApiTokenInput
                    onTextEdited: pane.account.ApiTokenInput = tokenField.text
                    onAccepted: pane.account.UseTokenCommand.execute()
                }
                StyledButton {
                    objectName: "useTokenButton"
                    text: "Use token"
                    enabled: !pane.account.UseTokenCommand.running
                    onClicked: pane.account.UseTokenCommand.execute()
                }
            }
        }

        // The lists read after a sign-in.
        RowLayout {
            objectName: "accountLists"
            Layout.fillWidth: true
            spacing: 16
            visible: pane.account.IsSignedIn

            Repeater {
                model: [
                    {title: "Locations", name: "locationList"},
                    {title: "Equipment", name: "equipmentList"},
                    {title: "Projects", name: "projectList"}
                ]
                delegate: ColumnLayout {
                    id: column
                    required property var modelData
                    readonly property list<string> entries: column.modelData.name === "locationList"
                        ? pane.account.LocationNames
                        : column.modelData.name === "equipmentList" ? pane.account.EquipmentNames
                                                                    : pane.account.ProjectNames
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 190
                    spacing: 4
                    StyledText {
                        classes: ["section"]
                        text: column.modelData.title
                    }
                    StyledText {
                        classes: ["muted"]
                        visible: column.entries.length === 0
                        text: "None"
                    }
                    StyledList {
                        id: list
                        objectName: column.modelData.name
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(list.contentHeight, 160)
                        model: column.entries
                        delegate: StyledListItem {
                            required property string modelData
                            width: ListView.view.width
                            text: modelData
                        }
                    }
                }
            }
        }
    }
}
