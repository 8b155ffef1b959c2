pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Projects

// One project: its preview with the kind badge, name, title, save time and size, and the buttons.
Rectangle {
    id: cardView

    required property ProjectCard card
    signal openClicked()
    signal stitchClicked()
    signal showFolderClicked()

    objectName: "projectCard"
    width: 300
    implicitHeight: body.y + body.implicitHeight + 12
    height: cardView.implicitHeight
    radius: 10
    color: Theme.colour("C_11151D")
    border.width: 1
    border.color: Theme.colour("C_222A36")
    clip: true

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && cardView.card.Tip !== ""
    ToolTip.delay: 600
    ToolTip.text: cardView.card.Tip

    // The preview is a flat button that opens the project.
    Rectangle {
        id: previewButton
        objectName: "previewButton"
        x: 1
        y: 1
        width: parent.width - 2
        height: 180
        radius: 9
        color: Theme.colour("C_07090D")
        clip: true
        TapHandler {
            onTapped: cardView.openClicked()
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        ProjectThumbnail {
            objectName: "thumbnail"
            anchors.fill: parent
            card: cardView.card
        }
        Rectangle {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: badgeText.implicitWidth + 14
            height: badgeText.implicitHeight + 4
            radius: 6
            color: Theme.colour("C_E60E131B")
            border.width: 1
            border.color: Theme.colour("C_2A3340")
            StyledText {
                id: badgeText
                anchors.centerIn: parent
                text: cardView.card.Badge
                font.pixelSize: 10
                font.weight: 600
                color: Theme.colour("C_C9D3DD")
            }
        }
    }

    ColumnLayout {
        id: body
        x: 12
        y: previewButton.y + previewButton.height + 10
        width: parent.width - 24
        spacing: 3

        StyledText {
            objectName: "cardName"
            Layout.fillWidth: true
            text: cardView.card.Name
            font.pixelSize: 13
            font.weight: 600
            elide: Text.ElideRight
        }
        StyledText {
            Layout.fillWidth: true
            classes: ["muted"]
            text: cardView.card.Subtitle
            font.pixelSize: 11
            elide: Text.ElideRight
        }
        StyledText {
            classes: ["muted"]
            text: cardView.card.SavedText
            font.pixelSize: 11
        }
        StyledText {
            objectName: "cardSize"
            classes: ["muted"]
            text: cardView.card.SizeText
            font.pixelSize: 11
        }
        RowLayout {
            Layout.topMargin: 8
            spacing: 6
            StyledButton {
                objectName: "openButton"
                classes: ["accent"]
                text: "Open"
                font.pixelSize: 12
                leftPadding: 12
                rightPadding: 12
                topPadding: 3
                bottomPadding: 3
                ToolTip.visible: hovered
                ToolTip.text: "Open in the editor, as it was saved"
                onClicked: cardView.openClicked()
            }
            StyledButton {
                objectName: "stitchButton"
                visible: cardView.card.IsMosaic
                text: "Stitch again"
                font.pixelSize: 12
                leftPadding: 10
                rightPadding: 10
                topPadding: 3
                bottomPadding: 3
                ToolTip.visible: hovered
                ToolTip.text: "Open the project's panels in the Mosaic Stitcher"
                onClicked: cardView.stitchClicked()
            }
            StyledButton {
                objectName: "showFolderButton"
                text: "Show folder"
                font.pixelSize: 12
                leftPadding: 10
                rightPadding: 10
                topPadding: 3
                bottomPadding: 3
                ToolTip.visible: hovered
                ToolTip.text: cardView.card.Folder
                onClicked: cardView.showFolderClicked()
            }
        }
    }
}
