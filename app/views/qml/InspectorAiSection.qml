import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The AI score of the selected frame and the button that scores it again; shown only when a
// scoring model is available.
ColumnLayout {
    id: section

    required property InspectorFacts facts
    readonly property var row: section.facts.row
    // Read through the facts each time: a binding that also reads `hasSelection` would otherwise
    // see the new flag beside the old row.
    function field(key: string): var {
        return section.facts.row[key];
    }
    // The model the score button runs, and whether a scoring run is under way.
    property string modelName
    property bool scoring: false

    signal scoreClicked()

    function text(key: string): string {
        return section.facts.hasSelection ? section.facts.row[key] : "-";
    }

    visible: section.facts.isCnnAvailable && section.facts.hasSelection
    spacing: 4

    StyledText {
        Layout.alignment: Qt.AlignVCenter
        classes: ["label"]
        text: "AI SCORING"
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 7
        InspectorLine {
            Layout.fillWidth: true
            label: "AI score"
            labelTip: "0-100%, higher is better: one minus the model's average 'bad' probability over the patches it looked at. Under 50% it reckons the frame bad."
            value: section.text("cnn")
            valueColour: section.facts.hasSelection ? section.field("aiForeground") : "transparent"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patches judged bad"
            labelTip: "The 128 px patches the model thinks are bad (over 50%)."
            value: section.text("cnnMean")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patches scored"
            value: section.text("cnnPatches")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Scored by"
            value: section.text("aiModel")
        }
    }
    StyledButton {
        id: scoreButton
        objectName: "ScoreButton"
        Layout.fillWidth: true
        Layout.topMargin: 4
        iconKey: "IconAi"
        text: section.scoring ? "Scoring…"
              : section.facts.hasSelection && section.field("hasAiScore") ? "Score again with " + section.modelName
              : "Score this frame with AI"
        ToolTip.visible: scoreButton.hovered
        ToolTip.delay: 600
        ToolTip.text: "Run the chosen AI model over this frame alone - AI scoring does not need to be on for the scan"
        onClicked: section.scoreClicked()
    }
}
