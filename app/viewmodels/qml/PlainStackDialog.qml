pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking

// The plain stack dialog of the screening page: which frames of the session, the calibration masters, the switches, and the
// run's progress with its Stack and Cancel buttons.
Popup {
    id: popup

    required property StackingViewModel stacking
    readonly property StackDialogViewModel dialog: popup.stacking.StackDialog

    objectName: "stackDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 620
    padding: 16
    visible: popup.dialog.StackVisible
    closePolicy: popup.dialog.IsStacking ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: popup.dialog.Close()

    background: Rectangle {
        color: Theme.panelBg
        border.color: Theme.panelBorder
        radius: 6
    }

    component MasterRow: RowLayout {
        id: masterRow
        required property string label
        required property var choices
        required property int selected
        required property bool busy
        signal picked(int index)
        Layout.fillWidth: true
        spacing: 8
        StyledText {
            Layout.preferredWidth: 80
            text: masterRow.label
        }
        ComboBox {
            Layout.fillWidth: true
            model: masterRow.choices
            currentIndex: masterRow.selected
            enabled: !masterRow.busy
            onActivated: index => masterRow.picked(index)
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        StyledText {
            objectName: "stackTitle"
            classes: ["title"]
            text: "Stack " + popup.dialog.StackTitle
        }
        RowLayout {
            spacing: 8
            StyledText {
                text: "Frames"
            }
            ComboBox {
                objectName: "frameSetBox"
                Layout.fillWidth: true
                model: popup.dialog.FrameSetLabels
                currentIndex: popup.dialog.StackFrameSet
                enabled: !popup.dialog.IsStacking
                onActivated: index => popup.dialog.StackFrameSet = index
            }
        }
        StyledText {
            objectName: "stackSummary"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: popup.dialog.StackSummary
        }

        MasterRow {
            objectName: "darkRow"
            label: "Dark"
            choices: popup.dialog.DarkChoices
            selected: popup.dialog.SelectedDark
            busy: popup.dialog.IsStacking
            onPicked: index => popup.dialog.SelectedDark = index
        }
        MasterRow {
            label: "Flat"
            choices: popup.dialog.FlatChoices
            selected: popup.dialog.SelectedFlat
            busy: popup.dialog.IsStacking
            onPicked: index => popup.dialog.SelectedFlat = index
        }
        MasterRow {
            label: "Dark flat"
            choices: popup.dialog.DarkFlatChoices
            selected: popup.dialog.SelectedDarkFlat
            busy: popup.dialog.IsStacking
            onPicked: index => popup.dialog.SelectedDarkFlat = index
        }
        MasterRow {
            label: "Bias"
            choices: popup.dialog.BiasChoices
            selected: popup.dialog.SelectedBias
            busy: popup.dialog.IsStacking
            onPicked: index => popup.dialog.SelectedBias = index
        }
        RowLayout {
            spacing: 8
            StyledButton {
                objectName: "findMastersButton"
                text: popup.dialog.IsFindingMasters ? "Looking…" : "Find masters near the lights"
                enabled: !popup.dialog.IsFindingMasters && !popup.dialog.IsStacking
                onClicked: popup.dialog.FindMastersNear()
            }
        }
        StyledText {
            objectName: "masterHint"
            Layout.fillWidth: true
            classes: ["muted"]
            wrapMode: Text.Wrap
            visible: text !== ""
            text: popup.dialog.MasterHint
        }

        GridLayout {
            columns: 2
            columnSpacing: 16
            StyledCheckBox {
                objectName: "rejectBox"
                text: "Reject outliers (second pass)"
                checked: popup.dialog.StackRejectOutliers
                onToggled: popup.dialog.StackRejectOutliers = checked
            }
            StyledCheckBox {
                objectName: "buildUpBox"
                text: "Show the build-up"
                checked: popup.stacking.StackBuildUp
                onToggled: popup.stacking.StackBuildUp = checked
            }
            StyledCheckBox {
                objectName: "gpuBox"
                text: "Use the GPU"
                checked: popup.stacking.StackUseGpu
                onToggled: popup.stacking.StackUseGpu = checked
            }
            StyledCheckBox {
                objectName: "fullResolutionBox"
                text: "Full resolution (colour)"
                checked: popup.dialog.StackFullResolution
                onToggled: popup.dialog.StackFullResolution = checked
            }
            StyledCheckBox {
                objectName: "keepBox"
                text: "Keep beside the frames"
                checked: popup.dialog.StackKeep
                onToggled: popup.dialog.StackKeep = checked
            }
        }
        StyledText {
            Layout.fillWidth: true
            classes: ["muted"]
            wrapMode: Text.Wrap
            text: popup.dialog.StackKeepText
        }

        StyledText {
            objectName: "stackProblem"
            Layout.fillWidth: true
            classes: ["warn"]
            wrapMode: Text.Wrap
            visible: text !== ""
            text: popup.dialog.StackProblem
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: popup.dialog.IsStacking
            ProgressBar {
                objectName: "stackProgress"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: popup.dialog.StackProgress
            }
            StyledText {
                text: popup.dialog.StackPhase
            }
            StyledText {
                classes: ["muted"]
                text: popup.dialog.PassText
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            StyledButton {
                objectName: "stackRunButton"
                classes: ["accent"]
                text: "Stack " + popup.dialog.StackFrameCount + " frames"
                enabled: !popup.dialog.IsStacking && popup.dialog.StackFrameCount >= 2
                onClicked: popup.dialog.Run()
            }
            StyledButton {
                objectName: "stackCancelButton"
                text: "Cancel"
                enabled: popup.dialog.IsStacking
                onClicked: popup.dialog.Cancel()
            }
            StyledButton {
                objectName: "stackCloseButton"
                text: "Close"
                enabled: !popup.dialog.IsStacking
                onClicked: popup.dialog.Close()
            }
        }
    }
}
