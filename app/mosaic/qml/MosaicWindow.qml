pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit
import Orvella.Mosaic

// The Mosaic Stitcher: panel sources and the panel list on the left, the sky footprint or the
// stitched preview in the middle, the options and build actions on the right, the status below.
// The layout holds no logic: everything follows the view model, and clicks go to the controller.
StyledWindow {
    id: window

    required property MosaicViewModel vm
    property real uiScale: 1
    readonly property MosaicWindowController controller: controller

    objectName: "mosaicWindow"
    title: "Orvella · Mosaic Stitcher"
    // On a smaller screen the shell's window fit gives it the working area, frame included.
    width: 1520
    height: 900
    minimumWidth: 980
    minimumHeight: 620

    onClosing: close => close.accepted = controller.OnClosing()
    onVisibleChanged: {
        if (!window.visible)
            controller.OnClosed();
    }

    MosaicWindowController {
        id: controller
        vm: window.vm
        window: window
        uiScale: window.uiScale
        onCloseWanted: window.close()
        onSaveDialogWanted: {
            saveChoice.suggest(controller.SuggestedSaveName());
            saveDialog.open();
        }
        onRedrawLayout: layoutCanvas.update()
    }

    FileDialog {
        id: openDialog
        title: "Choose stacked FITS, XISF or TIFF panel files, or JPEG or PNG pictures, for the mosaic"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["FITS, XISF, TIFF, JPEG or PNG images (*.fits *.fit *.fts *.xisf *.tif *.tiff *.jpg *.jpeg *.png *.webp *.bmp)", "All (*.*)"]
        onAccepted: controller.OnAddPanels(openChoice.urls())
    }
    FileChoice {
        id: openChoice
        dialog: openDialog
    }
    FileDialog {
        id: saveDialog
        objectName: "SaveDialog"
        title: "Save stitched mosaic"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "fits"
        nameFilters: ["32-bit Linear FITS (with WCS) (*.fits *.fit)", "32-bit linear TIFF (*.tif *.tiff)", "16-bit TIFF (auto-stretched) (*.tif *.tiff)", "JPEG picture (auto-stretched) (*.jpg *.jpeg)", "JPEG XL picture (16-bit) (*.jxl)"]
    }
    FileChoice {
        id: saveChoice
        dialog: saveDialog
        onChosen: controller.OnSaveChosen(saveChoice.url(), saveChoice.filter())
    }

    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real factor: window.uiScale > 0 ? window.uiScale : 1
        width: window.width / scaler.factor
        height: window.height / scaler.factor
        transform: Scale {
            xScale: scaler.factor
            yScale: scaler.factor
        }
        focus: true
        Keys.onPressed: event => {
            event.accepted = controller.OnKeyDown(event.key, filterBox.activeFocus);
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                // Left pane: sources, the inline target picker and the panel list.
                Rectangle {
                    objectName: "LeftPane"
                    Layout.preferredWidth: 360
                    Layout.minimumWidth: 360
                    Layout.maximumWidth: 360
                    Layout.fillHeight: true
                    color: Theme.colour("C_0E131B")
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Theme.colour("C_1B212B")
                    }

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.topMargin: 14
                        anchors.rightMargin: 14
                        anchors.bottomMargin: 12
                        spacing: 0

                        ColumnLayout {
                            Layout.bottomMargin: 10
                            spacing: 2
                            StyledText { classes: ["label"]; text: "MOSAIC PANELS" }
                            StyledText { objectName: "PanelsHint"; classes: ["muted"]; font.pointSize: 11.5 * 0.75; text: "Pick targets from your list or add FITS/XISF files" }
                        }
                        Flow {
                            objectName: "SourceButtons"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            // Each button keeps 6 free on its right and below it, the last ones too.
                            spacing: 6
                            rightPadding: 6
                            bottomPadding: 6
                            StyledToggleButton {
                                objectName: "SelectTargetsButton"
                                classes: ["accent", "apply"]
                                text: "Select targets…"
                                checked: window.vm.TargetPickerOpen
                                onToggled: window.vm.TargetPickerOpen = checked
                                enabled: window.vm.Idle
                                ToolTip.visible: hovered
                                ToolTip.text: "Pick targets, color combinations, or stacks directly from your scanned session list (automatically stacks any unstacked target)"
                            }
                            ApplyButton {
                                objectName: "AddFilesButton"
                                classes: ["apply"]
                                text: "Add files…"
                                enabled: window.vm.Idle
                                onClicked: openDialog.open()
                                ToolTip.visible: hovered
                                ToolTip.text: "Pick stacked FITS or XISF panel files from disk"
                            }
                            ApplyButton {
                                objectName: "ClearButton"
                                classes: ["apply"]
                                text: "Clear"
                                enabled: window.vm.Idle
                                visible: window.vm.HasPanels
                                onClicked: window.vm.ClearPanels()
                            }
                        }
                        // The target picker opens in place and takes its room from the list below.
                        Rectangle {
                            objectName: "TargetPicker"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 10
                            visible: window.vm.TargetPickerOpen
                            implicitHeight: picker.implicitHeight + 20
                            color: Theme.colour("C_11151D")
                            border.color: Theme.colour("C_1B212B")
                            radius: 8
                            ColumnLayout {
                                id: picker
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                anchors.topMargin: 10
                                anchors.bottomMargin: 10
                                spacing: 6
                                RowLayout {
                                    spacing: 8
                                    StyledText { Layout.fillWidth: true; classes: ["label"]; text: "TARGETS & STACKS IN LIST" }
                                    StyledButton { classes: ["link"]; font.pixelSize: 11; text: "Select all"; visible: window.vm.HasTargetChoices; onClicked: window.vm.SelectAllVisibleTargets() }
                                    StyledButton { classes: ["link"]; font.pixelSize: 11; text: "Refresh"; onClicked: window.vm.RefreshTargetChoices() }
                                }
                                StyledTextBox {
                                    id: filterBox
                                    objectName: "TargetFilter"
                                    Layout.fillWidth: true
                                    Layout.minimumHeight: 26
                                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                                    placeholderText: "Filter targets or filters…"
                                    visible: window.vm.HasTargetChoices
                                    text: window.vm.TargetSearchText
                                    onTextEdited: window.vm.TargetSearchText = filterBox.text
                                }
                                StyledText {
                                    Layout.fillWidth: true
                                    classes: ["muted"]
                                    font.pixelSize: 11
                                    wrapMode: Text.Wrap
                                    visible: !window.vm.HasTargetChoices
                                    text: "No scanned targets or recent stacks found yet. Scan a folder of frames in the main window or use 'Add files…'."
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.min(260, targetList.contentHeight + 8)
                                    visible: window.vm.HasTargetChoices
                                    color: Theme.colour("C_0A0D13")
                                    border.color: Theme.colour("C_222A36")
                                    radius: 6
                                    ListView {
                                        id: targetList
                                        anchors.fill: parent
                                        anchors.margins: 3
                                        clip: true
                                        model: window.vm.FilteredTargetChoices
                                        ScrollBar.vertical: ScrollBar {}
                                        delegate: TargetPickerRow {
                                            required property MosaicTargetPickerItem item
                                            width: targetList.width
                                            entry: item
                                        }
                                    }
                                }
                                // Wraps inside the column: at its one-line width it would widen the
                                // picker past the pane and cut the list's badges and "Refresh".
                                SmallCheckBox {
                                    objectName: "EqualizeFrameCounts"
                                    Layout.fillWidth: true
                                    wraps: true
                                    text: "Match best frame count across panels (equalize SNR)"
                                    visible: window.vm.HasTargetChoices
                                    checked: window.vm.EqualizePanelFrameCounts
                                    onToggled: window.vm.EqualizePanelFrameCounts = checked
                                    ToolTip.visible: hovered
                                    ToolTip.text: "When stacking panels for the mosaic, picks the same number of sharpest good frames (the minimum across panels per filter) so all panels have matching SNR and sky noise grain"
                                }
                                ApplyButton {
                                    objectName: "AddSelectedTargetsButton"
                                    Layout.fillWidth: true
                                    classes: ["accent", "apply"]
                                    text: window.vm.AddSelectedTargetsText
                                    enabled: window.vm.CanAddSelectedTargets
                                    visible: window.vm.HasTargetChoices
                                    onClicked: window.vm.AddSelectedTargets()
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Stacks any unstacked target automatically and adds the selected targets as mosaic panels"
                                }
                            }
                        }
                        // The panel list.
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            color: Theme.colour("C_0A0D13")
                            border.color: Theme.colour("C_222A36")
                            radius: 6
                            ListView {
                                id: panelList
                                objectName: "PanelList"
                                anchors.fill: parent
                                anchors.margins: 4
                                clip: true
                                model: window.vm.Panels
                                currentIndex: window.vm.SelectedPanelIndex
                                ScrollBar.vertical: ScrollBar {}
                                delegate: PanelRow {
                                    required property MosaicPanelItem item
                                    width: panelList.width
                                    entry: item
                                    onClicked: window.vm.SelectedPanel = item
                                    onRemoveClicked: controller.OnRemovePanel(item)
                                }
                            }
                        }
                    }
                }

                // Centre pane: the sky footprint or the stitched preview, and the busy card.
                ColumnLayout {
                    // Only the centre pane grows and shrinks with the window.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.fillHeight: true
                    Layout.leftMargin: 14
                    Layout.topMargin: 12
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 10
                    spacing: 0

                    // The zoom bar moves under the title when the pane is too narrow for its buttons
                    // beside the view switch (the window's narrowest width leaves the pane ~250 px).
                    GridLayout {
                        id: centreHeader
                        objectName: "CentreHeader"
                        // The hint shortens as needed; the title with its summary line, the buttons
                        // and the switch keep their width.
                        readonly property bool narrow: width < titleColumn.implicitWidth + zoomBar.implicitWidth - zoomHint.implicitWidth +
                                                               viewSwitch.implicitWidth + 2 * columnSpacing + 12
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.bottomMargin: 8
                        columns: 3
                        rowSpacing: 6
                        columnSpacing: 6
                        ColumnLayout {
                            id: titleColumn
                            Layout.row: 0
                            Layout.column: 0
                            Layout.fillWidth: true
                            // Beside the zoom bar the hint gives way, not the title.
                            Layout.minimumWidth: centreHeader.narrow ? 0 : implicitWidth
                            spacing: 1
                            StyledText { Layout.fillWidth: true; Layout.minimumWidth: 0; elide: Text.ElideRight; text: "Mosaic Sky Layout & Preview"; font.weight: 600; font.pixelSize: 14 }
                            StyledText { objectName: "LayoutSummary"; Layout.fillWidth: true; Layout.minimumWidth: 0; elide: Text.ElideRight; classes: ["muted"]; font.pixelSize: 12; text: window.vm.LayoutSummary }
                        }
                        RowLayout {
                            id: zoomBar
                            objectName: "ZoomBar"
                            Layout.row: centreHeader.narrow ? 1 : 0
                            Layout.column: centreHeader.narrow ? 0 : 1
                            Layout.columnSpan: centreHeader.narrow ? 3 : 1
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            Layout.rightMargin: centreHeader.narrow ? 0 : 12
                            Layout.minimumWidth: 0
                            spacing: 6
                            visible: window.vm.ShowPreviewView
                            StyledText { id: zoomHint; classes: ["muted"]; font.pixelSize: 11; Layout.rightMargin: 6; Layout.fillWidth: true; Layout.minimumWidth: 0; Layout.maximumWidth: implicitWidth; elide: Text.ElideRight; text: "Wheel zooms · drag moves · double-click: whole / full size" }
                            StyledButton {
                                objectName: "OutlineButton"
                                checkable: true
                                font.pixelSize: 11
                                leftPadding: 9
                                topPadding: 2
                                rightPadding: 9
                                bottomPadding: 2
                                text: "Outline"
                                checked: window.vm.ShowPanelOutline
                                onToggled: window.vm.ShowPanelOutline = checked
                                enabled: window.vm.HasSelectedPanel
                                ToolTip.visible: hovered
                                ToolTip.text: "Draw the selected panel's outline over the mosaic (clicking the panel again, or Esc, hides it; the panel stays selected)"
                            }
                            StyledButton { objectName: "FitButton"; text: "Fit"; font.pixelSize: 11; leftPadding: 9; topPadding: 2; rightPadding: 9; bottomPadding: 2; onClicked: { previewCanvas.fitted = true; previewCanvas.ApplyFit(); } ToolTip.visible: hovered; ToolTip.text: "The whole mosaic" }
                            StyledButton { objectName: "ActualSizeButton"; text: "1:1"; font.pixelSize: 11; leftPadding: 9; topPadding: 2; rightPadding: 9; bottomPadding: 2; onClicked: previewCanvas.ZoomActual(1.0); ToolTip.visible: hovered; ToolTip.text: "One mosaic pixel to one screen pixel" }
                            StyledButton { objectName: "DoubleSizeButton"; text: "200%"; font.pixelSize: 11; leftPadding: 9; topPadding: 2; rightPadding: 9; bottomPadding: 2; onClicked: previewCanvas.ZoomActual(2.0); ToolTip.visible: hovered; ToolTip.text: "One mosaic pixel to two screen pixels" }
                        }
                        StyledBorder {
                            id: viewSwitch
                            objectName: "ViewSwitch"
                            Layout.row: 0
                            Layout.column: centreHeader.narrow ? 1 : 2
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            classes: ["segment"]
                            leftPadding: viewSwitch.look.borderThickness.x + 1
                            topPadding: viewSwitch.look.borderThickness.y + 1
                            rightPadding: viewSwitch.look.borderThickness.z + 1
                            bottomPadding: viewSwitch.look.borderThickness.w + 1
                            visible: window.vm.HasResult
                            Row {
                                StyledToggleButton {
                                    objectName: "ViewLayoutButton"
                                    classes: ["seg"]
                                    leftPadding: 10
                                    topPadding: 3
                                    rightPadding: 10
                                    bottomPadding: 3
                                    text: "Sky Footprint"
                                    checked: window.vm.ViewingLayout
                                    onClicked: {
                                        window.vm.ViewingLayout = true;
                                        checked = Qt.binding(() => window.vm.ViewingLayout);
                                    }
                                }
                                StyledToggleButton {
                                    objectName: "ViewPreviewButton"
                                    classes: ["seg"]
                                    leftPadding: 10
                                    topPadding: 3
                                    rightPadding: 10
                                    bottomPadding: 3
                                    text: "Stitched Mosaic"
                                    checked: !window.vm.ViewingLayout
                                    onClicked: {
                                        window.vm.ViewingLayout = false;
                                        checked = Qt.binding(() => !window.vm.ViewingLayout);
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "CanvasFrame"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.fillHeight: true
                        color: Theme.colour("C_07090D")
                        radius: 10
                        clip: true

                        MosaicLayoutCanvas {
                            id: layoutCanvas
                            objectName: "LayoutCanvas"
                            anchors.fill: parent
                            visible: window.vm.ShowLayoutView
                            layout: window.vm.Layout
                            selectedPanelIndex: window.vm.OutlinedPanelIndex
                            onPanelClicked: index => window.vm.PanelClicked(index)
                        }
                        EditCanvas {
                            id: previewCanvas
                            objectName: "PreviewCanvas"
                            anchors.fill: parent
                            visible: window.vm.ShowPreviewView
                            preview: window.vm.PreviewBitmap
                            crop: window.vm.PreviewCrop
                            cropRect: window.vm.PreviewCropRect
                            imageWidth: window.vm.PreviewWidth
                            imageHeight: window.vm.PreviewHeight
                            highlightPolygon: window.vm.PanelOutline
                            highlightLabel: window.vm.PanelOutlineLabel
                            onImageClicked: point => window.vm.SelectPanelAtImagePoint(point.x, point.y)
                            onViewChanged: {
                                const r = previewCanvas.visibleImageRect;
                                window.vm.PreviewViewChanged(r.x, r.y, r.width, r.height, previewCanvas.scale);
                            }
                        }
                        Rectangle {
                            objectName: "BusyCard"
                            visible: window.vm.Busy
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 18
                            width: Math.max(360, Math.min(560, parent.width - 40))
                            height: busyColumn.implicitHeight + 24
                            color: Theme.colour("C_11151D")
                            border.color: Theme.colour("C_222A36")
                            radius: 10
                            ColumnLayout {
                                id: busyColumn
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                anchors.topMargin: 12
                                anchors.bottomMargin: 12
                                spacing: 8
                                StyledText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: window.vm.Status }
                                ProgressBar {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 6
                                    from: 0
                                    to: 1
                                    value: window.vm.Progress
                                    indeterminate: !window.vm.ProgressKnown
                                }
                                StyledButton {
                                    objectName: "CancelButton"
                                    Layout.alignment: Qt.AlignRight
                                    font.pixelSize: 11
                                    leftPadding: 10
                                    topPadding: 2
                                    rightPadding: 10
                                    bottomPadding: 2
                                    text: "Cancel"
                                    onClicked: controller.OnCancel()
                                }
                            }
                        }
                    }
                }

                MosaicOptionsPane {
                    objectName: "OptionsPane"
                    Layout.preferredWidth: 350
                    Layout.minimumWidth: 350
                    Layout.maximumWidth: 350
                    Layout.fillHeight: true
                    vm: window.vm
                    controller: controller
                }
            }

            // Status bar.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: statusRow.implicitHeight + 16
                color: Theme.colour("C_0E131B")
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.colour("C_1B212B")
                }
                RowLayout {
                    id: statusRow
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    spacing: 8
                    StyledText {
                        objectName: "StatusText"
                        Layout.fillWidth: true
                        classes: ["muted"]
                        elide: Text.ElideRight
                        text: window.vm.Status
                        // At night the error red maps to a dark red: an error then stands out by
                        // the brightest text and its weight instead.
                        color: window.vm.StatusIsError ? (Theme.night ? Theme.textPrimary : Theme.bad) : Theme.textMuted
                        font.weight: window.vm.StatusIsError ? Font.DemiBold : Font.Normal
                    }
                    StyledButton {
                        objectName: "ApplyToWorkflowButton"
                        classes: ["accent"]
                        text: "Apply to workflow & close"
                        leftPadding: 14
                        topPadding: 3
                        rightPadding: 14
                        bottomPadding: 3
                        visible: window.vm.IsWorkflowReviewMode
                        enabled: window.vm.Idle
                        focusPolicy: Qt.NoFocus
                        onClicked: controller.OnApplyToWorkflow()
                        ToolTip.visible: hovered
                        ToolTip.text: "Applies your per-panel adjustments to this workflow step's stitched mosaic and returns to the workflow. Closing the window does the same."
                    }
                    StyledButton {
                        objectName: "CloseButton"
                        text: "Close"
                        leftPadding: 14
                        topPadding: 3
                        rightPadding: 14
                        bottomPadding: 3
                        focusPolicy: Qt.NoFocus
                        onClicked: window.close()
                    }
                }
            }
        }
    }
}
