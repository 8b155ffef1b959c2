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
        objectName: "RegionLabel"
        width: tile.width - 4
        horizontalAlignment: Text.AlignHCenter
        classes: ["muted"]
        font.pointSize: 7.875  // 10.5 px at 96 dpi
        text: tile.modelData.label
    }
}
