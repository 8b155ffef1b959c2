import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// One saved project in the rail: a small cropped preview, the name, its kind and when it was
// saved. A click opens it in the editor; a right-click asks for its menu.
StyledButton {
    id: row

    // A ProjectCard (the projects module has no QML import here).
    required property var card

    signal openRequested(QtObject card)
    signal menuRequested(QtObject card, Item over, point position)

    objectName: "RailProjectCard"
    classes: ["menuitem"]
    padding: 4
    onClicked: row.openRequested(row.card)
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: row.card.Tip

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.menuRequested(row.card, row, eventPoint.position)
    }

    contentItem: RowLayout {
        spacing: 8
        Rectangle {
            objectName: "RailProjectPicture"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 64
            implicitHeight: 44
            radius: 4
            color: Theme.colour("C_07090D")
            clip: true
            CardPicture {
                anchors.fill: parent
                image: row.card.Thumbnail
                crop: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            StyledText {
                objectName: "RailProjectName"
                Layout.fillWidth: true
                font.pixelSize: 12
                font.weight: 600
                elide: Text.ElideRight
                text: row.card.Name
            }
            Text {
                objectName: "RailProjectBadge"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pointSize: 7.875  // 10.5 px at 96 dpi
                elide: Text.ElideRight
                text: row.card.Badge
            }
            Text {
                objectName: "RailProjectSavedText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pointSize: 7.875  // 10.5 px at 96 dpi
                elide: Text.ElideRight
                text: row.card.SavedText
            }
        }
    }
}
