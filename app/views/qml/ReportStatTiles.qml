import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Reports

// The report's four tiles sharing the width equally; without star sizes the FWHM tile goes and
// the other three share it.
Item {
    id: tiles

    required property NightReport report
    readonly property int count: tiles.report && tiles.report.hasSizes ? 4 : 3
    readonly property real tileWidth: (tiles.width - 10 * (tiles.count - 1)) / tiles.count

    implicitHeight: Math.max(kept.implicitHeight, time.implicitHeight, lost.implicitHeight,
                             fwhm.visible ? fwhm.implicitHeight : 0)

    component Tipped: StatTile {
        id: tipped
        property string tip
        HoverHandler {
            id: tileHover
        }
        ToolTip.visible: tileHover.hovered && tipped.tip !== ""
        ToolTip.delay: 600
        ToolTip.text: tipped.tip
    }

    Row {
        spacing: 10

        Tipped {
            id: kept
            width: tiles.tileWidth
            height: tiles.height
            objectName: "TileKept"
            label: "Frames kept"
            value: tiles.report ? tiles.report.keptFramesText : ""
            caption: tiles.report ? tiles.report.keptShareText : ""
            valueBrush: Theme.colour("GoodBrush")
            spark: tiles.report ? tiles.report.keptSpark : []
            sparkMode: 0
            tip: "One bar per frame in time order: green kept, other colors lost (see the legend below)"
        }
        Tipped {
            id: time
            width: tiles.tileWidth
            height: tiles.height
            objectName: "TileIntegration"
            label: "Integration kept"
            value: tiles.report ? tiles.report.keptTimeText : ""
            caption: tiles.report ? tiles.report.shotTimeText : ""
        }
        Tipped {
            id: lost
            width: tiles.tileWidth
            height: tiles.height
            objectName: "TileLost"
            label: "Time lost"
            value: tiles.report ? tiles.report.lostTimeText : ""
            caption: tiles.report ? tiles.report.lostCauseText : ""
            valueBrush: tiles.report ? tiles.report.lostBrush : Theme.textPrimary
            tip: "Exposure time of the rejected frames, and what cost the most of it"
        }
        Tipped {
            id: fwhm
            width: tiles.tileWidth
            height: tiles.height
            objectName: "TileFwhm"
            visible: tiles.count === 4
            label: "Median FWHM, kept"
            value: tiles.report ? tiles.report.medianFwhmText : ""
            caption: tiles.report ? tiles.report.bestFwhmText : ""
            spark: tiles.report ? tiles.report.fwhmSpark : []
            sparkMode: 1
            sparkStroke: Theme.colour("InfoBrush")
            tip: "Star size of each frame through the night: lower is sharper"
        }
    }
}
