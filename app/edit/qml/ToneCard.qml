import QtQuick
import Orvella.Shell
import Orvella.Edit

// Local tone of the picture layer: lifted faint nebula, recovered cores, deeper dust lanes, fine
// detail. Hidden while the stars layer is edited.
Card {
    id: card

    objectName: "ToneCard"
    visible: !card.vm.StarsActive
    foldKey: "tone"
    open: card.vm.ToneOpen
    title: "TONE AND DUST STRUCTURE"
    titleTip: "Unlike a curve, how much each part changes depends on its surroundings: faint nebula is brought up while the empty sky at the same level stays dark, and its noise is not raised"

    SliderRow {
        objectName: "ShadowsRow"
        label: "Shadows"
        tip: "Faint nebula: right lifts faint dust and outer nebula shells over the sky while the dark sky and dust-lane silhouettes stay down; left darkens the faint regions"
        from: -1
        value: card.vm.Shadows
        resetName: "Shadows"
        valueText: Format.show(card.vm.Shadows, "{0:+0%;-0%;0%}")
        onMoved: v => card.vm.Shadows = v
    }
    SliderRow {
        objectName: "HighlightsRow"
        label: "Highlights"
        tip: "Core recovery: left brings bright regions (nebula and galaxy cores) down so their detail shows, right brightens bright knots towards white without clipping"
        from: -1
        value: card.vm.Highlights
        resetName: "Highlights"
        valueText: Format.show(card.vm.Highlights, "{0:+0%;-0%;0%}")
        onMoved: v => card.vm.Highlights = v
    }
    SliderRow {
        objectName: "DarkStructuresRow"
        label: "Dark structures"
        tip: "Dust lanes: deepens dark Barnard and LDN lanes and Bok globules where they are darker than the brighter nebula round them. The empty sky is left alone and nothing is clipped to black"
        value: card.vm.DarkStructures
        resetName: "DarkStructures"
        valueText: Format.show(card.vm.DarkStructures, "{0:P0}")
        onMoved: v => card.vm.DarkStructures = v
    }
    SliderRow {
        objectName: "FineDetailRow"
        label: "Fine detail"
        tip: "Brings out fine and medium filaments, edges and spiral-arm detail, only where they stand over the sky's noise"
        value: card.vm.FineDetail
        resetName: "FineDetail"
        valueText: Format.show(card.vm.FineDetail, "{0:P0}")
        onMoved: v => card.vm.FineDetail = v
    }
}
