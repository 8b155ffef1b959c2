pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The workflow window's left column: the target, the recipes suggested for it (a click or the
// arrow keys choose one), the pipeline speed and the settings file.
Rectangle {
    id: pane

    required property WorkflowViewModel vm
    required property WorkflowWindowController controller

    // The list's current entry stands on the chosen recipe, however it was chosen, so that the
    // arrow keys move on from there.
    function followSelectedItem() {
        const items = pane.vm.Items;
        for (let i = 0; i < items.length; ++i)
            if (items[i] === pane.vm.SelectedItem) {
                flows.currentIndex = i;
                return;
            }
    }
    // Scrolls the chosen recipe into the list.
    function showSelectedItem() {
        const items = pane.vm.Items;
        for (let i = 0; i < items.length; ++i)
            if (items[i] === pane.vm.SelectedItem)
                flows.positionViewAtIndex(i, ListView.Contain);
    }

    color: Theme.colour("C_0E131B")
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colour("C_1B212B")
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.topMargin: 14
        anchors.rightMargin: 12
        anchors.bottomMargin: 12
        spacing: 0
        ColumnLayout {
            Layout.leftMargin: 4
            Layout.bottomMargin: 10
            spacing: 2
            StyledText { text: "WORKFLOWS"; classes: ["label"] }
            StyledText {
                objectName: "TargetTitle"
                text: pane.vm.Title
                font.weight: 600
                font.pixelSize: 14
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.maximumWidth: 252
            }
        }
        ListView {
            id: flows
            objectName: "Flows"
            enabled: pane.vm.Idle
            // A key that moves the current entry chooses that recipe, as a click does. Only with
            // the focus: the list also sets its current entry itself when its items arrive, and
            // that must not override the view model's first choice.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            onCurrentIndexChanged: {
                const items = pane.vm.Items;
                if (activeFocus && currentIndex >= 0 && currentIndex < items.length
                        && items[currentIndex] !== pane.vm.SelectedItem)
                    pane.vm.Select(items[currentIndex]);
            }
            readonly property var chosenItem: pane.vm.SelectedItem
            onChosenItemChanged: pane.followSelectedItem()
            Component.onCompleted: pane.followSelectedItem()
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: pane.vm.Items
            delegate: Rectangle {
                id: flowCard
                required property var modelData
                width: flows.width
                height: flowColumn.implicitHeight + 8
                radius: 6
                color: pane.vm.SelectedItem === flowCard.modelData ? Theme.colour("C_1E2A3C") : "transparent"
                ColumnLayout {
                    id: flowColumn
                    anchors.fill: parent
                    anchors.leftMargin: 2
                    anchors.topMargin: 4
                    anchors.rightMargin: 2
                    anchors.bottomMargin: 4
                    spacing: 3
                    RowLayout {
                        spacing: 6
                        StyledText {
                            objectName: "FlowTitle"
                            text: flowCard.modelData.Title
                            font.weight: 600
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Rectangle {
                            objectName: "SuggestedChip"
                            visible: flowCard.modelData.Recommended
                            radius: 8
                            color: Theme.colour("C_141A23")
                            border.color: Theme.colour("C_222A36")
                            implicitWidth: suggested.implicitWidth + 12
                            implicitHeight: suggested.implicitHeight + 2
                            Layout.alignment: Qt.AlignTop
                            StyledText {
                                id: suggested
                                anchors.centerIn: parent
                                text: "Suggested"
                                font.pixelSize: 10
                            }
                        }
                    }
                    StyledText {
                        objectName: "FlowSummary"
                        text: flowCard.modelData.Summary
                        classes: ["muted"]
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    StyledText {
                        objectName: "FlowNeeds"
                        text: flowCard.modelData.Needs
                        classes: ["muted"]
                        font.pixelSize: 10
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                // The choice goes to the view model, which ignores the recipe already chosen.
                MouseArea {
                    anchors.fill: parent
                    enabled: pane.vm.Idle
                    onClicked: {
                        flows.forceActiveFocus();
                        if (pane.vm.SelectedItem !== flowCard.modelData)
                            pane.vm.Select(flowCard.modelData);
                    }
                }
            }
        }
        ColumnLayout {
            Layout.leftMargin: 4
            Layout.topMargin: 10
            spacing: 8
            ColumnLayout {
                spacing: 4
                StyledText { text: "PIPELINE SPEED"; classes: ["label"] }
                RowLayout {
                    spacing: 12
                    StyledButton {
                        objectName: "FastMode"
                        text: "Fast mode (no AI)"
                        classes: ["link"]
                        enabled: pane.vm.Idle
                        onClicked: pane.vm.ApplyFastMode()
                        ToolTip.visible: hovered
                        ToolTip.text: "Turns off heavy AI steps (sharpening, star extraction, denoising) for faster processing on slower PCs; you can still run them later in the editor"
                    }
                    StyledButton {
                        objectName: "FullPipeline"
                        text: "Full pipeline"
                        classes: ["link"]
                        enabled: pane.vm.Idle
                        onClicked: pane.vm.ApplyFullPipeline()
                        ToolTip.visible: hovered
                        ToolTip.text: "Turns all optional steps back on"
                    }
                }
            }
            ColumnLayout {
                spacing: 4
                StyledText { text: "SETTINGS FILE"; classes: ["label"] }
                RowLayout {
                    spacing: 14
                    StyledButton {
                        objectName: "Save"
                        text: "Save…"
                        classes: ["link"]
                        enabled: pane.vm.Idle
                        onClicked: pane.controller.saveSettings()
                        ToolTip.visible: hovered
                        ToolTip.text: "Save this workflow's settings (which steps are on, and every step's settings) to a file"
                    }
                    StyledButton {
                        objectName: "Load"
                        text: "Load…"
                        classes: ["link"]
                        enabled: pane.vm.Idle
                        onClicked: pane.controller.loadSettings()
                        ToolTip.visible: hovered
                        ToolTip.text: "Load settings saved earlier, for this target or another; the workflow they are for is chosen"
                    }
                }
            }
        }
    }
}
