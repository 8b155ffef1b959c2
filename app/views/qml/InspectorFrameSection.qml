import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Which frame is selected and what became of it: outside the single-frame view its name, verdict
// badge, reasons and warnings; otherwise only the prompt when nothing is selected.
ColumnLayout {
    id: pane

    required property InspectorFacts facts
    // The selected frame's values, converted once when they change: every field reads this copy
    // and `has` is taken from it too, so a field never pairs a new selection with old values.
    readonly property var row: pane.facts.row
    readonly property bool has: pane.row.name !== undefined
    function field(key: string): var {
        return pane.row[key];
    }

    spacing: 6

    ColumnLayout {
        objectName: "InspectorFrameHeader"
        Layout.fillWidth: true
        visible: !pane.facts.isSingleView
        spacing: 6

        StyledText {
            classes: ["label"]
            text: "FRAME"
        }
        Text {
            objectName: "InspectorFrameName"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: pane.has
            text: pane.has ? pane.field("name") : ""
            wrapMode: Text.WrapAnywhere
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textPrimary
        }
        Rectangle {
            objectName: "InspectorVerdictBadge"
            visible: pane.has
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: badgeText.implicitHeight + 6
            radius: 9
            color: pane.has ? pane.field("verdictBackground") : "transparent"
            Text {
                id: badgeText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: pane.has ? pane.field("verdictText") : ""
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: pane.has ? pane.field("verdictForeground") : Theme.textPrimary
            }
        }
        Text {
            objectName: "InspectorReasons"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: pane.facts.hasReasons
            text: pane.facts.reasonsBrief
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.colour("WarnBrush")
            HoverHandler {
                id: reasonsHover
            }
            ToolTip.visible: reasonsHover.hovered && pane.facts.reasonsFull !== ""
            ToolTip.delay: 600
            ToolTip.text: pane.facts.reasonsFull
        }
    }
    Text {
        objectName: "InspectorWarnings"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: pane.has && pane.field("hasWarnings") && !pane.facts.isSingleView
        text: pane.facts.warningsBrief
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colour("C_7FB2D8")
        HoverHandler {
            id: warningsHover
        }
        ToolTip.visible: warningsHover.hovered && pane.facts.warningsFull !== ""
        ToolTip.delay: 600
        ToolTip.text: pane.facts.warningsFull
    }
    StyledText {
        objectName: "InspectorPrompt"
        Layout.fillWidth: true
        visible: !pane.has
        classes: ["muted"]
        wrapMode: Text.Wrap
        text: "Select a frame to see its measurements."
    }
}
