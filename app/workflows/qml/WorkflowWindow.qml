pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The workflow window: the recipes suggested for a target on the left; in the centre the run
// strip while a run can be cancelled, over the chosen recipe's step graph (or the review while a
// run waits at a step); the selected step's settings on the right; the status and run buttons at
// the bottom. Closing it ends a run that is going and lets the working folder go.
StyledWindow {
    id: window

    required property WorkflowViewModel vm
    // The handlers behind the buttons and the pickers they ask.
    required property WorkflowWindowController controller
    required property WorkflowFileDialogs dialogs
    property real uiScale: 1.0
    // How often the current card was brought into view (tests read it).
    property int cardsBroughtIntoView: 0

    width: 1640
    height: 900
    minimumWidth: 1000
    minimumHeight: 600
    visible: true
    title: "Orvella · Workflows"

    // The window itself belongs to whoever made it, which deletes it once it is hidden.
    onClosing: {
        window.controller.closing();
        window.vm.dispose();
    }

    // The settings file's picker, for saving and loading alike.
    FileDialog {
        id: fileDialog
        objectName: "SettingsFileDialog"
        nameFilters: ["Orvella workflow settings (*.ovflow)"]
        defaultSuffix: "ovflow"
        onRejected: window.dialogs.answer([])
    }
    FileChoice {
        id: fileChoice
        dialog: fileDialog
        onChosen: window.dialogs.answer(fileChoice.urls())
    }
    function askFile(title: string, suggestedName: string, save: bool) {
        fileDialog.title = title;
        fileDialog.fileMode = save ? FileDialog.SaveFile : FileDialog.OpenFile;
        fileDialog.acceptLabel = save ? "Save" : "Open";
        if (save)
            fileChoice.suggest(suggestedName);
        fileDialog.open();
    }
    Component.onCompleted: {
        window.controller.FitReviewRequested.connect(review.fit);
        window.controller.ZoomActualRequested.connect(review.zoomActual);
        window.dialogs.Asked.connect(window.askFile);
        window.controller.SelectedItemShown.connect(recipes.showSelectedItem);
    }
    RunCarousel {
        id: runCarousel
    }

    // The content, laid out at the interface scale.
    Item {
        id: scaler
        objectName: "Scaler"
        width: window.width / window.uiScale
        height: window.height / window.uiScale
        scale: window.uiScale
        transformOrigin: Item.TopLeft

        Rectangle {
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")
        }
        GridLayout {
            anchors.fill: parent
            rows: 2
            columns: 3
            rowSpacing: 0
            columnSpacing: 0

            RecipesPane {
                id: recipes
                vm: window.vm
                controller: window.controller
                Layout.row: 0
                Layout.column: 0
                Layout.fillHeight: true
                Layout.preferredWidth: 280
            }

            // The run strip over the step graph, or the review while paused.
            ColumnLayout {
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 14
                Layout.topMargin: 12
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                spacing: 0
                ColumnLayout {
                    Layout.bottomMargin: 8
                    spacing: 1
                    StyledText {
                        objectName: "RecipeTitle"
                        text: window.vm.SelectedItem ? window.vm.SelectedItem.Title : ""
                        font.weight: 600
                        font.pixelSize: 14
                    }
                    StyledText {
                        text: "Click a step for its settings. Blue: from your frames · purple: RC-Astro, StarNet2, DeepSNR · teal: Orvella · green: the editor."
                        classes: ["muted"]
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                // Takes no room while no run can be cancelled.
                Rectangle {
                    objectName: "CarouselBox"
                    visible: window.vm.CanCancel
                    Layout.fillWidth: true
                    Layout.preferredHeight: 142
                    Layout.bottomMargin: 8
                    radius: 10
                    color: Theme.colour("C_0A0D13")
                    RunStripView {
                        id: strip
                        anchors.fill: parent
                        carousel: runCarousel
                    }
                }
                StepGraphPane {
                    vm: window.vm
                    carousel: runCarousel
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onCardBroughtIntoView: window.cardsBroughtIntoView += 1
                }
                ReviewPane {
                    id: review
                    vm: window.vm
                    controller: window.controller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }

            StepSettingsPane {
                vm: window.vm
                controller: window.controller
                Layout.row: 0
                Layout.column: 2
                Layout.fillHeight: true
                Layout.preferredWidth: 340
            }

            RunBar {
                vm: window.vm
                controller: window.controller
                Layout.row: 1
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                onCloseRequested: window.close()
            }
        }
    }
}
