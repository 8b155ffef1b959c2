import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Mosaic

// One panel of the list: number, name, file, size, notes, plate, and its remove button.
Item {
    id: row

    property MosaicPanelItem entry
    signal clicked()
    signal removeClicked()

    implicitHeight: card.implicitHeight + 4

    Rectangle {
        id: card
        anchors.fill: parent
        anchors.leftMargin: 1
        anchors.rightMargin: 1
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        implicitHeight: content.implicitHeight + 14
        color: Theme.colour("C_11151D")
        border.color: row.entry && row.entry.IsHighlighted ? Theme.colour("C_5AAAD2") : Theme.colour("C_1B212B")
        radius: 6

        MouseArea {
            anchors.fill: parent
            onClicked: row.clicked()
        }
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 9
            anchors.rightMargin: 9
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            spacing: 8
            StyledText { Layout.alignment: Qt.AlignTop; font.weight: 600; color: Theme.colour("C_5AAAD2"); text: row.entry ? row.entry.Number : "" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                StyledText { objectName: "PanelTitle"; Layout.fillWidth: true; elide: Text.ElideRight; font.weight: 600; font.pointSize: 12.5 * 0.75; text: row.entry ? row.entry.Title : "" }
                StyledText { Layout.fillWidth: true; elide: Text.ElideRight; classes: ["muted"]; font.pixelSize: 11; text: row.entry ? row.entry.FileName : "" }
                StyledText { objectName: "PanelSize"; classes: ["muted"]; font.pointSize: 10.5 * 0.75; text: row.entry ? row.entry.SizeText : "" }
                StyledText { objectName: "PanelNoise"; Layout.fillWidth: true; wrapMode: Text.Wrap; classes: ["muted"]; font.pointSize: 10.5 * 0.75; visible: row.entry ? row.entry.HasNoiseNote : false; text: row.entry ? row.entry.NoiseNote : "" }
                StyledText { objectName: "PanelSolve"; font.pointSize: 10.5 * 0.75; color: Theme.colour("C_9FC2DC"); text: row.entry ? row.entry.SolveBadge : "" }
                StyledText { objectName: "PanelDistance"; Layout.fillWidth: true; wrapMode: Text.Wrap; font.pointSize: 10.5 * 0.75; color: Theme.warn; visible: row.entry ? row.entry.HasDistanceNote : false; text: row.entry ? row.entry.DistanceNote : "" }
            }
            StyledButton {
                Layout.alignment: Qt.AlignTop
                objectName: "RemovePanelButton"
                classes: ["tool"]
                font.pixelSize: 11
                leftPadding: 6
                topPadding: 2
                rightPadding: 6
                bottomPadding: 2
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                text: "✕"
                onClicked: row.removeClicked()
                ToolTip.visible: hovered
                ToolTip.text: "Remove this panel (Delete)"
            }
        }
    }
}
