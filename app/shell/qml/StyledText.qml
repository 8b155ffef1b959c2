import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// Text that takes its look from the theme's rules by class names ("muted", "h1", "warn"...) and
// from the controls around it: a button's text colour, a grid cell's tabular figures, an
// underline under the pointer. The figures of the theme's font are tabular already.
// Plain text unless a view asks for markup: what it shows often comes from file names, headers or
// other programs, and a tag there must be shown as written, never drawn or fetched.
Text {
    id: label
    textFormat: Text.PlainText

    property list<string> classes: []
    readonly property StyleLook look: textLook
    // Where the `working` pulse stands in its cycle (0 to 1).
    property real pulsePhase

    StyleLook {
        id: textLook
        kind: "TextBlock"
        classes: label.classes
    }

    color: textLook.foreground
    opacity: textLook.working ? textLook.workingOpacity(label.pulsePhase) : textLook.opacity
    font.family: Theme.fontFamily
    font.pixelSize: textLook.fontSize
    font.weight: textLook.fontWeight
    font.letterSpacing: textLook.letterSpacing
    font.underline: textLook.underline
    Layout.topMargin: textLook.margin.y
    Layout.bottomMargin: textLook.margin.w
    Layout.alignment: textLook.horizontalAlignment === "Center" ? Qt.AlignHCenter | Qt.AlignVCenter : Qt.AlignVCenter

    NumberAnimation on pulsePhase {
        running: textLook.working
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
    }
}
