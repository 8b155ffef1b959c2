pragma ComponentBehavior: Bound
import QtQuick
import Orvella.Views

// The welcome card's feature tiles in four equal columns, row by row in list order: each cell is
// a quarter of the width and as high as the tallest card.
Grid {
    id: panel

    property var features: []
    readonly property real cellWidth: panel.width / 4
    property real tallest: 0

    signal showFeature(var feature)

    function measure() {
        let most = 0;
        for (let i = 0; i < cards.count; ++i) {
            const cell = cards.itemAt(i);
            if (cell)
                most = Math.max(most, cell.need);
        }
        panel.tallest = most;
    }

    columns: 4
    Timer {
        id: measureLater
        interval: 0
        onTriggered: panel.measure()
    }
    Repeater {
        id: cards
        model: panel.features
        Item {
            id: cell
            required property var modelData
            readonly property real need: tile.implicitHeight
            width: panel.cellWidth
            height: Math.max(panel.tallest, cell.need) + 10
            onNeedChanged: measureLater.restart()
            FeatureCard {
                id: tile
                x: 5
                y: 5
                width: cell.width - 10
                cellHeight: cell.height - 10
                modelData: cell.modelData
                onShowFeature: feature => panel.showFeature(feature)
            }
        }
        onItemAdded: measureLater.restart()
    }
    onWidthChanged: measureLater.restart()
}
