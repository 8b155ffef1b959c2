pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Colour by colour: saturation, brightness and hue of six colours on three pages, one shown at a
// time. Colour pictures only.
Card {
    id: card

    objectName: "ByColorCard"
    visible: card.vm.IsColour
    foldKey: "bycolor"
    open: card.vm.ByColorOpen
    title: "BY COLOR"
    headerSpacing: 0
    header: [
        StyledButton {
            objectName: "ResetByColorLink"
            classes: ["link"]
            text: "Reset"
            ToolTip.text: "Put the six sliders shown back where they started"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: card.vm.ResetColorSaturation()
        }
    ]

    // The six colours: label, dot, and the three properties with their tooltips.
    readonly property var colours: [
        { name: "Red", dot: Theme.colour("C_E5484A"), sat: "SatRed", lum: "LumRed", hue: "HueRed",
          satTip: "Red saturation (Ha emission, red stars): 1 leaves it as it is, 0 removes red chroma, above 1 boosts it",
          hueTip: "Red hue: right turns red towards yellow (orange), left towards magenta" },
        { name: "Yellow", dot: Theme.colour("WarnBrush"), sat: "SatYellow", lum: "LumYellow", hue: "HueYellow",
          satTip: "Yellow / gold saturation (SHO golden rims, warm galaxy cores, yellow/orange stars)",
          hueTip: "Yellow hue: right turns yellow towards green, left towards orange and red" },
        { name: "Green", dot: Theme.colour("GoodBrush"), sat: "SatGreen", lum: "LumGreen", hue: "HueGreen",
          satTip: "Green saturation (SHO Ha green or residual green cast)",
          hueTip: "Green hue: left turns green towards gold and yellow (SHO Ha), right towards cyan" },
        { name: "Cyan", dot: Theme.colour("C_5AAAD2"), sat: "SatCyan", lum: "LumCyan", hue: "HueCyan",
          satTip: "Cyan / teal saturation (OIII emission in HOO and SHO pictures)",
          hueTip: "Cyan hue: right turns cyan towards blue (OIII), left towards green" },
        { name: "Blue", dot: Theme.colour("InfoBrush"), sat: "SatBlue", lum: "LumBlue", hue: "HueBlue",
          satTip: "Blue saturation (reflection nebulae, spiral arms, OIII blue, hot blue stars)",
          hueTip: "Blue hue: right turns blue towards violet, left towards cyan" },
        { name: "Magenta", dot: Theme.colour("C_A48BE6"), sat: "SatMagenta", lum: "LumMagenta", hue: "HueMagenta",
          satTip: "Magenta / violet saturation (H-alpha + H-beta pink emission or magenta star halos)",
          hueTip: "Magenta hue: right turns magenta towards red, left towards violet and blue" }
    ]

    component Page: ColumnLayout {
        id: page
        required property string which
        required property real from
        required property real to
        required property real step
        required property real largeStep
        required property string format
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: card.colours
            delegate: SliderRow {
                id: colourRow
                required property var modelData
                readonly property string key: colourRow.modelData[page.which]
                objectName: colourRow.key + "Row"
                dot: colourRow.modelData.dot
                label: colourRow.modelData.name
                tip: page.which === "sat" ? colourRow.modelData.satTip
                     : page.which === "hue" ? colourRow.modelData.hueTip
                     : "Brightness of this colour: 1 leaves it as it is, below 1 darker, above 1 brighter"
                from: page.from
                to: page.to
                stepSize: page.step
                largeStep: page.largeStep
                value: card.vm[colourRow.key]
                resetName: colourRow.key
                valueText: Format.show(card.vm[colourRow.key], page.format)
                onMoved: v => card.vm[colourRow.key] = v
            }
        }
    }

    StyledBorder {
        classes: ["segment"]
        Layout.fillWidth: true
        Layout.bottomMargin: 2
        padding: 2
        RowLayout {
            spacing: 0
            BoundToggle {
                objectName: "HueSaturationButton"
                classes: ["seg"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Saturation"
                tip: "How colourful each colour is"
                on: card.vm.HueShowsSaturation
                onClicked: card.vm.ByColorPage = 0
            }
            BoundToggle {
                objectName: "HueBrightnessButton"
                classes: ["seg"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Brightness"
                tip: "How bright each colour is: brighten faint Ha or OIII, darken a colour, keeping its hue; grey and the sky's noise are left alone"
                on: card.vm.HueShowsBrightness
                onClicked: card.vm.ByColorPage = 1
            }
            BoundToggle {
                objectName: "HueHueButton"
                classes: ["seg"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Hue"
                tip: "Turns each colour towards its neighbours, keeping its brightness: green Ha towards gold in SHO, cyan OIII towards blue; grey and the sky's noise are left alone"
                on: card.vm.HueShowsHue
                onClicked: card.vm.ByColorPage = 2
            }
        }
    }
    Page {
        objectName: "SaturationPage"
        visible: card.vm.HueShowsSaturation
        which: "sat"
        from: 0
        to: 2.5
        step: 0
        largeStep: 0
        format: "{0:0.00}"
    }
    Page {
        objectName: "BrightnessPage"
        visible: card.vm.HueShowsBrightness
        which: "lum"
        from: 0.5
        to: 1.5
        step: 0.01
        largeStep: 0.05
        format: "{0:0.00}"
    }
    Page {
        objectName: "HuePage"
        visible: card.vm.HueShowsHue
        which: "hue"
        from: -60
        to: 60
        step: 1
        largeStep: 5
        format: "{0:+0;-0;0}°"
    }
}
