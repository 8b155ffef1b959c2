import QtQuick
import Orvella.Shell

// Text that takes its look from the theme's rules by class names ("muted", "h1", "warn"...).
Text {
    id: label

    property list<string> classes: []
    readonly property var look: Theme.style("TextBlock", label.classes, [])

    color: label.look.Foreground !== undefined ? label.look.Foreground : Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: label.look.FontSize !== undefined ? Number(label.look.FontSize) : Theme.fontSize
    font.weight: label.look.FontWeight === "Bold" ? Font.Bold
                 : label.look.FontWeight === "SemiBold" ? Font.DemiBold : Font.Normal
}
