pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The inspector's Tools tab: the steps that change the picture's data rather than its look.
// PREPARE holds the gradient and the colour calibration; AI TOOLS the star separation, sharpening
// and noise reduction. Every value is the editor's; the cards only bind and start its steps.
ColumnLayout {
    id: tab

    required property EditorViewModel vm
    // The window's commands: they refresh the layer buttons after a stars step. Without one (a
    // tab on its own) the buttons go to the editor directly.
    property EditorWindowController controller: null
    // The window's UI scale, which the STARS FROM menu takes outside the scaled tree.
    property real uiScale: 1
    // The star separation card's "Stars from…" button, which anchors the STARS FROM menu.
    readonly property Item starsFromButton: starsFromButton

    objectName: "toolsTabPanel"
    spacing: 12

    // A section heading: the next card sits 4 closer than the panel's spacing.
    component Heading: StyledText {
        id: heading
        property string tip
        Layout.leftMargin: 2
        Layout.bottomMargin: -4
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.colour("C_9FC2DC")
        HoverHandler { id: headingHover }
        ToolTip.text: heading.tip
        ToolTip.visible: headingHover.hovered
        ToolTip.delay: 600
    }

    // A warning or a note: takes no room while empty.
    component NoteLine: StyledText {
        property bool warning: false
        Layout.fillWidth: true
        visible: text.length > 0
        wrapMode: Text.Wrap
        font.pixelSize: 11
    }

    // A labelled combo box with a narrow label column.
    component ProfileRow: RowLayout {
        id: profile
        property string label
        property string tip
        property var model: []
        property int currentIndex: 0
        signal activated(int index)
        spacing: 6
        Layout.fillWidth: true
        StyledText {
            Layout.preferredWidth: 76
            Layout.maximumWidth: 76
            Layout.alignment: Qt.AlignVCenter
            classes: ["row"]
            font.pixelSize: 12
            elide: Text.ElideRight
            text: profile.label
            HoverHandler { id: profileHover }
            ToolTip.text: profile.tip
            ToolTip.visible: profileHover.hovered
        }
        ComboBox {
            objectName: profile.objectName + "Box"
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            model: profile.model
            currentIndex: profile.currentIndex
            onActivated: index => profile.activated(index)
        }
    }

    // A button that starts a step: the window's "apply" look.
    component ApplyButton: StyledButton {
        id: apply
        property string tip
        readonly property var applyLook: EditorStyle.look("Button", ["apply"])
        font.pixelSize: apply.applyLook.fontSize
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        // A press puts the tip away until the pointer moves: the step it starts disables the
        // button and enables it again under the resting pointer, which would bring the tip back
        // over the step's result.
        property bool tipAway: false
        property point pressedAt
        onPressed: {
            apply.tipAway = true;
            apply.pressedAt = tipPointer.point.scenePosition;
        }
        HoverHandler {
            id: tipPointer
            onPointChanged: {
                const p = tipPointer.point.scenePosition;
                if (apply.tipAway && Math.abs(p.x - apply.pressedAt.x) + Math.abs(p.y - apply.pressedAt.y) > 0.5)
                    apply.tipAway = false;
            }
        }
        ToolTip.text: apply.tip
        ToolTip.visible: apply.tip.length > 0 && apply.hovered && !apply.tipAway
        ToolTip.delay: 600
    }

    Heading {
        text: "PREPARE"
        tip: "Built into Orvella: take out the sky's gradient and balance its color, on the linear data before stretching (Crop and Rotate are above the picture)"
    }

    ToolsCard {
        objectName: "gradientCard"
        vm: tab.vm
        foldKey: "gradient"
        open: tab.vm.GradientOpen
        title: "BACKGROUND · GRADIENT"
        badge: tab.vm.GradientBadge

        ComboBox {
            objectName: "gradientMethodBox"
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            model: tab.vm.GradientMethods
            currentIndex: tab.vm.GradientMethodIndex
            onActivated: index => tab.vm.GradientMethodIndex = index
            ToolTip.text: "Orvella's fit needs nothing installed and suits a smooth gradient; GraXpert's AI model tells nebulosity from gradient better"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        ColumnLayout {
            objectName: "gradientOptions"
            Layout.fillWidth: true
            spacing: 4
            visible: tab.vm.GradientAvailable
            SliderRow {
                objectName: "gradientSmoothingRow"
                visible: tab.vm.GradientIsAi
                label: "Smoothing"
                tip: "Higher keeps the gradient smoother, so less of the nebulosity is taken for it"
                value: tab.vm.GradientSmoothing
                resetName: "GradientSmoothing"
                valueText: Format.show(tab.vm.GradientSmoothing, "{0:0.00}")
                onMoved: v => tab.vm.GradientSmoothing = v
            }
            SliderRow {
                objectName: "gradientDegreeRow"
                visible: tab.vm.GradientShowDegree
                label: "Complexity"
                tip: "1 is a tilted plane and leaves nebulosity alone; raise it when a curved gradient is left"
                from: 1
                to: tab.vm.GradientDegreeMax
                stepSize: 1
                // Whole numbers only, also while dragging.
                Component.onCompleted: slider.snapMode = Slider.SnapAlways
                value: tab.vm.GradientDegree
                resetName: "GradientDegree"
                valueText: Format.show(tab.vm.GradientDegree, "{0:0}")
                onMoved: v => tab.vm.GradientDegree = Math.round(v)
            }
            StyledCheckBox {
                objectName: "gradientLocalBox"
                visible: tab.vm.GradientIsBuiltIn
                text: "Follow local changes"
                checked: tab.vm.GradientLocal
                onToggled: tab.vm.GradientLocal = checked
                ToolTip.text: "Also takes out what a smooth surface misses, such as a patch lit by a nearby lamp. It can take faint wide nebulosity with it"
                ToolTip.visible: hovered
                ToolTip.delay: 600
            }
            SliderRow {
                objectName: "gradientSmoothnessRow"
                visible: tab.vm.GradientIsGraXpertFit
                label: "Smoothness"
                tip: "Higher follows less of the small changes in the sky"
                from: 0
                to: 5
                value: tab.vm.GradientSmoothness
                resetName: "GradientSmoothness"
                valueText: Format.show(tab.vm.GradientSmoothness, "{0:0.0}")
                onMoved: v => tab.vm.GradientSmoothness = v
            }
            StyledCheckBox {
                objectName: "gradientDivideBox"
                text: "Divide instead of subtract"
                checked: tab.vm.GradientDivide
                onToggled: tab.vm.GradientDivide = checked
                ToolTip.text: "For vignetting and flat-field errors. Light pollution is subtracted"
                ToolTip.visible: hovered
                ToolTip.delay: 600
            }
            ApplyButton {
                objectName: "removeGradientButton"
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 2
                text: "Remove gradient"
                tip: "Runs on the linear data of the picture, so do it before stretching."
                onClicked: tab.vm.removeGradient()
            }
        }
        NoteLine {
            objectName: "gradientAdvisory"
            color: Theme.warn
            text: tab.vm.GradientAdvisory
        }
        NoteLine {
            objectName: "gradientNote"
            classes: ["muted"]
            text: tab.vm.GradientNote
        }
    }

    ToolsCard {
        objectName: "colorCalCard"
        visible: tab.vm.IsColour
        vm: tab.vm
        foldKey: "colorcal"
        open: tab.vm.ColorCalOpen
        title: "COLOR CALIBRATION"
        badge: tab.vm.ColorCalibrationBadge

        ComboBox {
            objectName: "colorCalibrationModeBox"
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            model: tab.vm.ColorCalibrationModes
            currentIndex: tab.vm.ColorCalibrationModeIndex
            onActivated: index => tab.vm.ColorCalibrationModeIndex = index
            ToolTip.text: "SPCC integrates Gaia DR3 stellar spectra over your camera's QE curve and filter passbands; PCC uses ideal flat-QE photometric passbands; Stellar Locus locks star colors onto the Planckian locus without a catalog"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        ProfileRow {
            objectName: "sensorRow"
            visible: tab.vm.ColorCalibrationIsSpcc
            label: "Sensor QE"
            tip: "Quantum efficiency curve of the camera sensor"
            model: tab.vm.SpccSensors
            currentIndex: tab.vm.SpccSensorIndex
            onActivated: index => tab.vm.SpccSensorIndex = index
        }
        ProfileRow {
            objectName: "filtersRow"
            visible: tab.vm.ColorCalibrationIsSpcc
            label: "Filters"
            tip: "RGB filter transmission passbands (or Bayer CFA + UV/IR cut for colour cameras)"
            model: tab.vm.SpccFilterProfiles
            currentIndex: tab.vm.SpccFilterIndex
            onActivated: index => tab.vm.SpccFilterIndex = index
        }
        ProfileRow {
            objectName: "whiteRow"
            label: "White ref"
            tip: "Reference spectrum that defines neutral white (R = G = B)"
            model: tab.vm.SpccWhiteReferences
            currentIndex: tab.vm.SpccWhiteReferenceIndex
            onActivated: index => tab.vm.SpccWhiteReferenceIndex = index
        }
        StyledCheckBox {
            objectName: "neutralizeBox"
            text: "Neutralize sky background"
            checked: tab.vm.SpccNeutralizeBackground
            onToggled: tab.vm.SpccNeutralizeBackground = checked
            ToolTip.text: "Aligns the dark-sky floor of red and blue to green when calibrating star colors"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            ApplyButton {
                objectName: "calibrateButton"
                text: "Calibrate star colors"
                enabled: tab.vm.Idle
                tip: "Calibrates red and blue linear flux gains from the unsaturated stars (using Gaia DR3 SPCC/PCC when solved, or the Planckian stellar locus). Uses the stars layer when separated and updates both layers"
                onClicked: tab.vm.calibrateStarColors()
            }
            StyledButton {
                objectName: "pickBackgroundButton"
                text: "Pick background…"
                checkable: true
                checked: tab.vm.PickingBackground
                enabled: tab.vm.Idle
                ToolTip.text: "Then click on empty sky: no nebula, no bright stars. Red and blue are shifted in the linear data so that patch is grey. Undo to try another"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                // The view model decides: the pressed state follows it, not the click.
                onClicked: {
                    tab.vm.PickingBackground = !tab.vm.PickingBackground;
                    checked = Qt.binding(() => tab.vm.PickingBackground);
                }
            }
        }
        NoteLine {
            objectName: "colorCalibrationAdvisory"
            color: Theme.warn
            text: tab.vm.ColorCalibrationAdvisory
        }
        Rectangle {
            objectName: "colorCalibrationNote"
            Layout.fillWidth: true
            visible: tab.vm.ColorCalibrationNote.length > 0
            color: "#18FFFFFF"
            radius: 4
            implicitHeight: calibrationNote.implicitHeight + 12
            StyledText {
                id: calibrationNote
                x: 8
                y: 6
                width: parent.width - 16
                classes: ["muted"]
                font.pixelSize: 11
                wrapMode: Text.Wrap
                text: tab.vm.ColorCalibrationNote
            }
        }
    }

    Heading {
        Layout.topMargin: 6
        text: "AI TOOLS"
        tip: "RC-Astro (StarXTerminator, BlurXTerminator, NoiseXTerminator), StarNet2 and DeepSNR, when they are installed"
    }

    ToolsCard {
        objectName: "starsCard"
        vm: tab.vm
        foldKey: "stars"
        open: tab.vm.StarsToolOpen
        title: "STAR SEPARATION"
        badge: tab.vm.StarToolBadge
        unavailable: !tab.vm.ShowStarButtons

        StyledText {
            objectName: "starsIntro"
            Layout.fillWidth: true
            visible: tab.vm.ShowStarButtons
            classes: ["muted"]
            font.pixelSize: 11
            wrapMode: Text.Wrap
            text: "Separate the stars to stretch the nebulosity on its own, or lay the stars of another picture over it."
        }
        Flow {
            objectName: "starButtons"
            Layout.fillWidth: true
            visible: tab.vm.ShowStarButtons
            spacing: 6
            ApplyButton {
                objectName: "removeStarsButton"
                visible: tab.vm.CanRemoveStars
                enabled: tab.vm.StarToolAvailable
                text: "Remove stars"
                tip: tab.vm.StarToolName + " takes the stars out; they become a layer of their own"
                onClicked: tab.controller ? tab.controller.removeStars() : tab.vm.removeStars()
            }
            ApplyButton {
                id: starsFromButton
                objectName: "StarsFromButton"
                enabled: tab.vm.StarToolAvailable
                text: "Stars from…"
                tip: "Lay the stars of another picture over this picture without its stars"
                onClicked: {
                    if (tab.controller)
                        windowStarsMenu.openBelow(starsFromButton);
                    else
                        starsFromMenu.popup(starsFromButton, 0, starsFromButton.height);
                }
            }
            ApplyButton {
                objectName: "dropStarsButton"
                visible: tab.vm.HasStars
                text: "Drop stars"
                tip: "Leave the stars out of the picture"
                onClicked: tab.controller ? tab.controller.dropStars() : tab.vm.DropStars()
            }
        }
        StyledCheckBox {
            objectName: "unscreenBox"
            visible: tab.vm.CanUnscreen
            text: "Unscreen the stars"
            checked: tab.vm.StarUnscreen
            onToggled: tab.vm.StarUnscreen = checked
            ToolTip.text: "Takes the stars out so that screening them back gives the picture as it was. StarXTerminator only."
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        NoteLine {
            objectName: "starToolNote"
            classes: ["muted"]
            text: tab.vm.StarToolNote
        }
    }

    ToolsCard {
        objectName: "sharpenCard"
        vm: tab.vm
        foldKey: "sharpen"
        open: tab.vm.SharpenOpen
        title: "DECONVOLUTION · SHARPEN"
        badge: tab.vm.BlurToolBadge
        unavailable: !tab.vm.BlurAvailable

        ColumnLayout {
            objectName: "sharpenSettings"
            Layout.fillWidth: true
            spacing: 4
            visible: tab.vm.BlurAvailable
            StyledCheckBox {
                objectName: "correctOnlyBox"
                visible: tab.vm.BlurIsExternal
                text: "Correct only, no sharpening"
                checked: tab.vm.BlurCorrectOnly
                onToggled: tab.vm.BlurCorrectOnly = checked
                ToolTip.text: "Fixes out-of-round stars and blur that differs across the picture, without sharpening"
                ToolTip.visible: hovered
                ToolTip.delay: 600
            }
            SliderRow {
                objectName: "strengthRow"
                visible: tab.vm.BlurIsBuiltIn
                label: "Strength"
                tip: "How many Richardson-Lucy iterations are run (4 to 20): more sharpens further. What differs from the model by less than the sky's noise is left alone, so the sky is not sharpened into grain"
                value: tab.vm.BlurNonstellar
                resetName: "BlurNonstellar"
                valueText: Format.show(tab.vm.BlurNonstellar, "{0:0.00}")
                onMoved: v => tab.vm.BlurNonstellar = v
            }
            ColumnLayout {
                objectName: "sharpeningPanel"
                Layout.fillWidth: true
                spacing: 4
                visible: !tab.vm.BlurCorrectOnly
                ColumnLayout {
                    objectName: "externalSharpenPanel"
                    Layout.fillWidth: true
                    spacing: 4
                    visible: tab.vm.BlurIsExternal
                    SliderRow {
                        objectName: "starsRow"
                        label: "Stars"
                        to: 0.7
                        value: tab.vm.BlurStars
                        resetName: "BlurStars"
                        valueText: Format.show(tab.vm.BlurStars, "{0:0.00}")
                        onMoved: v => tab.vm.BlurStars = v
                    }
                    SliderRow {
                        objectName: "nebulosityRow"
                        label: "Nebulosity"
                        value: tab.vm.BlurNonstellar
                        resetName: "BlurNonstellar"
                        valueText: Format.show(tab.vm.BlurNonstellar, "{0:0.00}")
                        onMoved: v => tab.vm.BlurNonstellar = v
                    }
                    SliderRow {
                        objectName: "halosRow"
                        label: "Star halos"
                        tip: "Below 0 shrinks the halos around stars, above 0 enlarges them"
                        from: -0.5
                        to: 0.5
                        value: tab.vm.BlurHalos
                        resetName: "BlurHalos"
                        valueText: Format.show(tab.vm.BlurHalos, "{0:+0.00;-0.00;0}")
                        onMoved: v => tab.vm.BlurHalos = v
                    }
                }
                StyledCheckBox {
                    objectName: "autoPsfBox"
                    text: "Find the blur from the stars"
                    checked: tab.vm.BlurAutoPsf
                    onToggled: tab.vm.BlurAutoPsf = checked
                    ToolTip.text: "Off: set the size of the blur yourself"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                }
                SliderRow {
                    objectName: "psfRow"
                    visible: tab.vm.ManualPsf
                    label: "Blur size (px)"
                    to: 8
                    value: tab.vm.BlurPsf
                    resetName: "BlurPsf"
                    valueText: Format.show(tab.vm.BlurPsf, "{0:0.0}")
                    onMoved: v => tab.vm.BlurPsf = v
                }
            }
            ApplyButton {
                objectName: "sharpenButton"
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 2
                text: "Sharpen"
                tip: "Deconvolves the linear data; when the stars are apart, they are put back in to measure the blur and both layers are updated"
                onClicked: tab.vm.sharpen()
            }
        }
        StyledText {
            objectName: "sharpenStarsNote"
            Layout.fillWidth: true
            visible: tab.vm.HasStars
            classes: ["muted"]
            font.pixelSize: 11
            wrapMode: Text.Wrap
            text: "Uses the separated stars to measure the blur and sharpens both Picture and Stars."
        }
        NoteLine {
            objectName: "blurToolNote"
            classes: ["muted"]
            text: tab.vm.BlurToolNote
        }
    }

    ToolsCard {
        objectName: "denoiseCard"
        vm: tab.vm
        foldKey: "denoise"
        open: tab.vm.DenoiseOpen
        title: "NOISE REDUCTION"
        badge: tab.vm.DenoiseToolBadge
        unavailable: !tab.vm.DenoiseAvailable

        ColumnLayout {
            objectName: "denoiseSettingsPanel"
            Layout.fillWidth: true
            spacing: 4
            visible: tab.vm.DenoiseAvailable
            DenoiseSettingsView {
                objectName: "denoiseSettings"
                Layout.fillWidth: true
                vm: tab.vm.Denoise
            }
            ApplyButton {
                objectName: "denoiseButton"
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 2
                text: "Denoise"
                tip: "Runs on the linear data of the layer you are editing"
                onClicked: tab.vm.denoise()
            }
        }
        NoteLine {
            objectName: "denoiseToolNote"
            classes: ["muted"]
            text: tab.vm.DenoiseToolNote
        }
    }

    // The window's STARS FROM menu: the target's other pictures and a file, through the commands.
    StarsFromMenu {
        id: windowStarsMenu
        controller: tab.controller
        uiScale: tab.uiScale
    }
    // Without the window: a picture file whose stars go over this picture.
    StyledMenu {
        id: starsFromMenu
        objectName: "starsFromMenu"
        title: "STARS FROM"
        StyledMenuItem {
            text: "A picture file…"
            onTriggered: starsFile.open()
        }
    }
    FileDialog {
        id: starsFile
        title: "Stars from a picture"
        nameFilters: ["Pictures (*.fits *.fit *.fts *.tif *.tiff *.xisf)", "All files (*)"]
        onAccepted: tab.vm.starsFromFile(starsFileChoice.path())
    }
    FileChoice {
        id: starsFileChoice
        dialog: starsFile
    }
}
