pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit
import Orvella.Workflows

// The review of the step a run waits at, in the graph's place: the preview on the editor's canvas
// (with the crop box for the crop step), before and after, and the preview's own buttons.
ColumnLayout {
    id: pane

    required property WorkflowViewModel vm
    required property WorkflowWindowController controller

    function fit() {
        reviewCanvas.fitted = true;
        reviewCanvas.ApplyFit();
    }
    function zoomActual() {
        reviewCanvas.ZoomActual(1);
    }

    objectName: "ReviewPane"
    visible: pane.vm.ShowReviewPane
    spacing: 0
    StyledText {
        text: pane.vm.ReviewHeaderText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.colour("C_9FC2DC")
        Layout.fillWidth: true
        Layout.bottomMargin: 6
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: Theme.colour("C_07090D")
        clip: true
        EditCanvas {
            id: reviewCanvas
            objectName: "ReviewCanvas"
            anchors.fill: parent
            preview: pane.vm.ReviewShown
            imageWidth: pane.vm.ReviewWidth
            imageHeight: pane.vm.ReviewHeight
            crop: pane.vm.ReviewCrop
            cropRect: pane.vm.ReviewCropRect
            isCropping: pane.vm.IsReviewCropping
            cropSelection: pane.vm.CropSelection
            cropAspectRatio: pane.vm.CropAspectRatio
            cropRotation: pane.vm.CropRotation
            // The crop box is bound both ways: the canvas writes what the user drags.
            onIsCroppingChanged: {
                if (reviewCanvas.isCropping !== pane.vm.IsReviewCropping)
                    pane.vm.IsReviewCropping = reviewCanvas.isCropping;
            }
            onCropSelectionChanged: {
                if (reviewCanvas.cropSelection !== pane.vm.CropSelection)
                    pane.vm.CropSelection = reviewCanvas.cropSelection;
            }
            onCropRotationChanged: {
                if (reviewCanvas.cropRotation !== pane.vm.CropRotation)
                    pane.vm.CropRotation = reviewCanvas.cropRotation;
            }
            onViewChanged: {
                const r = reviewCanvas.visibleImageRect;
                pane.controller.reviewViewChanged(r.x, r.y, r.width, r.height, reviewCanvas.scale);
            }
        }
        // Nothing of the canvas shows outside the rounded corners.
        CornerMask {
            anchors.fill: parent
            radius: 10
            colour: Theme.colour("C_0A0D13")
        }
        Rectangle {
            objectName: "UpdatingBadge"
            visible: pane.vm.ReviewUpdating
            x: 12
            y: 12
            width: updating.implicitWidth + 20
            height: updating.implicitHeight + 8
            radius: 8
            color: Theme.colour("C_11151D")
            border.color: Theme.colour("C_222A36")
            StyledText {
                id: updating
                anchors.centerIn: parent
                text: "Updating…"
                font.pixelSize: 11
                color: Theme.warn
            }
        }
        // Takes no pointer input: presses reach the canvas below.
        Item {
            objectName: "BeforeAfter"
            visible: !pane.vm.IsCrop
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            width: Math.max(beforeBadge.width, afterBadge.width)
            height: Math.max(beforeBadge.height, afterBadge.height)
            Rectangle {
                id: beforeBadge
                objectName: "BeforeBadge"
                anchors.right: parent.right
                visible: pane.vm.ReviewIsBefore
                width: beforeText.implicitWidth + 24
                height: beforeText.implicitHeight + 8
                radius: 6
                color: Theme.bad
                Text {
                    id: beforeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "BEFORE"
                    font.pixelSize: 13
                    font.weight: 700
                    color: Theme.colour("#FFFFFF")
                }
            }
            Rectangle {
                id: afterBadge
                objectName: "AfterBadge"
                anchors.right: parent.right
                visible: pane.vm.ReviewIsAfter
                width: afterText.implicitWidth + 24
                height: afterText.implicitHeight + 8
                radius: 6
                color: Theme.good
                Text {
                    id: afterText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "AFTER"
                    font.pixelSize: 13
                    font.weight: 700
                    color: Theme.colour("#FFFFFF")
                }
            }
        }
        Rectangle {
            objectName: "BusyBox"
            visible: pane.vm.ReviewBusy
            anchors.centerIn: parent
            width: busyColumn.implicitWidth + 36
            height: busyColumn.implicitHeight + 24
            radius: 10
            color: Theme.colour("C_11151D")
            border.color: Theme.colour("C_222A36")
            ColumnLayout {
                id: busyColumn
                anchors.centerIn: parent
                spacing: 8
                StyledText { text: "Making the preview…" }
                ProgressBar {
                    Layout.minimumWidth: 220
                    Layout.preferredHeight: 5
                    from: 0
                    to: 1
                    value: pane.vm.Progress
                    indeterminate: !pane.vm.ProgressKnown
                }
            }
        }
    }
    RowLayout {
        Layout.topMargin: 8
        spacing: 12
        StyledButton {
            objectName: "ShowBefore"
            text: "Show before"
            visible: !pane.vm.IsCrop
            checkable: true
            checked: pane.vm.ShowBefore
            onClicked: pane.vm.ShowBefore = checked
            ToolTip.visible: hovered
            ToolTip.text: "The same picture before this step, to compare"
        }
        StyledButton {
            text: "Auto-trim borders"
            visible: pane.vm.IsCrop
            onClicked: pane.vm.AutoTrimCrop()
            ToolTip.visible: hovered
            ToolTip.text: "Detect and trim dark or uncovered stacking borders around the edges"
        }
        StyledButton {
            text: "Full frame"
            visible: pane.vm.IsCrop
            onClicked: pane.vm.ResetCropBox()
            ToolTip.visible: hovered
            ToolTip.text: "Reset the crop box and rotation to the whole picture"
        }
        StyledCheckBox {
            text: "Show the background"
            visible: pane.vm.ReviewHasBackground
            checked: pane.vm.ReviewShowBackground
            onToggled: pane.vm.ReviewShowBackground = checked
            ToolTip.visible: hovered
            ToolTip.text: "Off to see the stars alone, on black"
        }
        StyledButton {
            objectName: "ReviewFit"
            text: "Fit"
            visible: pane.vm.ReviewFullSize
            onClicked: pane.fit()
            ToolTip.visible: hovered
            ToolTip.text: "The whole picture"
        }
        StyledButton {
            objectName: "ReviewActual"
            text: "1:1"
            visible: pane.vm.ReviewFullSize
            onClicked: pane.zoomActual()
            ToolTip.visible: hovered
            ToolTip.text: "Full size: one picture pixel to one screen pixel"
        }
        StyledButton {
            objectName: "UpdatePreview"
            text: "Update preview"
            visible: !pane.vm.ReviewLive
            onClicked: pane.controller.updatePreview()
            ToolTip.visible: hovered
            ToolTip.text: "Run the step with its present settings on this piece of the picture"
        }
        StyledText {
            text: "Settings changed: update the preview"
            visible: pane.vm.ReviewStale
            font.pixelSize: 11
            color: Theme.warn
        }
        StyledText {
            objectName: "ReviewNote"
            text: pane.vm.ReviewNote
            classes: ["muted"]
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
