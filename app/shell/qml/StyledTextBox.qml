import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The standard text input with the theme's box; the border turns accent while it has focus.
TextField {
    id: field

    property list<string> classes: []
    readonly property StyleLook look: fieldLook

    StyleLook {
        id: fieldLook
        kind: "TextBox"
        classes: field.classes
        states: field.enabled ? [] : ["disabled"]
    }

    color: fieldLook.foreground
    opacity: field.enabled ? fieldLook.opacity : 0.5
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.accent
    selectedTextColor: Theme.colour("C_FFFFFF")
    font.family: Theme.fontFamily
    font.pixelSize: fieldLook.fontSize
    leftPadding: fieldLook.padding.x + fieldLook.borderThickness.x
    topPadding: fieldLook.padding.y + fieldLook.borderThickness.y
    rightPadding: fieldLook.padding.z + fieldLook.borderThickness.z
    bottomPadding: fieldLook.padding.w + fieldLook.borderThickness.w
    implicitWidth: Math.max(160, field.contentWidth + field.leftPadding + field.rightPadding)
    implicitHeight: Math.max(fieldLook.minHeight, field.contentHeight + field.topPadding + field.bottomPadding)

    background: LookBox {
        look: fieldLook
        stroke: field.activeFocus ? Theme.accent : fieldLook.borderColour
    }
}
