pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit
import Orvella.Workflows

// The workflow window: the recipes suggested for a target, the chosen recipe's steps, the review
// while a run waits at a step, the selected step's settings and the run bar. Closing it ends a
// run that is going and lets the working folder go.
StyledWindow {
    id: window

    required property WorkflowViewModel vm
    // The handlers behind the buttons and the pickers they ask.
    required property WorkflowWindowController controller
    required property WorkflowFileDialogs dialogs

    width: 1320
    height: 840
    visible: true
    title: "Workflows · " + window.vm.Title

    onClosing: {
        window.vm.dispose();
        window.destroy();
    }

    // The settings file's picker, for saving and loading alike.
    FileDialog {
        id: fileDialog
        objectName: "SettingsFileDialog"
        nameFilters: ["Orvella workflow settings (*.ovflow)"]
        defaultSuffix: "ovflow"
        onAccepted: window.dialogs.answer(fileDialog.selectedFiles)
        onRejected: window.dialogs.answer([])
    }
    function askFile(title: string, suggestedName: string, save: bool) {
        fileDialog.title = title;
        fileDialog.fileMode = save ? FileDialog.SaveFile : FileDialog.OpenFile;
        fileDialog.currentFile = save ? "file:///" + suggestedName : "";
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
    Component.onCompleted: {
        window.controller.FitReviewRequested.connect(window.fitReview);
        window.controller.ZoomActualRequested.connect(window.zoomReviewActual);
        window.dialogs.Asked.connect(window.askFile);
        window.controller.SelectedItemShown.connect(window.showSelectedItem);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Recipes.
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 260
                color: Theme.panelBg
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    StyledText {
                        text: "RECIPES FOR " + window.vm.Title.toUpperCase()
                        classes: ["label"]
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
                            MouseArea {
                                anchors.fill: parent
                                enabled: window.vm.Idle
                                onClicked: window.vm.Select(flowCard.modelData)
                            }
                        }
                    }
                }
            }

            // Steps, or the review while paused.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: steps
                    objectName: "Steps"
                    anchors.fill: parent
                    anchors.margins: 14
                    visible: !window.vm.ShowReviewPane
                    clip: true
                    spacing: 6
                    model: window.vm.StepRows
                    delegate: Rectangle {
                        id: stepCard
                        required property var modelData
                        width: steps.width
                        height: 44
                        radius: 8
                        opacity: stepCard.modelData.Optional && !stepCard.modelData.Enabled ? 0.5 : 1
                        color: stepCard.modelData.Selected ? Theme.colour("C_1E2A3C") : Theme.colour("C_141A23")
                        border.color: stepCard.modelData.Running ? Theme.warn : Theme.colour("C_222A36")
                        MouseArea {
                            anchors.fill: parent
                            onClicked: window.vm.SelectedNodeId = stepCard.modelData.Id
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 10
                            Rectangle {
                                width: 8
                                height: 8
                                radius: 4
                                color: stepCard.modelData.StateColour
                            }
                            StyledText {
                                text: stepCard.modelData.Title
                                font.weight: 600
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            StyledText {
                                text: stepCard.modelData.State
                                color: stepCard.modelData.StateColour
                            }
                            StyledCheckBox {
                                visible: stepCard.modelData.Optional
                                enabled: window.vm.Idle
                                text: "Use"
                                checked: stepCard.modelData.Enabled
                                onClicked: window.vm.Toggle(stepCard.modelData.Id)
                            }
                        }
                    }
                }

                Rectangle {
                    id: reviewPane
                    objectName: "ReviewPane"
                    anchors.fill: parent
                    anchors.margins: 14
                    visible: window.vm.ShowReviewPane
                    radius: 10
                    color: Theme.colour("C_0A0D13")
                    clip: true
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        StyledText {
                            text: window.vm.ReviewHeaderText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        EditCanvas {
                            id: reviewCanvas
                            objectName: "ReviewCanvas"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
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
                            StyledText {
                                objectName: "UpdatingBadge"
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 8
                                visible: window.vm.ReviewUpdating
                                text: "Updating…"
                                classes: ["muted"]
                            }
                            StyledText {
                                anchors.top: parent.top
                                anchors.left: parent.left
                                anchors.margins: 8
                                visible: !window.vm.IsCrop && (window.vm.ReviewIsBefore || window.vm.ReviewIsAfter)
                                text: window.vm.ReviewIsBefore ? "BEFORE" : "AFTER"
                                classes: ["label"]
                            }
                            ColumnLayout {
                                anchors.centerIn: parent
                                visible: window.vm.ReviewBusy
                                StyledText { text: "Making the preview…" }
                                ProgressBar {
                                    from: 0
                                    to: 1
                                    value: window.vm.Progress
                                    indeterminate: !window.vm.ProgressKnown
                                }
                            }
                        }
                        RowLayout {
                            spacing: 8
                            StyledButton {
                                objectName: "ShowBefore"
                                text: "Show before"
                                visible: !window.vm.IsCrop
                                checkable: true
                                checked: window.vm.ShowBefore
                                onClicked: window.vm.ShowBefore = checked
                            }
                            StyledButton {
                                text: "Update preview"
                                visible: !window.vm.ReviewLive
                                onClicked: window.controller.updatePreview()
                            }
                            StyledText {
                                text: "Settings changed: update the preview"
                                visible: window.vm.ReviewStale
                                classes: ["warn"]
                            }
                            StyledText {
                                text: window.vm.ReviewNote
                                classes: ["muted"]
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            // The selected step's settings.
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 360
                color: Theme.panelBg
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    ColumnLayout {
                        width: 336
                        spacing: 8
                        StyledText {
                            objectName: "NodeTitle"
                            text: window.vm.NodeTitle
                            font.pixelSize: 16
                            font.weight: 600
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        StyledText {
                            text: window.vm.NodeKindText
                            classes: ["muted"]
                        }
                        StyledText {
                            text: window.vm.NodeWhy
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        StyledText {
                            text: window.vm.NodeNote
                            visible: window.vm.HasNodeNote
                            classes: ["warn"]
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        PictureItem {
                            Layout.preferredWidth: 160
                            Layout.preferredHeight: 110
                            visible: hasImage
                            image: window.vm.NodeThumbImage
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
                        }
                        StyledCheckBox {
                            text: "Pause here to fine-tune panels"
                            visible: window.vm.NodeCanPauseAfter
                            checked: window.vm.NodePauseAfter
                            onClicked: window.vm.NodePauseAfter = checked
                        }

                        // Crop.
                        ColumnLayout {
                            objectName: "CropPanel"
                            visible: window.vm.IsCrop
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            RowLayout {
                                Layout.fillWidth: true
                                StyledText { text: "Aspect ratio"; classes: ["muted"]; Layout.preferredWidth: 120 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.CropAspectNames
                                    currentIndex: window.vm.CropAspectIndex
                                    onActivated: index => window.vm.CropAspectIndex = index
                                }
                            }
                            SettingSlider {
                                model: window.vm; property: "CropRotation"; label: "Rotation"
                                from: -180; to: 180; step: 0.1; format: "{0:+0.0;-0.0;0.0}°"
                            }
                            RowLayout {
                                StyledText { text: "Quick turn"; classes: ["muted"] }
                                StyledButton { text: "↺ 90°"; onClicked: window.vm.RotateCropBy90(-90) }
                                StyledButton { text: "↻ 90°"; onClicked: window.vm.RotateCropBy90(90) }
                                StyledButton { text: "180°"; onClicked: window.vm.RotateCrop180() }
                                StyledButton {
                                    objectName: "CropZero"
                                    text: "0°"
                                    enabled: window.vm.HasCropRotation
                                    onClicked: window.vm.CropRotation = 0
                                }
                            }
                            StyledText {
                                objectName: "CropSummary"
                                text: window.vm.CropSummary
                                classes: ["muted"]
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            StyledButton {
                                objectName: "SetCropOnPicture"
                                text: "Set crop on picture…"
                                visible: window.vm.Idle
                                onClicked: window.controller.adjustCropStep()
                            }
                        }
                        // Colour input.
                        ColumnLayout {
                            objectName: "ColourInputPanel"
                            visible: window.vm.IsColourInput
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            StyledCheckBox {
                                text: "Match red, green and blue in depth (equalize SNR)"
                                checked: window.vm.ColourMatchRgbSnr
                                onToggled: window.vm.ColourMatchRgbSnr = checked
                            }
                        }
                        // Colour calibration.
                        ColumnLayout {
                            objectName: "ColorCalibrationPanel"
                            visible: window.vm.IsColorCalibration
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            ComboBox {
                                Layout.fillWidth: true
                                model: window.vm.ColorCalibrationModes
                                currentIndex: window.vm.SpccModeIndex
                                onActivated: index => window.vm.SpccModeIndex = index
                            }
                            RowLayout {
                                objectName: "SpccSensorRow"
                                visible: window.vm.SpccIsCatalogMode
                                Layout.fillWidth: true
                                StyledText { text: "Sensor QE"; classes: ["muted"]; Layout.preferredWidth: 80 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.SpccSensors
                                    currentIndex: window.vm.SpccSensorIndex
                                    onActivated: index => window.vm.SpccSensorIndex = index
                                }
                            }
                            RowLayout {
                                objectName: "SpccFilterRow"
                                visible: window.vm.SpccIsCatalogMode
                                Layout.fillWidth: true
                                StyledText { text: "Filters"; classes: ["muted"]; Layout.preferredWidth: 80 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.SpccFilterProfiles
                                    currentIndex: window.vm.SpccFilterIndex
                                    onActivated: index => window.vm.SpccFilterIndex = index
                                }
                            }
                            RowLayout {
                                objectName: "SpccWhiteRow"
                                Layout.fillWidth: true
                                StyledText { text: "White ref"; classes: ["muted"]; Layout.preferredWidth: 80 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.SpccWhiteReferences
                                    currentIndex: window.vm.SpccWhiteReferenceIndex
                                    onActivated: index => window.vm.SpccWhiteReferenceIndex = index
                                }
                            }
                            StyledCheckBox {
                                text: "Neutralize sky background"
                                checked: window.vm.SpccNeutralizeBackground
                                onToggled: window.vm.SpccNeutralizeBackground = checked
                            }
                        }
                        // Star removal.
                        ColumnLayout {
                            objectName: "StarRemovalPanel"
                            visible: window.vm.IsStarRemoval
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            StyledCheckBox {
                                text: "Unscreen the stars"
                                enabled: window.vm.CanUnscreen
                                checked: window.vm.StarUnscreen
                                onToggled: window.vm.StarUnscreen = checked
                            }
                        }
                        // Sharpening.
                        ColumnLayout {
                            objectName: "BlurPanel"
                            visible: window.vm.IsBlur
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            StyledCheckBox {
                                objectName: "BlurCorrectOnly"
                                text: "Correct only, no sharpening"
                                checked: window.vm.BlurCorrectOnly
                                onToggled: window.vm.BlurCorrectOnly = checked
                            }
                            ColumnLayout {
                                objectName: "BlurStrengths"
                                visible: !window.vm.BlurCorrectOnly
                                Layout.fillWidth: true
                                SettingSlider { model: window.vm; property: "BlurStars"; label: "Stars"; to: 0.7; format: "{0:0.00}" }
                                SettingSlider { model: window.vm; property: "BlurNonstellar"; label: "Nebulosity"; format: "{0:0.00}" }
                                SettingSlider {
                                    model: window.vm; property: "BlurHalos"; label: "Star halos"
                                    from: -0.5; to: 0.5; format: "{0:+0.00;-0.00;0}"
                                }
                                StyledCheckBox {
                                    objectName: "BlurAuto"
                                    text: "Find the blur from the stars"
                                    checked: window.vm.BlurAuto
                                    onToggled: window.vm.BlurAuto = checked
                                }
                                SettingSlider {
                                    objectName: "BlurPsfRow"
                                    model: window.vm; property: "BlurPsf"; label: "Blur size (px)"
                                    to: 8; step: 0.1; format: "{0:0.0}"
                                    visible: window.vm.ManualPsf
                                }
                            }
                        }
                        // Gradient removal.
                        ColumnLayout {
                            objectName: "GradientPanel"
                            visible: window.vm.IsGradient
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            ComboBox {
                                Layout.fillWidth: true
                                model: window.vm.GradientMethods
                                currentIndex: window.vm.GradientMethodIndex
                                onActivated: index => window.vm.GradientMethodIndex = index
                            }
                            SettingSlider {
                                objectName: "GradientSmoothingRow"
                                model: window.vm; property: "GradientSmoothing"; label: "Smoothing"; format: "{0:0.00}"
                                visible: window.vm.GradientIsAi
                            }
                            SettingSlider {
                                objectName: "GradientDegreeRow"
                                model: window.vm; property: "GradientDegree"; label: "Complexity"
                                from: 1; to: window.vm.GradientDegreeMax; step: 1; snap: true; format: "{0:0}"
                                visible: window.vm.GradientShowDegree
                            }
                            StyledCheckBox {
                                objectName: "GradientLocal"
                                text: "Follow local changes"
                                visible: window.vm.GradientIsBuiltIn
                                checked: window.vm.GradientLocal
                                onToggled: window.vm.GradientLocal = checked
                            }
                            SettingSlider {
                                objectName: "GradientSmoothnessRow"
                                model: window.vm; property: "GradientSmoothness"; label: "Smoothness"
                                to: 5; step: 0.1; format: "{0:0.0}"
                                visible: window.vm.GradientIsGraXpertFit
                            }
                            StyledCheckBox {
                                text: "Divide instead of subtract"
                                checked: window.vm.GradientDivide
                                onToggled: window.vm.GradientDivide = checked
                            }
                            StyledCheckBox {
                                text: "Auto-skip when filled with nebulosity / dust"
                                checked: window.vm.GradientAutoSkip
                                onToggled: window.vm.GradientAutoSkip = checked
                            }
                        }
                        // Noise reduction.
                        ColumnLayout {
                            objectName: "DenoisePanel"
                            visible: window.vm.IsDenoise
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
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            SettingSlider { model: window.vm; property: "BlendRed"; label: "Into the red"; to: 1.5; format: "{0:0.00}" }
                            SettingSlider { model: window.vm; property: "BlendLuminance"; label: "Into the light"; format: "{0:0.00}" }
                            SettingSlider {
                                model: window.vm; property: "BlendOiii"; label: "Into OIII"; to: 1.5; format: "{0:0.00}"
                                visible: window.vm.BlendHasOiii
                            }
                            SettingSlider { model: window.vm; property: "BlendSmoothing"; label: "Smooth Ha"; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "BlendThreshold"; label: "Noise cut"; to: 4; format: "{0:0.0}" }
                            SettingSlider {
                                model: window.vm; property: "BlendContinuum"; label: "Continuum"
                                from: 0.4; to: 1.8; format: "{0:0.00}"
                            }
                            SettingSlider { model: window.vm; property: "BlendBalmer"; label: "H-beta tint"; to: 0.35; format: "{0:P0}" }
                        }
                        // Narrowband smoothing.
                        ColumnLayout {
                            objectName: "NarrowbandSmoothPanel"
                            visible: window.vm.IsNarrowbandSmooth
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            SettingSlider { model: window.vm; property: "GainHa"; label: "Ha gain"; to: 6; format: "{0:0.00}" }
                            SettingSlider { model: window.vm; property: "GainOiii"; label: "OIII gain"; to: 6; format: "{0:0.00}" }
                            SettingSlider {
                                model: window.vm; property: "GainSii"; label: "SII gain"; to: 6; format: "{0:0.00}"
                                visible: window.vm.IsShoSmooth
                            }
                            SettingSlider { model: window.vm; property: "ChromaSmooth"; label: "Colour noise"; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "SmoothOiii"; label: "Smooth OIII"; format: "{0:P0}" }
                            SettingSlider {
                                model: window.vm; property: "SmoothSii"; label: "Smooth SII"; format: "{0:P0}"
                                visible: window.vm.IsShoSmooth
                            }
                            SettingSlider { model: window.vm; property: "SmoothHa"; label: "Smooth Ha"; format: "{0:P0}" }
                        }
                        // Star stretch.
                        ColumnLayout {
                            objectName: "StarStretchPanel"
                            visible: window.vm.IsStarStretch
                            Layout.fillWidth: true
                            StyledText { text: "SETTINGS"; classes: ["label"] }
                            SettingSlider {
                                model: window.vm; property: "StarBrightness"; label: "Brightness"
                                from: 0.01; to: 0.6; format: "{0:0.00}"
                            }
                            SettingSlider { model: window.vm; property: "StarSaturation"; label: "Saturation"; to: 2.5; format: "{0:0.00}" }
                            SettingSlider { model: window.vm; property: "StarCoreSoftness"; label: "Core softness"; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "StarTightness"; label: "Tightness"; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "StarColorKeep"; label: "Color grip"; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "StarStrength"; label: "Strength"; to: 1.5; format: "{0:P0}" }
                            SettingSlider { model: window.vm; property: "StarHaloMagenta"; label: "Magenta halos"; format: "{0:P0}" }
                        }
                        // Mosaic stitching.
                        ColumnLayout {
                            objectName: "MosaicPanel"
                            visible: window.vm.IsMosaicStitch
                            Layout.fillWidth: true
                            StyledText { text: "MOSAIC STITCH SETTINGS"; classes: ["label"] }
                            ComboBox {
                                Layout.fillWidth: true
                                model: window.vm.MosaicProjections
                                currentIndex: window.vm.MosaicProjectionIndex
                                onActivated: index => window.vm.MosaicProjectionIndex = index
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                StyledText { text: "Output scale"; classes: ["muted"]; Layout.preferredWidth: 120 }
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.MosaicScales
                                    currentIndex: window.vm.MosaicScaleIndex
                                    onActivated: index => window.vm.MosaicScaleIndex = index
                                }
                            }
                            SettingSlider {
                                model: window.vm; property: "MosaicEdgeCrop"; label: "Edge crop"
                                from: 0; to: 15; step: 0.5; snap: true; format: "{0:0.0}%"
                            }
                            SettingSlider {
                                model: window.vm; property: "MosaicFeather"; label: "Feather zone"
                                from: 5; to: 40; step: 1; format: "{0:0}%"
                            }
                            StyledCheckBox {
                                objectName: "MosaicFlattenPanels"
                                text: "Remove sky gradient on each panel before stitching"
                                checked: window.vm.MosaicFlattenPanels
                                onToggled: window.vm.MosaicFlattenPanels = checked
                            }
                            ColumnLayout {
                                objectName: "MosaicPanelGradient"
                                visible: window.vm.MosaicPanelGradVisible
                                Layout.fillWidth: true
                                ComboBox {
                                    Layout.fillWidth: true
                                    model: window.vm.GradientMethods
                                    currentIndex: window.vm.MosaicPanelGradMethodIndex
                                    onActivated: index => window.vm.MosaicPanelGradMethodIndex = index
                                }
                                SettingSlider {
                                    model: window.vm; property: "MosaicPanelGradDegree"; label: "Complexity"
                                    from: 1; to: window.vm.MosaicPanelGradDegreeMax; step: 1; snap: true; format: "{0:0}"
                                    visible: window.vm.MosaicPanelGradShowDegree
                                }
                                SettingSlider {
                                    model: window.vm; property: "MosaicPanelGradSmoothing"; label: "Smoothing"; format: "{0:0.00}"
                                    visible: window.vm.MosaicPanelGradIsAi
                                }
                                StyledCheckBox {
                                    text: "Follow local panel changes"
                                    visible: window.vm.MosaicPanelGradIsBuiltIn
                                    checked: window.vm.MosaicPanelGradLocal
                                    onToggled: window.vm.MosaicPanelGradLocal = checked
                                }
                                StyledCheckBox {
                                    text: "Divide (vignetting / flat-field error)"
                                    checked: window.vm.MosaicPanelGradDivide
                                    onToggled: window.vm.MosaicPanelGradDivide = checked
                                }
                            }
                            StyledCheckBox {
                                text: "Photometric linear fit & overlap equalization"
                                checked: window.vm.MosaicEqualize
                                onToggled: window.vm.MosaicEqualize = checked
                            }
                            StyledCheckBox {
                                text: "Star-free multi-band background blending"
                                checked: window.vm.MosaicMultiBand
                                onToggled: window.vm.MosaicMultiBand = checked
                            }
                            StyledCheckBox {
                                text: "Match best frame count across panels (equalize SNR)"
                                checked: window.vm.MosaicEqualizeFrames
                                onToggled: window.vm.MosaicEqualizeFrames = checked
                            }
                        }
                        StyledText {
                            text: window.vm.NodeStateText
                            classes: ["muted"]
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        StyledButton {
                            objectName: "RunSelected"
                            text: "Run up to this step"
                            enabled: window.vm.CanRunSelected
                            onClicked: window.controller.runSelected()
                        }
                    }
                }
            }
        }

        // The run bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.colour("C_0E131B")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    StyledText {
                        objectName: "Status"
                        text: window.vm.Status
                        classes: window.vm.StatusIsError ? ["warn"] : []
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: window.vm.CanCancel
                        indeterminate: !window.vm.ProgressKnown
                        value: window.vm.Progress
                    }
                }
                StyledButton { text: "Fast mode (no AI)"; enabled: window.vm.Idle; onClicked: window.vm.ApplyFastMode() }
                StyledButton { text: "Full pipeline"; enabled: window.vm.Idle; onClicked: window.vm.ApplyFullPipeline() }
                StyledButton { objectName: "Save"; text: "Save…"; enabled: window.vm.Idle; onClicked: window.controller.saveSettings() }
                StyledButton { objectName: "Load"; text: "Load…"; enabled: window.vm.Idle; onClicked: window.controller.loadSettings() }
                StyledButton {
                    objectName: "RunAll"
                    text: "Run all"
                    classes: ["accent"]
                    enabled: window.vm.Idle
                    onClicked: window.controller.runAll()
                }
                StyledButton {
                    objectName: "Cancel"
                    text: "Cancel"
                    visible: window.vm.CanCancel
                    onClicked: window.vm.Cancel()
                }
                StyledButton {
                    objectName: "SkipStep"
                    text: "Skip this step"
                    visible: window.vm.CanSkipStep
                    onClicked: window.vm.SkipStep()
                }
                StyledButton {
                    objectName: "StopHere"
                    text: "Stop here"
                    visible: window.vm.Paused
                    onClicked: window.vm.StopHere()
                }
                StyledButton {
                    objectName: "Continue"
                    text: "Continue"
                    classes: ["accent"]
                    visible: window.vm.Paused
                    onClicked: window.controller.continueRun()
                }
                StyledButton {
                    objectName: "OpenEditor"
                    text: "Open in the editor"
                    classes: ["accent"]
                    enabled: window.vm.CanOpenEditor
                    onClicked: window.controller.openEditor()
                }
            }
        }
    }
}
