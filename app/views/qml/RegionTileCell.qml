import QtQuick
import Orvella.Shell
import Orvella.Views

// The mean star of one ninth of the frame, enlarged with square pixels, and its caption.
Column {
    id: tile

    required property var modelData

    spacing: 2
    padding: 2

    Rectangle {
        width: tile.width - 4
        height: tile.width - 4
        radius: 6
        color: Theme.colour("C_07090D")
        clip: true
        SharpPicture {
            objectName: "RegionPicture"
            anchors.fill: parent
            image: tile.modelData.image
        }
    }
    StyledText {
        width: tile.width - 4
        horizontalAlignment: Text.AlignHCenter
        classes: ["muted"]
        font.pixelSize: 11
        text: tile.modelData.label
    }
}
