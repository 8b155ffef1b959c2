pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit
import Orvella.Workflows

// The selected step's settings: what it does, whether it is used and paused at, the settings of
// its kind, its state and thumbnail, and running up to it.
Rectangle {
    id: pane

    required property WorkflowViewModel vm
    required property WorkflowWindowController controller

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
            StyledText {
                objectName: "NodeTitle"
                text: pane.vm.NodeTitle
                font.pixelSize: 15
                font.weight: 600
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // Right under the title: one layout for the whole column, since a nested one was
            // placed too short when the pane first appeared and the text below ran over it.
            StyledText {
                text: pane.vm.NodeKindText
                classes: ["muted"]
                font.pixelSize: 11
                Layout.fillWidth: true
                Layout.topMargin: -8
            }
            StyledText {
                text: pane.vm.NodeWhy
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.colour("C_9FC2DC")
                Layout.fillWidth: true
            }
            StyledCheckBox {
                text: "Use this step"
                visible: pane.vm.NodeOptional
                enabled: pane.vm.Idle
                checked: pane.vm.NodeEnabled
                onClicked: pane.vm.NodeEnabled = checked
            }
            StyledCheckBox {
                text: "Pause here to adjust"
                visible: pane.vm.NodeHasReview
                checked: pane.vm.NodePause
                onClicked: pane.vm.NodePause = checked
                ToolTip.visible: hovered
                ToolTip.text: "Run all waits before this step, so you can try its settings against a preview"
            }
            StyledCheckBox {
                text: "Pause here to fine-tune panels"
                visible: pane.vm.NodeCanPauseAfter
                checked: pane.vm.NodePauseAfter
                onClicked: pane.vm.NodePauseAfter = checked
                ToolTip.visible: hovered
                ToolTip.text: "Pauses the workflow as soon as this filter mosaic finishes stitching and opens the Mosaic Stitcher so you can fine-tune panels in real time before combining"
            }

            // Crop.
            ColumnLayout {
                objectName: "CropPanel"
                visible: pane.vm.IsCrop
                spacing: 6
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                Flow {
                    Layout.fillWidth: true
                    TipButton {
                        objectName: "AutoTrimCrop"
                        text: "Auto-trim borders"
                        tip: "Detect and trim dark or uncovered stacking borders around the edges"
                        onClicked: pane.vm.AutoTrimCrop()
                    }
                    Item { width: 6; height: 6 }
                    TipButton {
                        objectName: "ResetCropBox"
                        text: "Full frame"
                        tip: "Reset the crop box and rotation to the whole picture"
                        onClicked: pane.vm.ResetCropBox()
                    }
                }
                ComboRow {
                    objectName: "CropAspectRow"
                    label: "Aspect ratio"
                    entries: pane.vm.CropAspectNames
                    current: pane.vm.CropAspectIndex
                    onPicked: index => pane.vm.CropAspectIndex = index
                }
                SettingSlider { valueWidth: 50; source: pane.vm; entry: WorkflowSettingTable.row("CropRotation") }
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
                            onClicked: pane.vm.RotateCropBy90(-90)
                        }
                        TipButton {
                            objectName: "CropRight90"
                            text: "↻ 90°"
                            leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                            tip: "Rotate 90° clockwise"
                            onClicked: pane.vm.RotateCropBy90(90)
                        }
                        TipButton {
                            objectName: "Crop180"
                            text: "180°"
                            leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                            tip: "Rotate 180°"
                            onClicked: pane.vm.RotateCrop180()
                        }
                        TipButton {
                            objectName: "CropZero"
                            text: "0°"
                            leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                            enabled: pane.vm.HasCropRotation
                            tip: "Reset rotation angle to 0°"
                            onClicked: pane.vm.CropRotation = 0
                        }
                    }
                }
                StyledText {
                    objectName: "CropSummary"
                    text: pane.vm.CropSummary
                    classes: ["muted"]
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                TipButton {
                    objectName: "SetCropOnPicture"
                    text: "Set crop on picture…"
                    classes: ["accent"]
                    visible: pane.vm.Idle
                    focusPolicy: Qt.NoFocus
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    onPressed: pane.controller.adjustCropStep()
                    tip: "Builds the stack (if not built yet) and opens the interactive crop box on the picture so you can frame it visually"
                }
            }
            // Colour input.
            ColumnLayout {
                objectName: "ColourInputPanel"
                visible: pane.vm.IsColourInput
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                TipCheck {
                    text: "Match red, green and blue in depth (equalize SNR)"
                    tip: "Stacks the deeper filters from fewer of their sharpest good frames, so red, green and blue have the same star SNR and none of them is noisier than the others. Costs depth: the picture is as deep as its shallowest filter."
                    checked: pane.vm.ColourMatchRgbSnr
                    onToggled: pane.vm.ColourMatchRgbSnr = checked
                }
            }
            // Colour calibration.
            ColumnLayout {
                objectName: "ColorCalibrationPanel"
                visible: pane.vm.IsColorCalibration
                spacing: 6
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                TipCombo {
                    objectName: "SpccMode"
                    model: pane.vm.ColorCalibrationModes
                    currentIndex: pane.vm.SpccModeIndex
                    onActivated: index => pane.vm.SpccModeIndex = index
                    tip: "SPCC integrates Gaia DR3 stellar spectra over your camera's QE curve and filter passbands; PCC uses ideal flat-QE photometric passbands; Stellar Locus locks star colors onto the Planckian locus without a catalog"
                }
                ComboRow {
                    objectName: "SpccSensorRow"
                    visible: pane.vm.SpccIsCatalogMode
                    label: "Sensor QE"
                    labelWidth: 76
                    minimumHeight: 28
                    tip: "Quantum efficiency curve of the camera sensor"
                    entries: pane.vm.SpccSensors
                    current: pane.vm.SpccSensorIndex
                    onPicked: index => pane.vm.SpccSensorIndex = index
                }
                ComboRow {
                    objectName: "SpccFilterRow"
                    visible: pane.vm.SpccIsCatalogMode
                    label: "Filters"
                    labelWidth: 76
                    minimumHeight: 28
                    tip: "RGB filter transmission passbands (or Bayer CFA + UV/IR cut for color cameras)"
                    entries: pane.vm.SpccFilterProfiles
                    current: pane.vm.SpccFilterIndex
                    onPicked: index => pane.vm.SpccFilterIndex = index
                }
                ComboRow {
                    objectName: "SpccWhiteRow"
                    label: "White ref"
                    labelWidth: 76
                    minimumHeight: 28
                    tip: "Reference spectrum that defines neutral white (R = G = B)"
                    entries: pane.vm.SpccWhiteReferences
                    current: pane.vm.SpccWhiteReferenceIndex
                    onPicked: index => pane.vm.SpccWhiteReferenceIndex = index
                }
                TipCheck {
                    text: "Neutralize sky background"
                    tip: "Aligns the dark-sky floor of red and blue to green when calibrating star colors"
                    checked: pane.vm.SpccNeutralizeBackground
                    onToggled: pane.vm.SpccNeutralizeBackground = checked
                }
            }
            // Star removal.
            ColumnLayout {
                objectName: "StarRemovalPanel"
                visible: pane.vm.IsStarRemoval
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                TipCheck {
                    text: "Unscreen the stars"
                    tip: "Takes the stars out so that screening them back gives the picture as it was. StarXTerminator only."
                    enabled: pane.vm.CanUnscreen
                    checked: pane.vm.StarUnscreen
                    onToggled: pane.vm.StarUnscreen = checked
                }
            }
            // Sharpening.
            ColumnLayout {
                objectName: "BlurPanel"
                visible: pane.vm.IsBlur
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                TipCheck {
                    objectName: "BlurCorrectOnly"
                    text: "Correct only, no sharpening"
                    tip: "Fixes out-of-round stars and blur that differs across the picture, without sharpening"
                    checked: pane.vm.BlurCorrectOnly
                    onToggled: pane.vm.BlurCorrectOnly = checked
                }
                ColumnLayout {
                    objectName: "BlurStrengths"
                    visible: !pane.vm.BlurCorrectOnly
                    spacing: 4
                    Layout.fillWidth: true
                    SettingSlider { source: pane.vm; entry: WorkflowSettingTable.row("BlurStars") }
                    SettingSlider { source: pane.vm; entry: WorkflowSettingTable.row("BlurNonstellar") }
                    SettingSlider { source: pane.vm; entry: WorkflowSettingTable.row("BlurHalos") }
                    StyledCheckBox {
                        objectName: "BlurAuto"
                        text: "Find the blur from the stars"
                        checked: pane.vm.BlurAuto
                        onToggled: pane.vm.BlurAuto = checked
                    }
                    SettingSlider { objectName: "BlurPsfRow"; source: pane.vm; entry: WorkflowSettingTable.row("BlurPsf") }
                }
            }
            // Gradient removal.
            ColumnLayout {
                objectName: "GradientPanel"
                visible: pane.vm.IsGradient
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                TipCombo {
                    objectName: "GradientMethod"
                    model: pane.vm.GradientMethods
                    currentIndex: pane.vm.GradientMethodIndex
                    onActivated: index => pane.vm.GradientMethodIndex = index
                    tip: "Orvella's fit needs nothing installed and suits a smooth gradient; GraXpert's AI model tells nebulosity from gradient better"
                }
                SettingSlider { objectName: "GradientSmoothingRow"; source: pane.vm; entry: WorkflowSettingTable.row("GradientSmoothing") }
                SettingSlider { objectName: "GradientDegreeRow"; source: pane.vm; entry: WorkflowSettingTable.row("GradientDegree") }
                TipCheck {
                    objectName: "GradientLocal"
                    text: "Follow local changes"
                    tip: "Also takes out what a smooth surface misses, such as a patch lit by a nearby lamp. It can take faint wide nebulosity with it"
                    visible: pane.vm.GradientIsBuiltIn
                    checked: pane.vm.GradientLocal
                    onToggled: pane.vm.GradientLocal = checked
                }
                SettingSlider { objectName: "GradientSmoothnessRow"; source: pane.vm; entry: WorkflowSettingTable.row("GradientSmoothness") }
                TipCheck {
                    text: "Divide instead of subtract"
                    tip: "For vignetting and flat-field errors. Light pollution is subtracted"
                    checked: pane.vm.GradientDivide
                    onToggled: pane.vm.GradientDivide = checked
                }
                TipCheck {
                    text: "Auto-skip when filled with nebulosity / dust"
                    tip: "Automatically skips gradient extraction when Milky Way star clouds, wide nebulosity and dark dust lanes fill the frame so there is no plain background sky to fit"
                    checked: pane.vm.GradientAutoSkip
                    onToggled: pane.vm.GradientAutoSkip = checked
                }
            }
            // Noise reduction.
            ColumnLayout {
                objectName: "DenoisePanel"
                visible: pane.vm.IsDenoise
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                DenoiseSettingsView {
                    Layout.fillWidth: true
                    vm: pane.vm.Denoise
                }
            }
            // Narrowband blend.
            ColumnLayout {
                objectName: "BlendPanel"
                visible: pane.vm.IsBlend
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                Repeater {
                    model: WorkflowSettingTable.rows("blend")
                    delegate: SettingSlider {
                        required property var modelData
                        source: pane.vm
                        entry: modelData
                    }
                }
            }
            // Narrowband smoothing.
            ColumnLayout {
                objectName: "NarrowbandSmoothPanel"
                visible: pane.vm.IsNarrowbandSmooth
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                Repeater {
                    model: WorkflowSettingTable.rows("narrowband")
                    delegate: SettingSlider {
                        required property var modelData
                        source: pane.vm
                        entry: modelData
                    }
                }
            }
            // Star stretch.
            ColumnLayout {
                objectName: "StarStretchPanel"
                visible: pane.vm.IsStarStretch
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "SETTINGS"; classes: ["label"] }
                Repeater {
                    model: WorkflowSettingTable.rows("stars")
                    delegate: SettingSlider {
                        required property var modelData
                        source: pane.vm
                        entry: modelData
                    }
                }
            }
            // Mosaic stitching.
            ColumnLayout {
                objectName: "MosaicPanel"
                visible: pane.vm.IsMosaicStitch
                spacing: 4
                Layout.fillWidth: true
                StyledText { text: "MOSAIC STITCH SETTINGS"; classes: ["label"] }
                TipCombo {
                    objectName: "MosaicProjection"
                    model: pane.vm.MosaicProjections
                    currentIndex: pane.vm.MosaicProjectionIndex
                    onActivated: index => pane.vm.MosaicProjectionIndex = index
                    tip: "Celestial projection shared across all stitched filter mosaics"
                }
                ComboRow {
                    objectName: "MosaicScaleRow"
                    label: "Output scale"
                    entries: pane.vm.MosaicScales
                    current: pane.vm.MosaicScaleIndex
                    onPicked: index => pane.vm.MosaicScaleIndex = index
                }
                SettingSlider { source: pane.vm; entry: WorkflowSettingTable.row("MosaicEdgeCrop") }
                SettingSlider { source: pane.vm; entry: WorkflowSettingTable.row("MosaicFeather") }
                TipCheck {
                    objectName: "MosaicFlattenPanels"
                    text: "Remove sky gradient on each panel before stitching"
                    tip: "Removes light-pollution domes, moon gradients, or optical vignetting on each panel in its native sensor frame before warping"
                    checked: pane.vm.MosaicFlattenPanels
                    onToggled: pane.vm.MosaicFlattenPanels = checked
                }
                ColumnLayout {
                    objectName: "MosaicPanelGradient"
                    visible: pane.vm.MosaicPanelGradVisible
                    spacing: 4
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.bottomMargin: 2
                    TipCombo {
                        objectName: "MosaicPanelGradMethod"
                        minimumHeight: 26
                        model: pane.vm.GradientMethods
                        currentIndex: pane.vm.MosaicPanelGradMethodIndex
                        onActivated: index => pane.vm.MosaicPanelGradMethodIndex = index
                        tip: "Orvella surface fit (built-in) or GraXpert AI / polynomial fit per panel before stitching"
                    }
                    SettingSlider { labelWidth: 84; valueWidth: 38; source: pane.vm; entry: WorkflowSettingTable.row("MosaicPanelGradDegree") }
                    SettingSlider { labelWidth: 84; valueWidth: 38; source: pane.vm; entry: WorkflowSettingTable.row("MosaicPanelGradSmoothing") }
                    TipCheck {
                        text: "Follow local panel changes"
                        tip: "Also removes localized per-panel sky domes or corner glow that a low-degree polynomial misses"
                        visible: pane.vm.MosaicPanelGradIsBuiltIn
                        checked: pane.vm.MosaicPanelGradLocal
                        onToggled: pane.vm.MosaicPanelGradLocal = checked
                    }
                    TipCheck {
                        text: "Divide (vignetting / flat-field error)"
                        tip: "Divides each panel by its fitted background surface (for radial optical vignetting or imperfect flats) instead of subtracting"
                        checked: pane.vm.MosaicPanelGradDivide
                        onToggled: pane.vm.MosaicPanelGradDivide = checked
                    }
                }
                TipCheck {
                    text: "Photometric linear fit & overlap equalization"
                    tip: "Measures sky background differences strictly where panels overlap, removing inter-night step edges without touching nebulosity"
                    checked: pane.vm.MosaicEqualize
                    onToggled: pane.vm.MosaicEqualize = checked
                }
                TipCheck {
                    text: "Star-free multi-band background blending"
                    tip: "Blends the star-free background envelope over a wider zone while keeping stars razor-sharp across seams"
                    checked: pane.vm.MosaicMultiBand
                    onToggled: pane.vm.MosaicMultiBand = checked
                }
                TipCheck {
                    text: "Match best frame count across panels (equalize SNR)"
                    tip: "Stacks the same number of sharpest good frames (the minimum across panels for that filter) so all panels have matching noise grain and star tightness"
                    checked: pane.vm.MosaicEqualizeFrames
                    onToggled: pane.vm.MosaicEqualizeFrames = checked
                }
                TipButton {
                    objectName: "FineTuneMosaic"
                    text: "Fine-tune panels in real time…"
                    classes: ["accent"]
                    visible: pane.vm.CanFineTuneMosaicStep
                    focusPolicy: Qt.NoFocus
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    onPressed: pane.controller.fineTuneMosaicStep()
                    tip: "Opens this stitched filter mosaic in the Mosaic Stitcher so you can click any panel and tweak its brightness or sky floor in real time"
                }
            }
            // The step's state.
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                StyledText {
                    objectName: "NodeState"
                    text: pane.vm.NodeStateText
                    font.pixelSize: 12
                    font.weight: 600
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                StyledText {
                    text: pane.vm.NodeNote
                    visible: pane.vm.HasNodeNote
                    classes: ["muted"]
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // As wide as the column and as tall as the thumbnail fitted to that width.
                Rectangle {
                    id: thumbBox
                    objectName: "NodeThumbBox"
                    visible: nodeThumb.hasImage
                    Layout.fillWidth: true
                    Layout.preferredHeight: nodeThumb.hasImage && nodeThumb.imageSize.width > 0
                                            ? thumbBox.width * nodeThumb.imageSize.height / nodeThumb.imageSize.width : 0
                    radius: 6
                    clip: true
                    color: "transparent"
                    PictureItem {
                        id: nodeThumb
                        anchors.fill: parent
                        image: pane.vm.NodeThumbImage
                    }
                }
            }
            StyledButton {
                objectName: "RunSelected"
                text: "Run up to this step"
                enabled: pane.vm.CanRunSelected
                focusPolicy: Qt.NoFocus
                onPressed: pane.controller.runSelected()
                Layout.alignment: Qt.AlignLeft
                ToolTip.visible: hovered
                ToolTip.text: "Runs the steps before it that have not run, then this one"
            }
            Item { Layout.preferredHeight: 12 }
        }
    }
}
