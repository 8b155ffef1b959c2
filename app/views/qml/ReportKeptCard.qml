pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// "What you kept": kept time per filter with its bar, the causes of loss as a wrapping legend,
// and the other nights of the target under a divider.
ReportCard {
    id: card

    required property NightReport report

    ReportCardTitle {
        text: "What you kept"
        tip: "Exposure time per filter this night"
    }
    // A layout, so each line keeps its own margins above and below.
    ColumnLayout {
        objectName: "KeptFilters"
        width: parent.width
        spacing: 0
        Repeater {
            model: card.report ? card.report.filters : []
            FilterKeptLine {
                Layout.fillWidth: true
            }
        }
    }
    // Items 18 apart, lines 4 apart.
    Flow {
        objectName: "KeptLosses"
        width: parent.width
        topPadding: 8
        spacing: 4
        visible: card.report ? card.report.losses.length > 0 : false
        Repeater {
            model: card.report ? card.report.losses : []
            ReportLegendEntry {
                required property var modelData
                text: modelData.text
                brush: modelData.brush
                textSize: 11
                gap: 14
            }
        }
    }
    StyledText {
        objectName: "NothingLost"
        topPadding: 8
        visible: card.report ? !card.report.hasLosses : false
        classes: ["muted"]
        text: "Nothing lost this night."
    }
    Item {
        objectName: "AllNightsBox"
        width: parent.width
        visible: card.report ? card.report.allNights.length > 0 : false
        implicitHeight: 12 + 1 + 10 + allNights.implicitHeight
        Rectangle {
            y: 12
            width: parent.width
            height: 1
            color: Theme.colour("C_222A36")
        }
        StyledText {
            id: allNights
            y: 23
            width: parent.width
            classes: ["muted"]
            wrapMode: Text.Wrap
            text: card.report ? card.report.allNights : ""
        }
    }
}
