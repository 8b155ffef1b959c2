import QtQuick
import Orvella.Shell

// One colour of a colour setting's drop-down: its swatch and its name.
Row {
    id: entry

    // A ColourChoice: Brush and Name.
    required property var modelData

    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        radius: 3
        color: entry.modelData ? entry.modelData.Brush : "transparent"
        border.width: 1
        border.color: Theme.panelBorder
    }
    StyledText {
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 11
        text: entry.modelData ? entry.modelData.Name : ""
    }
}
