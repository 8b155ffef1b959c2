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
    // Whether the view gave the text a font size of its own (font.pixelSize or font.pointSize,
    // between whole pixels too), which then stays instead of the rule's. Read once the text is
    // built, before the rule's size goes into its font; a control that sizes the text it draws
    // (a button or a check box given a size) says so by binding it.
    property bool ownFontSize: false
    property bool fontSizeKnown: false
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
    Binding on font.pixelSize {
        when: label.fontSizeKnown && !label.ownFontSize
        // Whole pixels, a rule's half pixel cut off as it always was (13.5 draws at 13).
        value: Math.trunc(textLook.fontSize)
        // Turned off by a control that sizes the text after it was built, which then sets the
        // whole font: restoring would put back the unset size from before the text was built.
        restoreMode: Binding.RestoreNone
    }
    Component.onCompleted: {
        if (Theme.hasOwnSize(label.font))
            label.ownFontSize = true;
        label.fontSizeKnown = true;
    }
    font.weight: textLook.fontWeight
    font.letterSpacing: textLook.letterSpacing
    font.underline: textLook.underline
    Layout.topMargin: textLook.margin.y
    Layout.bottomMargin: textLook.margin.w
    Layout.alignment: textLook.horizontalAlignment === "Center" ? Qt.AlignHCenter | Qt.AlignVCenter : Qt.AlignVCenter

    NumberAnimation on pulsePhase {
        running: textLook.working && label.visible
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
    }
}
