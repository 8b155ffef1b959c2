pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// How the star size changes across the field: the mean star of each ninth in a 3×3 grid, the map
// of star sizes with its legend, and the caption. The tiles and the map show independently.
ColumnLayout {
    id: section

    // The frame viewer (FrameViewer): a plain object for QML's tools.
    required property var viewer
    readonly property var tiles: section.viewer.RegionTiles

    visible: section.viewer.HasOptics
    spacing: 8

    StyledText {
        classes: ["label"]
        text: "ACROSS THE FIELD"
    }
    Grid {
        id: grid
        objectName: "InspectorRegionTiles"
        Layout.fillWidth: true
        visible: section.tiles.length > 0
        columns: 3
        readonly property real cell: grid.width / 3
        HoverHandler {
            id: tilesHover
        }
        ToolTip.visible: tilesHover.hovered
        ToolTip.delay: 600
        ToolTip.text: "The mean star of each ninth of the frame, as the preview shows it: its FWHM, and how much longer than wide it is"
        Repeater {
            model: section.tiles
            RegionTileCell {
                width: grid.cell
            }
        }
    }
    FwhmMapView {
        id: fieldMap
        objectName: "InspectorFieldMap"
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.preferredHeight: fieldMap.implicitHeight
        visible: section.viewer.FieldMap !== undefined && section.viewer.FieldMap !== null
        map: section.viewer.FieldMap
        HoverHandler {
            id: mapHover
        }
        ToolTip.visible: mapHover.hovered
        ToolTip.delay: 600
        ToolTip.text: "Median star size (FWHM) in each part of the frame, colored against the frame's median"
    }
    Row {
        objectName: "InspectorFieldLegend"
        Layout.alignment: Qt.AlignHCenter
        visible: fieldMap.visible
        spacing: 10
        Repeater {
            model: [{swatch: "C_3A8FD6", label: "sharper"}, {swatch: "C_26313F", label: "typical"},
                {swatch: "WarnBrush", label: "larger"}, {swatch: "BadBrush", label: "30%+ larger"}]
            Row {
                id: entry
                required property var modelData
                spacing: 4
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 2
                    color: Theme.colour(entry.modelData.swatch)
                }
                StyledText {
                    classes: ["muted"]
                    font.pixelSize: 11
                    text: entry.modelData.label
                }
            }
        }
    }
    Text {
        objectName: "InspectorOpticsCaption"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.textPrimary
        text: section.viewer.OpticsCaption
    }
}
