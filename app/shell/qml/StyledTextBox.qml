import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The standard text input with the theme's box; the border turns accent while it has focus.
TextField {
    id: field

    property list<string> classes: []
    readonly property StyleLook look: fieldLook
    // Whether the window gave the box a font size of its own (font.pixelSize or font.pointSize,
    // between whole pixels too), which then stays instead of the rule's. Read once the box is
    // built, before the rule's size goes into its font.
    property bool ownFontSize: false
    property bool fontSizeKnown: false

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
    Binding on font.pixelSize {
        when: field.fontSizeKnown && !field.ownFontSize
        value: fieldLook.fontSize
    }
    Component.onCompleted: {
        field.ownFontSize = Theme.hasOwnSize(field.font);
        field.fontSizeKnown = true;
    }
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
