import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Mosaic

// One target choice of the picker: tick, title and detail, and its badge.
Item {
    id: row

    property MosaicTargetPickerItem entry

    implicitHeight: content.implicitHeight + 10

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 8
        StyledCheckBox {
            checked: row.entry ? row.entry.IsSelected : false
            enabled: row.entry ? !row.entry.AlreadyAdded : false
            onToggled: row.entry.IsSelected = checked
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            StyledText { Layout.fillWidth: true; elide: Text.ElideRight; font.pixelSize: 12; font.weight: 600; text: row.entry ? row.entry.Title : "" }
            StyledText { objectName: "TargetSubtitle"; Layout.fillWidth: true; elide: Text.ElideRight; classes: ["muted"]; font.pointSize: 10.5 * 0.75; text: row.entry ? row.entry.Subtitle : "" }
        }
        Rectangle {
            implicitWidth: badge.implicitWidth + 12
            implicitHeight: badge.implicitHeight + 2
            color: Theme.colour("C_141A23")
            border.color: Theme.colour("C_222A36")
            radius: 5
            StyledText { id: badge; anchors.centerIn: parent; classes: ["muted"]; font.pixelSize: 10; text: row.entry ? row.entry.Badge : "" }
        }
    }
}
