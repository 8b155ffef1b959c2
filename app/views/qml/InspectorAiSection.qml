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
    // The main view model as a plain object: its AI members, the model list and the score command.
    required property var vm
    // The facts' map turned into a script object once per change; every field reads this copy,
    // and `has` comes from the same copy, so no binding sees a new flag beside an old row.
    readonly property var row: section.facts.row
    readonly property bool has: section.row.name !== undefined
    function field(key: string): var {
        return section.row[key];
    }
    readonly property string modelName: section.vm.SelectedCnnModel
    readonly property bool scoring: section.vm.IsAiScoring

    function text(key: string): string {
        return section.has ? section.row[key] : "-";
    }

    visible: section.facts.isCnnAvailable && section.has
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
            visible: section.vm.CnnModels.length >= 2
            model: section.vm.CnnModels
            currentIndex: section.vm.CnnModels.indexOf(section.vm.SelectedCnnModel)
            implicitHeight: 24
            font.pixelSize: 11
            leftPadding: 8
            onActivated: index => section.vm.SelectedCnnModel = section.vm.CnnModels[index]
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
            value: section.text("cnn")
            valueColour: section.has ? section.field("aiForeground") : "transparent"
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
              : section.has && section.field("hasAiScore") ? "Score again with " + section.modelName
              : "Score this frame with AI"
        ToolTip.visible: scoreButton.hovered
        ToolTip.delay: 600
        ToolTip.text: "Run the chosen AI model over this frame alone - AI scoring does not need to be on for the scan"
        enabled: section.vm.ScoreSelectedWithAiCommand.canExecute || section.scoring
        onClicked: section.vm.ScoreSelectedWithAiCommand.execute()
    }
}
