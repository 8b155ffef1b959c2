import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// The built-in guide in a tall card: how to screen a night and what the reason tags mean. A
// press beside the card closes it; closing keeps the scroll position.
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

    component Heading: StyledText {
        Layout.fillWidth: true
        Layout.topMargin: 10
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    component Body: StyledText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.colour("C_C9D3DD")
        lineHeight: 20
        lineHeightMode: Text.FixedHeight
    }

    ScrollView {
        id: scroll
        objectName: "GuideScroll"
        width: overlay.card.width
        height: overlay.card.height
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            x: 36
            width: scroll.availableWidth - 72
            spacing: 8
            Item { implicitHeight: 20 }
            StyledText {
                classes: ["h1"]
                text: "Guide"
            }
            Heading { text: "Screening a night" }
            Body { text: "Type or choose the folder of a night's light frames in the box at the top and press Scan. Every frame is read and measured: stars, their size and roundness, trailing, cloud glow and altitude. Each session is judged on its own, so a frame is compared only with frames of the same target, filter and setup." }
            Heading { text: "Verdicts and tags" }
            Body { text: "A frame is good unless a check fails. A rejected frame carries tags that say why: trailed stars, clouds, a soft focus (large FWHM), too few stars, low altitude or haloes. The verdict filter at the top shows all, only the good or only the rejected frames." }
            Heading { text: "Views" }
            Body { text: "The rail at the left switches the main area: one frame large, the contact sheet, the table of measurements, the night report and the summary, and the library views for mosaics, annotation, your stacks and projects." }
            Heading { text: "Nothing is deleted" }
            Body { text: "Frames are never deleted. Moving the rejected or the good frames into a subfolder is always your choice, and scans are remembered so an unchanged frame is not read twice." }
            Item { implicitHeight: 24 }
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
