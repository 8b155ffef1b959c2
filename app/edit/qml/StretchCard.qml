import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// How the active layer's linear data is stretched; after a merge, midtones and levels only.
Card {
    id: card

    required property EditorWindowController controller

    objectName: "StretchCard"
    foldKey: "stretch"
    open: card.vm.StretchOpen
    title: card.vm.StretchSectionTitle
    header: [
        StyledButton {
            objectName: "AutoStretchLink"
            classes: ["link"]
            text: "Auto"
            visible: !card.vm.IsMergedLayer
            ToolTip.text: "The automatic stretch again"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: card.vm.ResetStretch()
        },
        StyledButton {
            objectName: "ResetLookLink"
            classes: ["link"]
            text: "Reset all"
            ToolTip.text: "Stretch, curves, contrast and color of this layer back to the start"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: {
                card.vm.ResetLook();
                card.controller.updateCurveTabs();
            }
        }
    ]

    ChoiceRow {
        objectName: "StretchModeRow"
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        visible: !card.vm.IsMergedLayer
        label: "Curve"
        comboTip: "Hyperbolic: inverse hyperbolic sine anchored just under the sky level, fitted to each picture (keeps core contrast and true star/nebula colors). MTF: classic midtone transfer function"
        model: ["Hyperbolic (adaptive)", "Classic MTF"]
        currentIndex: card.vm.StretchModeIndex
        onActivated: index => card.vm.StretchModeIndex = index
    }
    SliderRow {
        objectName: "BrightnessRow"
        label: card.vm.BrightnessLabel
        tip: "How bright the stretch makes the sky (the picture) or a typical star (the stars)"
        from: card.vm.BrightnessMin
        to: card.vm.BrightnessMax
        value: card.vm.Brightness
        resetName: "Brightness"
        valueText: Format.show(card.vm.Brightness, "{0:0.00}")
        onMoved: v => card.vm.Brightness = v
    }
    SliderRow {
        objectName: "BlackClipRow"
        visible: !card.vm.StarsActive
        label: "Black point"
        tip: "Towards 0 darkens the sky and clips the faintest light; lower keeps more of it"
        from: -6
        to: 0
        value: card.vm.BlackClip
        resetName: "BlackClip"
        valueText: Format.show(card.vm.BlackClip, "{0:0.0}")
        onMoved: v => card.vm.BlackClip = v
    }
    SliderRow {
        objectName: "WhiteRow"
        label: "White point"
        tip: "Lower lets the brightest light clip to white, which brightens everything else"
        from: 0.2
        to: 1
        value: card.vm.White
        resetName: "White"
        valueText: Format.show(card.vm.White, "{0:P0}")
        onMoved: v => card.vm.White = v
    }
    SliderRow {
        objectName: "HighlightCompressRow"
        label: card.vm.HighlightCompressLabel
        tip: card.vm.HighlightCompressTip
        value: card.vm.HighlightCompress
        resetName: "HighlightCompress"
        valueText: Format.show(card.vm.HighlightCompress, "{0:P0}")
        onMoved: v => card.vm.HighlightCompress = v
    }
    SliderRow {
        objectName: "ColorKeepRow"
        visible: card.vm.ShowLinearColorGrip
        label: "Color grip"
        tip: "Photometric vector color grip: preserves linear RGB color ratios and compresses bright highlights along constant hue toward white"
        value: card.vm.ColorKeep
        resetName: "ColorKeep"
        valueText: Format.show(card.vm.ColorKeep, "{0:P0}")
        onMoved: v => card.vm.ColorKeep = v
    }
    SliderRow {
        objectName: "CoreSoftnessRow"
        visible: card.vm.StarsActive
        label: "Core softness"
        tip: "Softens the core-to-halo color transition on bright saturated stars so they do not show orange, yellow or reddish rings around white cores"
        value: card.vm.CoreSoftness
        resetName: "CoreSoftness"
        valueText: Format.show(card.vm.CoreSoftness, "{0:P0}")
        onMoved: v => card.vm.CoreSoftness = v
    }
    SliderRow {
        objectName: "ChannelStretchRow"
        visible: card.vm.ShowUnlinkedChannels
        label: "Unlinked"
        tip: "Unlinked channels: stretches each color on its own. Every channel gets its own black point and brightness, so a weak channel (OIII in HOO or SHO) comes up to the others and the sky is neutral. 0 is one stretch for all three, which keeps the colors' ratios (best for broadband); the colors of a broadband picture are flattened as this goes up"
        value: card.vm.ChannelStretch
        resetName: "ChannelStretch"
        valueText: Format.show(card.vm.ChannelStretch, "{0:0.00}")
        onMoved: v => card.vm.ChannelStretch = v
    }
    SliderRow {
        objectName: "StarReduceRow"
        visible: card.vm.StarsActive
        label: "Star reduction"
        tip: "Makes the stars smaller by eroding them (about 2 pixels of the full-size picture), as star reduction scripts do with a starless picture and its stars. Unlike sharpening it also shrinks stars too small to resolve. Star tightness fades the faint parts instead; the two work together"
        value: card.vm.StarReduce
        resetName: "StarReduce"
        valueText: Format.show(card.vm.StarReduce, "{0:P0}")
        onMoved: v => card.vm.StarReduce = v
    }
    ChoiceRow {
        objectName: "StarReduceModeRow"
        visible: card.vm.StarsActive
        comboTip: "Halos: only the faint outer part of each star is eroded, so halos and small stars shrink while bright cores keep their size. Whole stars: every star is eroded, small ones the most"
        model: ["Halos (keep the cores)", "Whole stars"]
        currentIndex: card.vm.StarReduceMode
        onActivated: index => card.vm.StarReduceMode = index
    }
    SliderRow {
        objectName: "OpacityRow"
        visible: card.vm.StarsActive
        label: "Star strength"
        tip: "How much of the stars is put over the picture"
        to: 1.5
        value: card.vm.Opacity
        resetName: "Opacity"
        valueText: Format.show(card.vm.Opacity, "{0:P0}")
        onMoved: v => card.vm.Opacity = v
    }
}
