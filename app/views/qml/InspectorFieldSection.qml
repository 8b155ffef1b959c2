pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// How the star size changes across the field: the mean star of each ninth in a 3×3 grid, and the
// caption.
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
    Text {
        objectName: "InspectorOpticsCaption"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.textPrimary
        text: section.viewer.OpticsCaption
    }
}
