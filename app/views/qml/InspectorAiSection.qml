import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The AI score of the selected frame and the button that scores it again; shown only when a
// scoring model is available.
ColumnLayout {
    id: pane

    required property InspectorFacts facts
    // The main view model as a plain object: its AI members, the model list and the score command.
    required property var vm
    // The selected frame's values, converted once when they change: every field reads this copy
    // and `has` is taken from it too, so a field never pairs a new selection with old values.
    readonly property var row: pane.facts.row
    readonly property bool has: pane.row.name !== undefined
    function field(key: string): var {
        return pane.row[key];
    }
    readonly property string modelName: pane.vm.AiScore.SelectedCnnModel
    readonly property bool scoring: pane.vm.AiScore.IsAiScoring

    function text(key: string): string {
        return pane.has ? pane.row[key] : "-";
    }

    visible: pane.facts.isCnnAvailable && pane.has
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        StyledText {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            classes: ["label"]
            text: "AI SCORING"
        }
        DropDown {
            id: modelChoice
            objectName: "InspectorCnnModels"
            visible: pane.vm.AiScore.CnnModels.length >= 2
            model: pane.vm.AiScore.CnnModels
            currentIndex: pane.vm.AiScore.CnnModels.indexOf(pane.vm.AiScore.SelectedCnnModel)
            implicitHeight: 24
            font.pixelSize: 11
            leftPadding: 8
            onActivated: index => pane.vm.AiScore.SelectedCnnModel = pane.vm.AiScore.CnnModels[index]
            ToolTip.visible: modelChoice.hovered
            ToolTip.delay: 600
            ToolTip.text: "The AI model to score with. v5 was retrained with frames from all your rigs: half the false alarms of v4, a little less trailing caught."
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 7
        InspectorLine {
            Layout.fillWidth: true
            label: "AI score"
            labelTip: "0-100%, higher is better: one minus the model's average 'bad' probability over the patches it looked at. Under 50% it reckons the frame bad."
            value: pane.text("cnn")
            valueColour: pane.has ? pane.field("aiForeground") : "transparent"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patches judged bad"
            labelTip: "The 128 px patches the model thinks are bad (over 50%)."
            value: pane.text("cnnMean")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patches scored"
            value: pane.text("cnnPatches")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Scored by"
            value: pane.text("aiModel")
        }
    }
    StyledButton {
        id: scoreButton
        objectName: "ScoreButton"
        Layout.fillWidth: true
        Layout.topMargin: 4
        iconKey: "IconAi"
        iconSpacing: 7
        text: pane.scoring ? "Scoring…"
              : pane.has && pane.field("hasAiScore") ? "Score again with " + pane.modelName
              : "Score this frame with AI"
        ToolTip.visible: scoreButton.hovered
        ToolTip.delay: 600
        ToolTip.text: "Run the chosen AI model over this frame alone - AI scoring does not need to be on for the scan"
        enabled: pane.vm.AiScore.ScoreSelectedWithAiCommand.canExecute
        onClicked: pane.vm.AiScore.ScoreSelectedWithAiCommand.execute()
    }
}
