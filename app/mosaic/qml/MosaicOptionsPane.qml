pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Mosaic

// The right pane: projection and scale, panel preparation and seams, fine-tuning of the selected
// panel, and the build actions.
Rectangle {
    id: pane

    required property MosaicViewModel vm
    required property MosaicWindowController controller

    color: Theme.colour("C_0E131B")
    Rectangle {
        width: 1
        height: parent.height
        color: Theme.colour("C_1B212B")
    }

    // A check box whose long text wraps inside the pane's fixed width instead of running out of it.
    component WrappingCheckBox: StyledCheckBox {
        Component.onCompleted: {
            const label = contentItem as Text;
            if (label)
                label.wrapMode = Text.WordWrap;
        }
    }

    component Group: Rectangle {
        default property alias content: inner.data
        property alias spacing: inner.spacing
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 20
        color: Theme.colour("C_11151D")
        border.color: Theme.colour("C_1B212B")
        radius: 8
        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 6
        }
    }

    ScrollView {
        id: scroll
        objectName: "OptionsScroll"
        anchors.fill: parent
        anchors.leftMargin: 1
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        // Shown whenever the options run past the pane (a 768 px screen): a bar that appears only
        // while scrolling gives no hint that the build actions lie below.
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        contentWidth: availableWidth
        // The stack's margins belong to the scrolled content: its implicit height alone left the
        // last 14 px, the bottom of the build actions, below the end of the scroll.
        contentHeight: stack.implicitHeight + stack.y + 14

        ColumnLayout {
            id: stack
            width: scroll.availableWidth - 32
            x: 16
            y: 14
            spacing: 12

            Group {
                StyledText { classes: ["label"]; text: "CELESTIAL PROJECTION" }
                StyledText { Layout.fillWidth: true; classes: ["muted"]; font.pixelSize: 11; wrapMode: Text.Wrap; text: "Gnomonic (TAN) is standard for most targets; Stereographic (STG) keeps wide-field Milky Way corners from stretching." }
                ComboBox {
                    objectName: "ProjectionBox"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 28
                    font.pixelSize: 12
                    model: pane.vm.ProjectionChoices
                    currentIndex: pane.vm.ProjectionIndex
                    onActivated: index => pane.vm.ProjectionIndex = index
                    enabled: pane.vm.Idle
                }
                RowLayout {
                    Layout.topMargin: 4
                    spacing: 6
                    StyledText { Layout.preferredWidth: 96; font.pixelSize: 12; text: "Output scale" }
                    ComboBox {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 26
                        font.pixelSize: 12
                        model: pane.vm.ScaleChoices
                        currentIndex: pane.vm.ScaleIndex
                        onActivated: index => pane.vm.ScaleIndex = index
                        enabled: pane.vm.Idle
                    }
                }
            }

            Group {
                StyledText { classes: ["label"]; text: "PRE-STITCH PANEL GRADIENT & SEAMS" }
                WrappingCheckBox {
                    Layout.fillWidth: true
                    text: "Remove sky gradient on each panel before stitching"
                    checked: pane.vm.FlattenPanelsFirst
                    onToggled: pane.vm.FlattenPanelsFirst = checked
                    enabled: pane.vm.Idle
                    ToolTip.visible: hovered
                    ToolTip.text: "Removes light-pollution domes, moon gradients, or optical vignetting on each panel in its native sensor frame before warping (essential when post-stitch gradient fit cannot model multi-panel domes)"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.bottomMargin: 2
                    spacing: 4
                    visible: pane.vm.PanelGradientSettingsVisible
                    enabled: pane.vm.Idle
                    ComboBox {
                        objectName: "PanelGradientMethodBox"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 26
                        font.pointSize: 8.625  // 11.5 px at 96 dpi
                        model: pane.vm.PanelGradientMethods
                        currentIndex: pane.vm.PanelGradientMethodIndex
                        onActivated: index => pane.vm.PanelGradientMethodIndex = index
                        ToolTip.visible: hovered
                        ToolTip.text: "Orvella surface fit (built-in) or GraXpert AI / polynomial fit per panel before stitching"
                    }
                    SliderRow {
                        vm: pane.vm
                        visible: pane.vm.PanelGradientShowDegree
                        property: "PanelGradientDegree"
                        label: "Complexity"
                        tip: "1 = linear tilt, 2 = curved light-pollution dome / vignetting bowl, 3-4 = complex per-panel gradient"
                        from: 1
                        to: pane.vm.PanelGradientDegreeMax
                        stepSize: 1
                        pattern: "0"
                        readoutWidth: 38
                    }
                    SliderRow {
                        vm: pane.vm
                        visible: pane.vm.PanelGradientIsAi
                        property: "PanelGradientSmoothing"
                        label: "Smoothing"
                        tip: "GraXpert AI smoothing across each panel"
                        from: 0
                        to: 1
                        pattern: "0.00"
                        readoutWidth: 38
                    }
                    SmallCheckBox {
                        objectName: "FollowLocalBox"
                        text: "Follow local panel changes"
                        visible: pane.vm.PanelGradientIsBuiltIn
                        checked: pane.vm.PanelGradientLocal
                        onToggled: pane.vm.PanelGradientLocal = checked
                        ToolTip.visible: hovered
                        ToolTip.text: "Also removes localized per-panel sky domes or corner glow that a low-degree polynomial misses"
                    }
                    SmallCheckBox {
                        objectName: "DivideBox"
                        text: "Divide (vignetting / flat-field error)"
                        checked: pane.vm.PanelGradientDivide
                        onToggled: pane.vm.PanelGradientDivide = checked
                        ToolTip.visible: hovered
                        ToolTip.text: "Divides each panel by its fitted background surface (for radial optical vignetting or imperfect flats) instead of subtracting"
                    }
                }
                WrappingCheckBox {
                    Layout.fillWidth: true
                    text: "Photometric linear fit & overlap equalization"
                    checked: pane.vm.EqualizeBackground
                    onToggled: pane.vm.EqualizeBackground = checked
                    enabled: pane.vm.Idle
                    ToolTip.visible: hovered
                    ToolTip.text: "Matches linear flux scale and 2D sky-plane slopes strictly inside panel overlap strips, removing inter-night step edges and colour casts"
                }
                WrappingCheckBox {
                    Layout.fillWidth: true
                    text: "Multi-band pyramid blending (MBB)"
                    checked: pane.vm.MultiBandBlend
                    onToggled: pane.vm.MultiBandBlend = checked
                    enabled: pane.vm.Idle
                    ToolTip.visible: hovered
                    ToolTip.text: "Blends low-frequency sky over a wide zone while keeping stars and fine dust filaments sharp across seams"
                }
                SliderRow {
                    Layout.topMargin: 4
                    vm: pane.vm
                    enabled: pane.vm.Idle
                    property: "EdgeCropPercent"
                    label: "Edge crop"
                    tip: "Crops away outer border pixels on each panel before gradient fitting and feathering (plus automatic multi-night step detection) so imperfect flats or multi-night drift steps along edges are excluded"
                    from: 0
                    to: 15
                    stepSize: 0.5
                    pattern: "0.0"
                    suffix: "%"
                    labelWidth: 96
                    readoutWidth: 42
                }
                SliderRow {
                    Layout.topMargin: 2
                    vm: pane.vm
                    enabled: pane.vm.Idle
                    property: "FeatherPercent"
                    label: "Feather zone"
                    tip: "Width of the smooth cosine feather ramp from each panel's clean interior edge"
                    from: 5
                    to: 40
                    pattern: "0"
                    suffix: "%"
                    labelWidth: 96
                    readoutWidth: 42
                }
            }

            Group {
                objectName: "FineTuningGroup"
                visible: pane.vm.HasResult
                RowLayout {
                    StyledText { Layout.fillWidth: true; classes: ["label"]; text: "SELECTED PANEL FINE-TUNING" }
                    StyledButton {
                        objectName: "ResetTrimButton"
                        classes: ["tool"]
                        font.pointSize: 7.875  // 10.5 px at 96 dpi
                        leftPadding: 7
                        topPadding: 1
                        rightPadding: 7
                        bottomPadding: 1
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        text: "Reset"
                        enabled: pane.vm.SelectedPanelHasTrim
                        onClicked: pane.vm.ResetSelectedPanelTrim()
                        ToolTip.visible: hovered
                        ToolTip.text: "Reset brightness, sky offset, tint, and saturation for the selected panel"
                    }
                }
                StyledText {
                    objectName: "SelectedPanelLabel"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    font.weight: 600
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    color: Theme.colour("C_5AAAD2")
                    // Empty without a selection (the hint below shows then); the fallback only
                    // while no view model is there.
                    text: pane.vm ? pane.vm.SelectedPanelLabel : "Click a panel in the list or on the mosaic to tweak"
                }
                StyledText {
                    objectName: "FineTuningHint"
                    Layout.fillWidth: true
                    classes: ["muted"]
                    font.pointSize: 7.875  // 10.5 px at 96 dpi
                    wrapMode: Text.Wrap
                    visible: !pane.vm.HasSelectedPanel
                    text: "Click any panel on the stitched mosaic or in the left list to adjust its brightness, sky floor, colour tint, or saturation in real time."
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    visible: pane.vm.HasSelectedPanel
                    enabled: pane.vm.CanTweakSelectedPanel
                    SliderRow { vm: pane.vm; property: "PanelBrightness"; label: "Brightness"; tip: "Scales the panel's signal brightness above the sky floor"; from: -100; to: 100; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; property: "PanelContrast"; label: "Contrast"; tip: "Expands or compresses the panel's tonal separation between dark dust/sky and midtone nebulosity without shifting the midtone pivot"; from: -100; to: 100; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; property: "PanelBackground"; label: "Sky floor"; tip: "Nudges the panel's background pedestal up or down relative to surrounding panels"; from: -100; to: 100; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; property: "PanelTiltY"; label: "Tilt (Top/Bot)"; tip: "Tilts the panel's sky floor from bottom to top to cancel any residual vertical gradient across a seam"; from: -100; to: 100; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; property: "PanelTiltX"; label: "Tilt (L / R)"; tip: "Tilts the panel's sky floor from left to right to cancel any residual horizontal gradient across a seam"; from: -100; to: 100; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; visible: pane.vm.IsSelectedPanelColour; property: "PanelRedCyan"; label: "Red / Cyan"; tip: "Shifts the panel's colour balance between cyan (-Red) and warm red (+Red)"; from: -60; to: 60; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; visible: pane.vm.IsSelectedPanelColour; property: "PanelBlueYellow"; label: "Blue / Yellow"; tip: "Shifts the panel's colour balance between warm yellow (-Blue) and cool blue (+Blue)"; from: -60; to: 60; pattern: "+0.0;-0.0;0"; suffix: "%" }
                    SliderRow { vm: pane.vm; visible: pane.vm.IsSelectedPanelColour; property: "PanelSaturation"; label: "Saturation"; tip: "Scales the panel's chroma saturation around Rec. 709 luminance (100% = neutral)"; from: 20; to: 220; pattern: "0"; suffix: "%" }
                }
            }

            Group {
                objectName: "BuildGroup"
                spacing: 8
                StyledText { classes: ["label"]; text: "BUILD MOSAIC" }
                ApplyButton {
                    objectName: "ApplyToWorkflowPaneButton"
                    Layout.fillWidth: true
                    classes: ["accent", "apply"]
                    text: "Apply to Workflow & Close"
                    visible: pane.vm.IsWorkflowReviewMode
                    enabled: pane.vm.Idle
                    focusPolicy: Qt.NoFocus
                    onClicked: pane.controller.OnApplyToWorkflow()
                    ToolTip.visible: hovered
                    ToolTip.text: "Applies your per-panel adjustments to this workflow step's stitched mosaic and returns to the workflow"
                }
                ApplyButton {
                    objectName: "StitchButton"
                    Layout.fillWidth: true
                    classes: ["accent", "apply"]
                    text: "Stitch Mosaic"
                    visible: !pane.vm.IsWorkflowReviewMode
                    enabled: pane.vm.CanStitch
                    focusPolicy: Qt.NoFocus
                    onClicked: pane.vm.Stitch()
                    ToolTip.visible: hovered
                    ToolTip.text: "Warp all panels to the celestial canvas, equalize overlap backgrounds, and multi-band blend seams"
                }
                ApplyButton {
                    objectName: "MosaicWorkflowButton"
                    Layout.fillWidth: true
                    classes: ["apply"]
                    text: "Mosaic SHO / LRGB Workflow…"
                    visible: pane.vm.HasWorkflowSupport
                    enabled: pane.vm.CanOpenWorkflow
                    focusPolicy: Qt.NoFocus
                    onClicked: pane.vm.OpenMosaicWorkflow()
                    ToolTip.visible: hovered
                    ToolTip.text: "Open the Mosaic SHO / HOO / LRGB workflow: automatically stacks each filter across all panels, stitches each filter into a mono mosaic, combines into SHO/LRGB, and processes step by step"
                }
                ApplyButton {
                    objectName: "OpenEditorButton"
                    Layout.fillWidth: true
                    classes: ["apply"]
                    text: "Open in Editor…"
                    enabled: pane.vm.CanEdit
                    focusPolicy: Qt.NoFocus
                    onClicked: pane.controller.OnOpenEditor()
                    ToolTip.visible: hovered
                    ToolTip.text: "Open the stitched linear mosaic in the Orvella Editor for star separation, stretching, and final touches"
                }
                ApplyButton {
                    objectName: "SaveButton"
                    Layout.fillWidth: true
                    classes: ["apply"]
                    text: "Save Mosaic (FITS / TIFF / JPEG)…"
                    enabled: pane.vm.CanSave
                    focusPolicy: Qt.NoFocus
                    onClicked: pane.controller.OnSaveMosaic()
                }
            }
        }
    }
}
