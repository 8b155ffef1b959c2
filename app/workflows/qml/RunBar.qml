pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The workflow window's bottom bar: the status with the run's progress, and the run buttons.
Rectangle {
    id: pane

    required property WorkflowViewModel vm
    required property WorkflowWindowController controller

    // Close was pressed.
    signal closeRequested()

    implicitHeight: bar.implicitHeight + 20
    color: Theme.colour("C_0E131B")
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.colour("C_1B212B")
    }
    RowLayout {
        id: bar
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.topMargin: 10
        anchors.rightMargin: 16
        anchors.bottomMargin: 10
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            StyledText {
                objectName: "Status"
                text: pane.vm.Status
                classes: pane.vm.StatusIsError ? ["muted", "warn"] : ["muted"]
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ProgressBar {
                objectName: "RunProgress"
                visible: pane.vm.CanCancel
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                Layout.preferredHeight: 5
                from: 0
                to: 1
                indeterminate: !pane.vm.ProgressKnown
                value: pane.vm.Progress
            }
        }
        RowLayout {
            objectName: "RunButtons"
            spacing: 10
            StyledButton {
                objectName: "Cancel"
                text: "Cancel"
                visible: pane.vm.CanCancel
                focusPolicy: Qt.NoFocus
                onPressed: pane.vm.Cancel()
            }
            StyledButton {
                objectName: "StopHere"
                text: "Stop here"
                visible: pane.vm.Paused
                focusPolicy: Qt.NoFocus
                onPressed: pane.vm.StopHere()
                ToolTip.visible: hovered
                ToolTip.text: "Stop the run before this step; what ran is kept"
            }
            StyledButton {
                objectName: "SkipStep"
                text: "Skip this step"
                visible: pane.vm.CanSkipStep
                focusPolicy: Qt.NoFocus
                onPressed: pane.vm.SkipStep()
                ToolTip.visible: hovered
                ToolTip.text: "Do not run this step: the picture goes on to the next step as it is"
            }
            StyledButton {
                objectName: "Continue"
                text: "Continue"
                classes: ["accent"]
                visible: pane.vm.Paused
                focusPolicy: Qt.NoFocus
                Layout.minimumWidth: 110
                onPressed: pane.controller.continueRun()
                ToolTip.visible: hovered
                ToolTip.text: "Run this step with these settings and go on"
            }
            StyledButton {
                objectName: "RunAll"
                text: "Run all"
                classes: ["accent"]
                enabled: pane.vm.Idle
                focusPolicy: Qt.NoFocus
                Layout.minimumWidth: 110
                onPressed: pane.controller.runAll()
                ToolTip.visible: hovered
                ToolTip.text: "Runs every step that has not run with its present settings, pausing before the steps set to pause"
            }
            DoneButton {
                objectName: "OpenEditor"
                text: "Open in the editor"
                done: pane.vm.ResultReady
                enabled: pane.vm.CanOpenEditor
                focusPolicy: Qt.NoFocus
                onPressed: pane.controller.openEditor()
                ToolTip.visible: hovered
                ToolTip.text: "The result as a picture and a stars layer, to stretch and finish"
            }
            StyledButton {
                objectName: "Close"
                text: "Close"
                enabled: pane.vm.Idle
                onPressed: pane.closeRequested()
            }
        }
    }
}
