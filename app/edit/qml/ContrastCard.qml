import QtQuick
import Orvella.Shell
import Orvella.Edit

// Colour balance, contrast, saturation, the green or magenta cast and, on the stars layer of a
// colour picture, magenta halos.
Card {
    id: card

    objectName: "ContrastCard"
    foldKey: "contrast"
    open: card.vm.ContrastOpen
    title: "CONTRAST AND COLOR"

    SliderRow {
        objectName: "TemperatureRow"
        visible: card.vm.IsColour
        label: "Temperature"
        tip: "Color balance: left is cooler (bluer), right warmer (yellower). Only the light over the sky changes and its brightness is kept, so the sky stays grey"
        from: -1
        value: card.vm.Temperature
        resetName: "Temperature"
        valueText: Format.show(card.vm.Temperature, "{0:+0%;-0%;0%}")
        onMoved: v => card.vm.Temperature = v
    }
    SliderRow {
        objectName: "TintRow"
        visible: card.vm.IsColour
        label: "Tint"
        tip: "Color balance: left is greener, right more magenta. Only the light over the sky changes and its brightness is kept, so the sky stays grey"
        from: -1
        value: card.vm.Tint
        resetName: "Tint"
        valueText: Format.show(card.vm.Tint, "{0:+0%;-0%;0%}")
        onMoved: v => card.vm.Tint = v
    }
    SliderRow {
        objectName: "ContrastRow"
        label: "Contrast"
        from: -0.9
        to: 0.9
        value: card.vm.Contrast
        resetName: "Contrast"
        valueText: Format.show(card.vm.Contrast, "{0:+0.00;-0.00;0}")
        onMoved: v => card.vm.Contrast = v
    }
    SliderRow {
        objectName: "SaturationRow"
        visible: card.vm.IsColour
        label: "Saturation"
        tip: "1 leaves the color as it is, 0 is grey"
        to: 3
        value: card.vm.Saturation
        resetName: "Saturation"
        valueText: Format.show(card.vm.Saturation, "{0:0.00}")
        onMoved: v => card.vm.Saturation = v
    }
    SliderRow {
        objectName: "ScnrRow"
        visible: card.vm.IsColour
        label: "SCNR"
        tip: "Takes out a green cast or green noise, or a magenta (violet) cast, without touching the other colors; the brightness is kept. Off by default: the pink of H-alpha and H-beta emission is real"
        value: card.vm.ScnrAmount
        resetName: "ScnrAmount"
        valueText: Format.show(card.vm.ScnrAmount, "{0:0.00}")
        onMoved: v => card.vm.ScnrAmount = v
    }
    ChoiceRow {
        objectName: "ScnrModeRow"
        visible: card.vm.IsColour
        comboTip: "Green: too much green. Magenta: too little (violet). Average neutral is gentle; maximum neutral takes out more"
        model: ["Green · average neutral", "Green · maximum neutral", "Magenta · average neutral", "Magenta · maximum neutral"]
        currentIndex: card.vm.ScnrMode
        onActivated: index => card.vm.ScnrMode = index
    }
    SliderRow {
        objectName: "HaloMagentaRow"
        visible: card.vm.ShowHaloMagenta
        label: "Magenta halos"
        tip: "Takes the magenta (purple) out of star halos and rings: the part red and blue both have over green goes, so a halo keeps its own red or blue tint and white cores are untouched"
        value: card.vm.HaloMagenta
        resetName: "HaloMagenta"
        valueText: Format.show(card.vm.HaloMagenta, "{0:P0}")
        onMoved: v => card.vm.HaloMagenta = v
    }
}
