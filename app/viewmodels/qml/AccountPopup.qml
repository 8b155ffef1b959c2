import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.ViewModels

// The account pane over the page it was opened from; Escape or a click outside closes it.
Popup {
    id: popup

    required property PublishViewModel account

    objectName: "accountPopup"
    modal: true
    focus: true
    padding: 0
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.appBg
        border.color: Theme.panelBorder
        radius: 8
    }

    contentItem: AccountPane {
        account: popup.account
    }
}
