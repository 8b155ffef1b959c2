import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// A bordered tile: a label, a big value, a caption and, for more than one point, a sparkline.
Rectangle {
    id: tile

    property string label
    property string value
    property string caption
    property color valueBrush: Theme.textPrimary
    property var spark: []
    property int sparkMode: 0
    property color sparkStroke: "transparent"

    implicitWidth: column.implicitWidth + 28
    implicitHeight: column.implicitHeight + 20
    color: Theme.colour("#11151D")
    border.color: Theme.colour("#222A36")
    border.width: 1
    radius: 10

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 1

        Text {
            objectName: "tileLabel"
            textFormat: Text.PlainText
            text: tile.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.colour("#8B949E")
        }
        // The theme's font has tabular figures by default, so numbers line up without a feature switch.
        Text {
            objectName: "tileValue"
            textFormat: Text.PlainText
            text: tile.value
            font.family: Theme.fontFamily
            font.pixelSize: 26
            font.weight: Font.DemiBold
            lineHeight: 30
            lineHeightMode: Text.FixedHeight
            color: tile.valueBrush
        }
        Text {
            objectName: "tileCaption"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: tile.caption
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.colour("#8B949E")
            elide: Text.ElideRight
        }
        Sparkline {
            objectName: "tileSpark"
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.preferredHeight: 26
            visible: tile.spark.length > 1
            points: tile.spark
            mode: tile.sparkMode
            stroke: tile.sparkStroke.a > 0 ? tile.sparkStroke : Theme.colour("#808080")
        }
    }
}
