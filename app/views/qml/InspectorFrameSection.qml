import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Which frame is selected and what became of it: outside the single-frame view its name, verdict
// badge, reasons and warnings; otherwise only the prompt when nothing is selected.
ColumnLayout {
    id: section

    required property InspectorFacts facts
    // The facts' map turned into a script object once per change; every field reads this copy,
    // and `has` comes from the same copy, so no binding sees a new flag beside an old row.
    readonly property var row: section.facts.row
    readonly property bool has: section.row.name !== undefined
    function field(key: string): var {
        return section.row[key];
    }

    spacing: 6

    ColumnLayout {
        objectName: "InspectorFrameHeader"
        Layout.fillWidth: true
        visible: !section.facts.isSingleView
        spacing: 6

        StyledText {
            classes: ["label"]
            text: "FRAME"
        }
        Text {
            objectName: "InspectorFrameName"
            Layout.fillWidth: true
            visible: section.has
            text: section.has ? section.field("name") : ""
            wrapMode: Text.WrapAnywhere
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textPrimary
        }
        Rectangle {
            objectName: "InspectorVerdictBadge"
            visible: section.has
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: badgeText.implicitHeight + 6
            radius: 9
            color: section.has ? section.field("verdictBackground") : "transparent"
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: section.has ? section.field("verdictText") : ""
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: section.has ? section.field("verdictForeground") : Theme.textPrimary
            }
        }
        Text {
            objectName: "InspectorReasons"
            Layout.fillWidth: true
            visible: section.facts.hasReasons
            text: section.facts.reasonsBrief
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.colour("WarnBrush")
            HoverHandler {
                id: reasonsHover
            }
            ToolTip.visible: reasonsHover.hovered && section.facts.reasonsFull !== ""
            ToolTip.delay: 600
            ToolTip.text: section.facts.reasonsFull
        }
    }
    Text {
        objectName: "InspectorWarnings"
        Layout.fillWidth: true
        visible: section.has && section.field("hasWarnings") && !section.facts.isSingleView
        text: section.facts.warningsBrief
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colour("C_7FB2D8")
        HoverHandler {
            id: warningsHover
        }
        ToolTip.visible: warningsHover.hovered && section.facts.warningsFull !== ""
        ToolTip.delay: 600
        ToolTip.text: section.facts.warningsFull
    }
    StyledText {
        objectName: "InspectorPrompt"
        Layout.fillWidth: true
        visible: !section.has
        classes: ["muted"]
        wrapMode: Text.Wrap
        text: "Select a frame to see its measurements."
    }
}
