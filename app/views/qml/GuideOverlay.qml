import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The built-in guide (GuideView) in a tall card that scrolls. A press beside the card closes it;
// closing keeps the scroll position.
ModalOverlay {
    id: overlay

    signal closeClicked()
    signal aboutClicked()

    objectName: "GuideOverlay"
    cardWidth: 860
    padding: 0
    onBackdropPressed: overlay.closeClicked()
    card.anchors.centerIn: undefined
    card.anchors.horizontalCenter: overlay.horizontalCenter
    card.y: 30
    card.height: overlay.height - 60

    ScrollView {
        id: scroll
        objectName: "GuideScroll"
        width: overlay.card.width
        height: overlay.card.height
        contentWidth: availableWidth
        contentHeight: guideView.implicitHeight + 56
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        GuideView {
            id: guideView
            x: 34
            y: 26
            width: Math.min(760, scroll.availableWidth - 68)
        }
    }
    StyledButton {
        objectName: "GuideAboutButton"
        classes: ["link"]
        text: "About Orvella"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 52
        anchors.topMargin: 16
        onClicked: overlay.aboutClicked()
    }
    StyledButton {
        objectName: "GuideCloseButton"
        classes: ["tool"]
        text: "✕"
        font.pixelSize: 14
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 14
        anchors.topMargin: 14
        ToolTip.visible: hovered
        ToolTip.text: "Close (Esc)"
        onClicked: overlay.closeClicked()
    }
}
