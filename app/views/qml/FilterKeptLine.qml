import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// One filter of "What you kept": its name (a coloured chip, or plain when the filter has no
// colour) in a fixed 44-wide column so every bar starts at the same x, the bar of kept and lost
// time, and the kept of shot time.
RowLayout {
    id: line

    required property var modelData

    spacing: 12
    Layout.topMargin: 3
    Layout.bottomMargin: 3

    Item {
        Layout.preferredWidth: 44
        Layout.minimumWidth: 44
        Layout.maximumWidth: 44
        Layout.preferredHeight: 18
        Layout.alignment: Qt.AlignVCenter

        Rectangle {
            objectName: "FilterChip"
            visible: line.modelData.hasFilterColour
            anchors.verticalCenter: parent.verticalCenter
            width: chipText.implicitWidth + 14
            height: 18
            radius: 9
            color: Theme.colour("C_CC0E131B")
            border.color: line.modelData.filterBrush
            border.width: 1
            Text {
                id: chipText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: line.modelData.filter
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: line.modelData.filterBrush
            }
        }
        StyledText {
            objectName: "FilterName"
            visible: !line.modelData.hasFilterColour
            anchors.verticalCenter: parent.verticalCenter
            text: line.modelData.filter
            font.weight: Font.DemiBold
        }
    }
    SegmentBar {
        objectName: "FilterBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 16
        Layout.alignment: Qt.AlignVCenter
        item: line.modelData
    }
    Row {
        Layout.alignment: Qt.AlignVCenter
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: line.modelData.keptText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        StyledText {
            objectName: "FilterShot"
            text: line.modelData.shotText
        }
    }
}
