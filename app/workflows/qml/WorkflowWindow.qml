pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit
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
        onAccepted: window.dialogs.answer(fileChoice.urls())
        onRejected: window.dialogs.answer([])
    }
    FileChoice {
        id: fileChoice
        dialog: fileDialog
    }
    function askFile(title: string, suggestedName: string, save: bool) {
        fileDialog.title = title;
        fileDialog.fileMode = save ? FileDialog.SaveFile : FileDialog.OpenFile;
        fileDialog.acceptLabel = save ? "Save" : "Open";
        if (save)
            fileChoice.suggest(suggestedName);
        fileDialog.open();
    }
    function showSelectedItem() {
        const items = window.vm.Items;
        for (let i = 0; i < items.length; ++i)
            if (items[i] === window.vm.SelectedItem)
                flows.positionViewAtIndex(i, ListView.Contain);
    }
    function fitReview() {
        reviewCanvas.ApplyFit();
    }
    function zoomReviewActual() {
        reviewCanvas.ZoomActual(1);
    }
    // Lays the graph out again for the area it has and refreshes the run display.
    function redraw() {
        const item = window.vm.SelectedItem;
        if (!item)
            return;
        graph.AvailableWidth = Math.max(graphScroll.width - 6, 0);
        graph.AvailableHeight = Math.max(graphScroll.height - 6, 0);
        graph.Show(item, window.vm.SelectedNodeId, window.vm.ProgressKnown ? window.vm.Progress : -1);
        window.showRun();
    }
    // Progress and run state to the graph's running card and the run strip.
    function showRun() {
        const item = window.vm.SelectedItem;
        if (!item)
            return;
        graph.UpdateProgress(window.vm.ProgressKnown ? window.vm.Progress : -1);
        if (!window.vm.Busy) {
            runCarousel.Stop();
            return;
        }
        runCarousel.Update(item, window.vm.ProgressKnown, window.vm.Status, window.vm.Progress);
    }
    function bringIntoView(x: real, y: real, w: real, h: real) {
        const s = graph.Scale;
        const left = graphZoom.x + x * s, top = graphZoom.y + y * s;
        const right = left + w * s, bottom = top + h * s;
        if (left < graphScroll.contentX)
            graphScroll.contentX = Math.max(left, 0);
        else if (right > graphScroll.contentX + graphScroll.width)
            graphScroll.contentX = Math.min(right - graphScroll.width, Math.max(graphScroll.contentWidth - graphScroll.width, 0));
        if (top < graphScroll.contentY)
            graphScroll.contentY = Math.max(top, 0);
        else if (bottom > graphScroll.contentY + graphScroll.height)
            graphScroll.contentY = Math.min(bottom - graphScroll.height, Math.max(graphScroll.contentHeight - graphScroll.height, 0));
        window.cardsBroughtIntoView += 1;
    }
    Component.onCompleted: {
        window.controller.FitReviewRequested.connect(window.fitReview);
        window.controller.ZoomActualRequested.connect(window.zoomReviewActual);
        window.dialogs.Asked.connect(window.askFile);
        window.controller.SelectedItemShown.connect(window.showSelectedItem);
        // Every change of the steps or of the chosen step lays the graph out again; progress,
        // status and busy only refresh the running card and the run strip.
        window.vm.GraphChanged.connect(window.redraw);
        window.vm.SelectedNodeIdChanged.connect(window.redraw);
        window.vm.SelectedItemChanged.connect(window.redraw);
        window.vm.ProgressChanged.connect(window.showRun);
        window.vm.ProgressKnownChanged.connect(window.showRun);
        window.vm.StatusChanged.connect(window.showRun);
        window.vm.BusyChanged.connect(window.showRun);
        graph.NodeClicked.connect(id => window.vm.SelectedNodeId = id);
        graph.NodeToggled.connect(id => window.vm.Toggle(id));
        graph.CardToShow.connect((left, top, cardWidth, cardHeight) => Qt.callLater(window.bringIntoView, left, top, cardWidth, cardHeight));
        window.redraw();
    }
    RunCarousel {
        id: runCarousel
    }

    // The settings column's parts: a check box with its tooltip, a combo box standing alone, and
    // a combo box with its label (the tooltip on the label). Only the user's choices are written
    // back, through `toggled` and `activated`.
    component TipCheck: StyledCheckBox {
        property string tip
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component TipCombo: ComboBox {
        property string tip
        property real minimumHeight: 28
        Layout.fillWidth: true
        Layout.minimumHeight: minimumHeight
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component ComboRow: RowLayout {
        id: comboRow
        property string label
        property string tip
        property real labelWidth: 96
        property alias box: rowBox
        property alias entries: rowBox.model
        property alias current: rowBox.currentIndex
        property real minimumHeight: 26
        signal picked(int index)
        spacing: 6
        Layout.fillWidth: true
        StyledText {
            text: comboRow.label
            font.pixelSize: 12
            Layout.preferredWidth: comboRow.labelWidth
            Layout.alignment: Qt.AlignVCenter
            HoverHandler { id: comboLabelHover }
            ToolTip.visible: comboLabelHover.hovered && comboRow.tip !== ""
            ToolTip.text: comboRow.tip
            ToolTip.delay: 500
        }
        ComboBox {
            id: rowBox
            Layout.fillWidth: true
            Layout.minimumHeight: comboRow.minimumHeight
            onActivated: index => comboRow.picked(index)
        }
    }
    component TipButton: StyledButton {
        property string tip
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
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

            // Recipes.
            Rectangle {
                Layout.row: 0
                Layout.column: 0
                Layout.fillHeight: true
                Layout.preferredWidth: 280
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
                            text: window.vm.Title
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
                        enabled: window.vm.Idle
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 4
                        model: window.vm.Items
                        delegate: Rectangle {
                            id: flowCard
                            required property var modelData
                            width: flows.width
                            height: flowColumn.implicitHeight + 8
                            radius: 6
                            color: window.vm.SelectedItem === flowCard.modelData ? Theme.colour("C_1E2A3C") : "transparent"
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
                                    text: flowCard.modelData.Summary
                                    classes: ["muted"]
                                    font.pixelSize: 11
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                                StyledText {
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
                                enabled: window.vm.Idle
                                onClicked: {
                                    if (window.vm.SelectedItem !== flowCard.modelData)
                                        window.vm.Select(flowCard.modelData);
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
                                    enabled: window.vm.Idle
                                    onClicked: window.vm.ApplyFastMode()
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Turns off heavy AI steps (sharpening, star extraction, denoising) for faster processing on slower PCs; you can still run them later in the editor"
                                }
                                StyledButton {
                                    objectName: "FullPipeline"
                                    text: "Full pipeline"
                                    classes: ["link"]
                                    enabled: window.vm.Idle
                                    onClicked: window.vm.ApplyFullPipeline()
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
                                    enabled: window.vm.Idle
                                    onClicked: window.controller.saveSettings()
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Save this workflow's settings (which steps are on, and every step's settings) to a file"
                                }
                                StyledButton {
                                    objectName: "Load"
                                    text: "Load…"
                                    classes: ["link"]
                                    enabled: window.vm.Idle
                                    onClicked: window.controller.loadSettings()
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Load settings saved earlier, for this target or another; the workflow they are for is chosen"
                                }
                            }
                        }
                    }
                }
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
                Rectangle {
                    objectName: "GraphArea"
                    visible: !window.vm.ShowReviewPane
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 10
                    color: Theme.colour("C_07090D")
                    Flickable {
                        id: graphScroll
                        objectName: "GraphScroll"
                        anchors.fill: parent
                        anchors.margins: 6
                        clip: true
                        contentWidth: Math.max(graphScroll.width, graph.width * graph.Scale)
                        contentHeight: Math.max(graphScroll.height, graph.height * graph.Scale)
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        onWidthChanged: {
                            if (graph.Resized(graphScroll.width, graphScroll.height))
                                window.redraw();
                        }
                        onHeightChanged: {
                            if (graph.Resized(graphScroll.width, graphScroll.height))
                                window.redraw();
                        }
                        // Centred in the area, at the graph's scale.
                        Item {
                            id: graphZoom
                            objectName: "GraphZoom"
                            width: graph.width * graph.Scale
                            height: graph.height * graph.Scale
                            x: Math.max((graphScroll.width - graphZoom.width) / 2, 0)
                            y: Math.max((graphScroll.height - graphZoom.height) / 2, 0)
                            StepGraph {
                                id: graph
                                scale: graph.Scale
                                transformOrigin: Item.TopLeft
                            }
                        }
                    }
                }
                // The review of the step the run waits at, in the graph's place.
                ColumnLayout {
                    id: reviewPane
                    objectName: "ReviewPane"
                    visible: window.vm.ShowReviewPane
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    StyledText {
                        text: window.vm.ReviewHeaderText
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
                            preview: window.vm.ReviewShown
                            imageWidth: window.vm.ReviewWidth
                            imageHeight: window.vm.ReviewHeight
                            crop: window.vm.ReviewCrop
                            cropRect: window.vm.ReviewCropRect
                            isCropping: window.vm.IsReviewCropping
                            cropSelection: window.vm.CropSelection
                            cropAspectRatio: window.vm.CropAspectRatio
                            cropRotation: window.vm.CropRotation
                            // The crop box is bound both ways: the canvas writes what the user drags.
                            onIsCroppingChanged: {
                                if (reviewCanvas.isCropping !== window.vm.IsReviewCropping)
                                    window.vm.IsReviewCropping = reviewCanvas.isCropping;
                            }
                            onCropSelectionChanged: {
                                if (reviewCanvas.cropSelection !== window.vm.CropSelection)
                                    window.vm.CropSelection = reviewCanvas.cropSelection;
                            }
                            onCropRotationChanged: {
                                if (reviewCanvas.cropRotation !== window.vm.CropRotation)
                                    window.vm.CropRotation = reviewCanvas.cropRotation;
                            }
                            onViewChanged: {
                                const r = reviewCanvas.visibleImageRect;
                                window.controller.reviewViewChanged(r.x, r.y, r.width, r.height, reviewCanvas.scale);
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
                            visible: window.vm.ReviewUpdating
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
                            visible: !window.vm.IsCrop
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 12
                            width: Math.max(beforeBadge.width, afterBadge.width)
                            height: Math.max(beforeBadge.height, afterBadge.height)
                            Rectangle {
                                id: beforeBadge
                                objectName: "BeforeBadge"
                                anchors.right: parent.right
                                visible: window.vm.ReviewIsBefore
                                width: beforeText.implicitWidth + 24
                                height: beforeText.implicitHeight + 8
                                radius: 6
                                color: Theme.bad
                                Text {
                                    id: beforeText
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
                                visible: window.vm.ReviewIsAfter
                                width: afterText.implicitWidth + 24
                                height: afterText.implicitHeight + 8
                                radius: 6
                                color: Theme.good
                                Text {
                                    id: afterText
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
                            visible: window.vm.ReviewBusy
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
                                    value: window.vm.Progress
                                    indeterminate: !window.vm.ProgressKnown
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
                            visible: !window.vm.IsCrop
                            checkable: true
                            checked: window.vm.ShowBefore
                            onClicked: window.vm.ShowBefore = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "The same picture before this step, to compare"
                        }
                        StyledButton {
                            text: "Auto-trim borders"
                            visible: window.vm.IsCrop
                            onClicked: window.vm.AutoTrimCrop()
                            ToolTip.visible: hovered
                            ToolTip.text: "Detect and trim dark or uncovered stacking borders around the edges"
                        }
                        StyledButton {
                            text: "Full frame"
                            visible: window.vm.IsCrop
                            onClicked: window.vm.ResetCropBox()
                            ToolTip.visible: hovered
                            ToolTip.text: "Reset the crop box and rotation to the whole picture"
                        }
                        StyledCheckBox {
                            text: "Show the background"
                            visible: window.vm.ReviewHasBackground
                            checked: window.vm.ReviewShowBackground
                            onToggled: window.vm.ReviewShowBackground = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "Off to see the stars alone, on black"
                        }
                        StyledButton {
                            objectName: "ReviewFit"
                            text: "Fit"
                            visible: window.vm.ReviewFullSize
                            onClicked: window.fitReview()
                            ToolTip.visible: hovered
                            ToolTip.text: "The whole picture"
                        }
                        StyledButton {
                            objectName: "ReviewActual"
                            text: "1:1"
                            visible: window.vm.ReviewFullSize
                            onClicked: window.zoomReviewActual()
                            ToolTip.visible: hovered
                            ToolTip.text: "Full size: one picture pixel to one screen pixel"
                        }
                        StyledButton {
                            objectName: "UpdatePreview"
                            text: "Update preview"
                            visible: !window.vm.ReviewLive
                            onClicked: window.controller.updatePreview()
                            ToolTip.visible: hovered
                            ToolTip.text: "Run the step with its present settings on this piece of the picture"
                        }
                        StyledText {
                            text: "Settings changed: update the preview"
                            visible: window.vm.ReviewStale
                            font.pixelSize: 11
                            color: Theme.warn
                        }
                        StyledText {
                            objectName: "ReviewNote"
                            text: window.vm.ReviewNote
                            classes: ["muted"]
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            // The selected step's settings.
            Rectangle {
                Layout.row: 0
                Layout.column: 2
                Layout.fillHeight: true
                Layout.preferredWidth: 340
                color: Theme.colour("C_0E131B")
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.colour("C_1B212B")
                }
                ScrollView {
                    id: settingsScroll
                    anchors.fill: parent
                    clip: true
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    contentWidth: availableWidth
                    ColumnLayout {
                        x: 16
                        y: 14
                        width: settingsScroll.availableWidth - 32
                        spacing: 10
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            StyledText {
                                objectName: "NodeTitle"
                                text: window.vm.NodeTitle
                                font.pixelSize: 15
                                font.weight: 600
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            StyledText {
                                text: window.vm.NodeKindText
                                classes: ["muted"]
                                font.pixelSize: 11
                            }
                        }
                        StyledText {
                            text: window.vm.NodeWhy
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.colour("C_9FC2DC")
                            Layout.fillWidth: true
                        }
                        StyledCheckBox {
                            text: "Use this step"
                            visible: window.vm.NodeOptional
                            enabled: window.vm.Idle
                            checked: window.vm.NodeEnabled
                            onClicked: window.vm.NodeEnabled = checked
                        }
                        StyledCheckBox {
                            text: "Pause here to adjust"
                            visible: window.vm.NodeHasReview
                            checked: window.vm.NodePause
                            onClicked: window.vm.NodePause = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "Run all waits before this step, so you can try its settings against a preview"
                        }
                        StyledCheckBox {
                            text: "Pause here to fine-tune panels"
                            visible: window.vm.NodeCanPauseAfter
                            checked: window.vm.NodePauseAfter
                            onClicked: window.vm.NodePauseAfter = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "Pauses the workflow as soon as this filter mosaic finishes stitching and opens the Mosaic Stitcher so you can fine-tune panels in real time before combining"
                        }

                        // Crop.
                        ColumnLayout {
                            objectName: "CropPanel"
                            visible: window.vm.IsCrop
                            spacing: 6
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            Flow {
                                Layout.fillWidth: true
                                TipButton {
                                    objectName: "AutoTrimCrop"
                                    text: "Auto-trim borders"
                                    tip: "Detect and trim dark or uncovered stacking borders around the edges"
                                    onClicked: window.vm.AutoTrimCrop()
                                }
                                Item { width: 6; height: 6 }
                                TipButton {
                                    objectName: "ResetCropBox"
                                    text: "Full frame"
                                    tip: "Reset the crop box and rotation to the whole picture"
                                    onClicked: window.vm.ResetCropBox()
                                }
                            }
                            ComboRow {
                                objectName: "CropAspectRow"
                                label: "Aspect ratio"
                                entries: window.vm.CropAspectNames
                                current: window.vm.CropAspectIndex
                                onPicked: index => window.vm.CropAspectIndex = index
                            }
                            SettingSlider { valueWidth: 50; source: window.vm; entry: WorkflowSettingTable.row("CropRotation") }
                            RowLayout {
                                spacing: 6
                                Layout.fillWidth: true
                                StyledText { text: "Quick turn"; font.pixelSize: 12; Layout.preferredWidth: 96 }
                                RowLayout {
                                    spacing: 6
                                    TipButton {
                                        objectName: "CropLeft90"
                                        text: "↺ 90°"
                                        leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                                        tip: "Rotate 90° counter-clockwise"
                                        onClicked: window.vm.RotateCropBy90(-90)
                                    }
                                    TipButton {
                                        objectName: "CropRight90"
                                        text: "↻ 90°"
                                        leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                                        tip: "Rotate 90° clockwise"
                                        onClicked: window.vm.RotateCropBy90(90)
                                    }
                                    TipButton {
                                        objectName: "Crop180"
                                        text: "180°"
                                        leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                                        tip: "Rotate 180°"
                                        onClicked: window.vm.RotateCrop180()
                                    }
                                    TipButton {
                                        objectName: "CropZero"
                                        text: "0°"
                                        leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                                        enabled: window.vm.HasCropRotation
                                        tip: "Reset rotation angle to 0°"
                                        onClicked: window.vm.CropRotation = 0
                                    }
                                }
                            }
                            StyledText {
                                objectName: "CropSummary"
                                text: window.vm.CropSummary
                                classes: ["muted"]
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            TipButton {
                                objectName: "SetCropOnPicture"
                                text: "Set crop on picture…"
                                classes: ["accent"]
                                visible: window.vm.Idle
                                focusPolicy: Qt.NoFocus
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                onPressed: window.controller.adjustCropStep()
                                tip: "Builds the stack (if not built yet) and opens the interactive crop box on the picture so you can frame it visually"
                            }
                        }
                        // Colour input.
                        ColumnLayout {
                            objectName: "ColourInputPanel"
                            visible: window.vm.IsColourInput
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            TipCheck {
                                text: "Match red, green and blue in depth (equalize SNR)"
                                tip: "Stacks the deeper filters from fewer of their sharpest good frames, so red, green and blue have the same star SNR and none of them is noisier than the others. Costs depth: the picture is as deep as its shallowest filter."
                                checked: window.vm.ColourMatchRgbSnr
                                onToggled: window.vm.ColourMatchRgbSnr = checked
                            }
                        }
                        // Colour calibration.
                        ColumnLayout {
                            objectName: "ColorCalibrationPanel"
                            visible: window.vm.IsColorCalibration
                            spacing: 6
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            TipCombo {
                                objectName: "SpccMode"
                                model: window.vm.ColorCalibrationModes
                                currentIndex: window.vm.SpccModeIndex
                                onActivated: index => window.vm.SpccModeIndex = index
                                tip: "SPCC integrates Gaia DR3 stellar spectra over your camera's QE curve and filter passbands; PCC uses ideal flat-QE photometric passbands; Stellar Locus locks star colors onto the Planckian locus without a catalog"
                            }
                            ComboRow {
                                objectName: "SpccSensorRow"
                                visible: window.vm.SpccIsCatalogMode
                                label: "Sensor QE"
                                labelWidth: 76
                                minimumHeight: 28
                                tip: "Quantum efficiency curve of the camera sensor"
                                entries: window.vm.SpccSensors
                                current: window.vm.SpccSensorIndex
                                onPicked: index => window.vm.SpccSensorIndex = index
                            }
                            ComboRow {
                                objectName: "SpccFilterRow"
                                visible: window.vm.SpccIsCatalogMode
                                label: "Filters"
                                labelWidth: 76
                                minimumHeight: 28
                                tip: "RGB filter transmission passbands (or Bayer CFA + UV/IR cut for color cameras)"
                                entries: window.vm.SpccFilterProfiles
                                current: window.vm.SpccFilterIndex
                                onPicked: index => window.vm.SpccFilterIndex = index
                            }
                            ComboRow {
                                objectName: "SpccWhiteRow"
                                label: "White ref"
                                labelWidth: 76
                                minimumHeight: 28
                                tip: "Reference spectrum that defines neutral white (R = G = B)"
                                entries: window.vm.SpccWhiteReferences
                                current: window.vm.SpccWhiteReferenceIndex
                                onPicked: index => window.vm.SpccWhiteReferenceIndex = index
                            }
                            TipCheck {
                                text: "Neutralize sky background"
                                tip: "Aligns the dark-sky floor of red and blue to green when calibrating star colors"
                                checked: window.vm.SpccNeutralizeBackground
                                onToggled: window.vm.SpccNeutralizeBackground = checked
                            }
                        }
                        // Star removal.
                        ColumnLayout {
                            objectName: "StarRemovalPanel"
                            visible: window.vm.IsStarRemoval
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            TipCheck {
                                text: "Unscreen the stars"
                                tip: "Takes the stars out so that screening them back gives the picture as it was. StarXTerminator only."
                                enabled: window.vm.CanUnscreen
                                checked: window.vm.StarUnscreen
                                onToggled: window.vm.StarUnscreen = checked
                            }
                        }
                        // Sharpening.
                        ColumnLayout {
                            objectName: "BlurPanel"
                            visible: window.vm.IsBlur
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            TipCheck {
                                objectName: "BlurCorrectOnly"
                                text: "Correct only, no sharpening"
                                tip: "Fixes out-of-round stars and blur that differs across the picture, without sharpening"
                                checked: window.vm.BlurCorrectOnly
                                onToggled: window.vm.BlurCorrectOnly = checked
                            }
                            ColumnLayout {
                                objectName: "BlurStrengths"
                                visible: !window.vm.BlurCorrectOnly
                                spacing: 4
                                Layout.fillWidth: true
                                SettingSlider { source: window.vm; entry: WorkflowSettingTable.row("BlurStars") }
                                SettingSlider { source: window.vm; entry: WorkflowSettingTable.row("BlurNonstellar") }
                                SettingSlider { source: window.vm; entry: WorkflowSettingTable.row("BlurHalos") }
                                StyledCheckBox {
                                    objectName: "BlurAuto"
                                    text: "Find the blur from the stars"
                                    checked: window.vm.BlurAuto
                                    onToggled: window.vm.BlurAuto = checked
                                }
                                SettingSlider { objectName: "BlurPsfRow"; source: window.vm; entry: WorkflowSettingTable.row("BlurPsf") }
                            }
                        }
                        // Gradient removal.
                        ColumnLayout {
                            objectName: "GradientPanel"
                            visible: window.vm.IsGradient
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            TipCombo {
                                objectName: "GradientMethod"
                                model: window.vm.GradientMethods
                                currentIndex: window.vm.GradientMethodIndex
                                onActivated: index => window.vm.GradientMethodIndex = index
                                tip: "Orvella's fit needs nothing installed and suits a smooth gradient; GraXpert's AI model tells nebulosity from gradient better"
                            }
                            SettingSlider { objectName: "GradientSmoothingRow"; source: window.vm; entry: WorkflowSettingTable.row("GradientSmoothing") }
                            SettingSlider { objectName: "GradientDegreeRow"; source: window.vm; entry: WorkflowSettingTable.row("GradientDegree") }
                            TipCheck {
                                objectName: "GradientLocal"
                                text: "Follow local changes"
                                tip: "Also takes out what a smooth surface misses, such as a patch lit by a nearby lamp. It can take faint wide nebulosity with it"
                                visible: window.vm.GradientIsBuiltIn
                                checked: window.vm.GradientLocal
                                onToggled: window.vm.GradientLocal = checked
                            }
                            SettingSlider { objectName: "GradientSmoothnessRow"; source: window.vm; entry: WorkflowSettingTable.row("GradientSmoothness") }
                            TipCheck {
                                text: "Divide instead of subtract"
                                tip: "For vignetting and flat-field errors. Light pollution is subtracted"
                                checked: window.vm.GradientDivide
                                onToggled: window.vm.GradientDivide = checked
                            }
                            TipCheck {
                                text: "Auto-skip when filled with nebulosity / dust"
                                tip: "Automatically skips gradient extraction when Milky Way star clouds, wide nebulosity and dark dust lanes fill the frame so there is no plain background sky to fit"
                                checked: window.vm.GradientAutoSkip
                                onToggled: window.vm.GradientAutoSkip = checked
                            }
                        }
                        // Noise reduction.
                        ColumnLayout {
                            objectName: "DenoisePanel"
                            visible: window.vm.IsDenoise
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            DenoiseSettingsView {
                                Layout.fillWidth: true
                                vm: window.vm.Denoise
                            }
                        }
                        // Narrowband blend.
                        ColumnLayout {
                            objectName: "BlendPanel"
                            visible: window.vm.IsBlend
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            Repeater {
                                model: WorkflowSettingTable.rows("blend")
                                delegate: SettingSlider {
                                    required property var modelData
                                    source: window.vm
                                    entry: modelData
                                }
                            }
                        }
                        // Narrowband smoothing.
                        ColumnLayout {
                            objectName: "NarrowbandSmoothPanel"
                            visible: window.vm.IsNarrowbandSmooth
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            Repeater {
                                model: WorkflowSettingTable.rows("narrowband")
                                delegate: SettingSlider {
                                    required property var modelData
                                    source: window.vm
                                    entry: modelData
                                }
                            }
                        }
                        // Star stretch.
                        ColumnLayout {
                            objectName: "StarStretchPanel"
                            visible: window.vm.IsStarStretch
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            Repeater {
                                model: WorkflowSettingTable.rows("stars")
                                delegate: SettingSlider {
                                    required property var modelData
                                    source: window.vm
                                    entry: modelData
                                }
                            }
                        }
                        // Mosaic stitching.
                        ColumnLayout {
                            objectName: "MosaicPanel"
                            visible: window.vm.IsMosaicStitch
                            spacing: 4
                            Layout.fillWidth: true
                            StyledText { text: "MOSAIC STITCH SETTINGS"; classes: ["label"] }
                            TipCombo {
                                objectName: "MosaicProjection"
                                model: window.vm.MosaicProjections
                                currentIndex: window.vm.MosaicProjectionIndex
                                onActivated: index => window.vm.MosaicProjectionIndex = index
                                tip: "Celestial projection shared across all stitched filter mosaics"
                            }
                            ComboRow {
                                objectName: "MosaicScaleRow"
                                label: "Output scale"
                                entries: window.vm.MosaicScales
                                current: window.vm.MosaicScaleIndex
                                onPicked: index => window.vm.MosaicScaleIndex = index
                            }
                            SettingSlider { source: window.vm; entry: WorkflowSettingTable.row("MosaicEdgeCrop") }
                            SettingSlider { source: window.vm; entry: WorkflowSettingTable.row("MosaicFeather") }
                            TipCheck {
                                objectName: "MosaicFlattenPanels"
                                text: "Remove sky gradient on each panel before stitching"
                                tip: "Removes light-pollution domes, moon gradients, or optical vignetting on each panel in its native sensor frame before warping"
                                checked: window.vm.MosaicFlattenPanels
                                onToggled: window.vm.MosaicFlattenPanels = checked
                            }
                            ColumnLayout {
                                objectName: "MosaicPanelGradient"
                                visible: window.vm.MosaicPanelGradVisible
                                spacing: 4
                                Layout.fillWidth: true
                                Layout.leftMargin: 18
                                Layout.bottomMargin: 2
                                TipCombo {
                                    objectName: "MosaicPanelGradMethod"
                                    minimumHeight: 26
                                    model: window.vm.GradientMethods
                                    currentIndex: window.vm.MosaicPanelGradMethodIndex
                                    onActivated: index => window.vm.MosaicPanelGradMethodIndex = index
                                    tip: "Orvella surface fit (built-in) or GraXpert AI / polynomial fit per panel before stitching"
                                }
                                SettingSlider { labelWidth: 84; valueWidth: 38; source: window.vm; entry: WorkflowSettingTable.row("MosaicPanelGradDegree") }
                                SettingSlider { labelWidth: 84; valueWidth: 38; source: window.vm; entry: WorkflowSettingTable.row("MosaicPanelGradSmoothing") }
                                TipCheck {
                                    text: "Follow local panel changes"
                                    tip: "Also removes localized per-panel sky domes or corner glow that a low-degree polynomial misses"
                                    visible: window.vm.MosaicPanelGradIsBuiltIn
                                    checked: window.vm.MosaicPanelGradLocal
                                    onToggled: window.vm.MosaicPanelGradLocal = checked
                                }
                                TipCheck {
                                    text: "Divide (vignetting / flat-field error)"
                                    tip: "Divides each panel by its fitted background surface (for radial optical vignetting or imperfect flats) instead of subtracting"
                                    checked: window.vm.MosaicPanelGradDivide
                                    onToggled: window.vm.MosaicPanelGradDivide = checked
                                }
                            }
                            TipCheck {
                                text: "Photometric linear fit & overlap equalization"
                                tip: "Measures sky background differences strictly where panels overlap, removing inter-night step edges without touching nebulosity"
                                checked: window.vm.MosaicEqualize
                                onToggled: window.vm.MosaicEqualize = checked
                            }
                            TipCheck {
                                text: "Star-free multi-band background blending"
                                tip: "Blends the star-free background envelope over a wider zone while keeping stars razor-sharp across seams"
                                checked: window.vm.MosaicMultiBand
                                onToggled: window.vm.MosaicMultiBand = checked
                            }
                            TipCheck {
                                text: "Match best frame count across panels (equalize SNR)"
                                tip: "Stacks the same number of sharpest good frames (the minimum across panels for that filter) so all panels have matching noise grain and star tightness"
                                checked: window.vm.MosaicEqualizeFrames
                                onToggled: window.vm.MosaicEqualizeFrames = checked
                            }
                            TipButton {
                                objectName: "FineTuneMosaic"
                                text: "Fine-tune panels in real time…"
                                classes: ["accent"]
                                visible: window.vm.CanFineTuneMosaicStep
                                focusPolicy: Qt.NoFocus
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                onPressed: window.controller.fineTuneMosaicStep()
                                tip: "Opens this stitched filter mosaic in the Mosaic Stitcher so you can click any panel and tweak its brightness or sky floor in real time"
                            }
                        }
                        // The step's state.
                        ColumnLayout {
                            spacing: 6
                            Layout.fillWidth: true
                            StyledText {
                                objectName: "NodeState"
                                text: window.vm.NodeStateText
                                font.pixelSize: 12
                                font.weight: 600
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            StyledText {
                                text: window.vm.NodeNote
                                visible: window.vm.HasNodeNote
                                classes: ["muted"]
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Rectangle {
                                visible: nodeThumb.hasImage
                                Layout.fillWidth: true
                                Layout.preferredHeight: nodeThumb.hasImage ? 180 : 0
                                radius: 6
                                clip: true
                                color: "transparent"
                                PictureItem {
                                    id: nodeThumb
                                    anchors.fill: parent
                                    image: window.vm.NodeThumbImage
                                }
                            }
                        }
                        StyledButton {
                            objectName: "RunSelected"
                            text: "Run up to this step"
                            enabled: window.vm.CanRunSelected
                            focusPolicy: Qt.NoFocus
                            onPressed: window.controller.runSelected()
                            Layout.alignment: Qt.AlignLeft
                            ToolTip.visible: hovered
                            ToolTip.text: "Runs the steps before it that have not run, then this one"
                        }
                        Item { Layout.preferredHeight: 12 }
                    }
                }
            }

            // Status and run buttons.
            Rectangle {
                Layout.row: 1
                Layout.column: 0
                Layout.columnSpan: 3
                Layout.fillWidth: true
                Layout.preferredHeight: bar.implicitHeight + 20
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
                            text: window.vm.Status
                            classes: window.vm.StatusIsError ? ["muted", "warn"] : ["muted"]
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        ProgressBar {
                            objectName: "RunProgress"
                            visible: window.vm.CanCancel
                            Layout.fillWidth: true
                            Layout.maximumWidth: 560
                            Layout.preferredHeight: 5
                            from: 0
                            to: 1
                            indeterminate: !window.vm.ProgressKnown
                            value: window.vm.Progress
                        }
                    }
                    RowLayout {
                        objectName: "RunButtons"
                        spacing: 10
                        StyledButton {
                            objectName: "Cancel"
                            text: "Cancel"
                            visible: window.vm.CanCancel
                            focusPolicy: Qt.NoFocus
                            onPressed: window.vm.Cancel()
                        }
                        StyledButton {
                            objectName: "StopHere"
                            text: "Stop here"
                            visible: window.vm.Paused
                            focusPolicy: Qt.NoFocus
                            onPressed: window.vm.StopHere()
                            ToolTip.visible: hovered
                            ToolTip.text: "Stop the run before this step; what ran is kept"
                        }
                        StyledButton {
                            objectName: "SkipStep"
                            text: "Skip this step"
                            visible: window.vm.CanSkipStep
                            focusPolicy: Qt.NoFocus
                            onPressed: window.vm.SkipStep()
                            ToolTip.visible: hovered
                            ToolTip.text: "Do not run this step: the picture goes on to the next step as it is"
                        }
                        StyledButton {
                            objectName: "Continue"
                            text: "Continue"
                            classes: ["accent"]
                            visible: window.vm.Paused
                            focusPolicy: Qt.NoFocus
                            Layout.minimumWidth: 110
                            onPressed: window.controller.continueRun()
                            ToolTip.visible: hovered
                            ToolTip.text: "Run this step with these settings and go on"
                        }
                        StyledButton {
                            objectName: "RunAll"
                            text: "Run all"
                            classes: ["accent"]
                            enabled: window.vm.Idle
                            focusPolicy: Qt.NoFocus
                            Layout.minimumWidth: 110
                            onPressed: window.controller.runAll()
                            ToolTip.visible: hovered
                            ToolTip.text: "Runs every step that has not run with its present settings, pausing before the steps set to pause"
                        }
                        DoneButton {
                            objectName: "OpenEditor"
                            text: "Open in the editor"
                            done: window.vm.ResultReady
                            enabled: window.vm.CanOpenEditor
                            focusPolicy: Qt.NoFocus
                            onPressed: window.controller.openEditor()
                            ToolTip.visible: hovered
                            ToolTip.text: "The result as a picture and a stars layer, to stretch and finish"
                        }
                        StyledButton {
                            objectName: "Close"
                            text: "Close"
                            enabled: window.vm.Idle
                            onPressed: window.close()
                        }
                    }
                }
            }
        }
    }
}
