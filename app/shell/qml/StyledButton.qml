import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// A push button drawn from the theme's rules; made checkable it is a toggle button, with the
// toggle rules. Its classes ("accent", "link", "seg", "side"...) and states (pointer over,
// checked, disabled) pick the painted box, spacing, size and text; an icon takes the button's
// text colour; a checked side-rail toggle shows its marker at the left edge.
Button {
    id: button

    property list<string> classes: []
    // States shown whatever the pointer does (the control gallery shows hover this way).
    property list<string> forcedStates: []
    // An icon of the set, drawn before the text (above it on side-rail buttons).
    property string iconKey: ""
    // The gap between that icon and the text.
    property real iconSpacing: 6
    // The widest its text may grow before it is cut with an ellipsis.
    property real maximumTextWidth: Infinity
    property list<string> labelClasses: []
    // Whether the window gave the button a font size of its own (font.pixelSize or
    // font.pointSize, between whole pixels too): its text then takes that size instead of the
    // rule's. Read once the button is built, before the rule's size goes into its font.
    property bool ownFontSize: false
    property bool fontSizeKnown: false
    readonly property StyleLook look: buttonLook
    readonly property bool side: button.classes.indexOf("side") >= 0
    readonly property list<string> lookStates: {
        const s = [];
        if (button.hovered) s.push("pointerover");
        if (button.checked) s.push("checked");
        if (!button.enabled) s.push("disabled");
        for (const f of button.forcedStates)
            if (s.indexOf(f) < 0) s.push(f);
        return s;
    }

    StyleLook {
        id: buttonLook
        kind: button.checkable ? "ToggleButton" : "Button"
        classes: button.classes
        states: button.lookStates
        part: true
    }
    HoverHandler {
        cursorShape: buttonLook.handCursor ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    hoverEnabled: true
    font.family: Theme.fontFamily
    Binding on font.pixelSize {
        when: button.fontSizeKnown && !button.ownFontSize
        value: buttonLook.fontSize
    }
    Component.onCompleted: {
        button.ownFontSize = Theme.hasOwnSize(button.font);
        button.fontSizeKnown = true;
    }
    font.weight: buttonLook.fontWeight
    opacity: !button.enabled && !buttonLook.disabledRuled ? 0.45 * buttonLook.opacity : buttonLook.opacity
    leftPadding: buttonLook.padding.x
    topPadding: buttonLook.padding.y
    rightPadding: buttonLook.padding.z
    bottomPadding: buttonLook.padding.w
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    implicitWidth: buttonLook.width >= 0 ? buttonLook.width
                   : Math.max(buttonLook.minWidth, button.implicitContentWidth + button.leftPadding + button.rightPadding)
    implicitHeight: buttonLook.height >= 0 ? buttonLook.height
                    : Math.max(buttonLook.minHeight, button.implicitContentHeight + button.topPadding + button.bottomPadding)
    Layout.fillWidth: buttonLook.horizontalAlignment === "Stretch"
    Layout.alignment: buttonLook.horizontalAlignment === "Left" ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignVCenter

    contentItem: ButtonContent {
        iconKey: button.iconKey
        iconSpacing: button.iconSpacing
        maximumTextWidth: button.maximumTextWidth
        text: button.text
        labelClasses: button.labelClasses
        ownFontSize: button.ownFontSize
        sizedFont: button.font
        side: button.side
        showsMarker: button.side && button.checkable
        stretch: buttonLook.horizontalContentAlignment === "Stretch"
        fillHeight: buttonLook.verticalContentAlignment === "Stretch"
    }
    background: LookBox {
        look: buttonLook
        // The standard theme's keyboard focus: a light ring round the control Tab moved to.
        Rectangle {
            objectName: "FocusRing"
            anchors.fill: parent
            anchors.margins: -2
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.colour("C_FFFFFF")
            visible: button.visualFocus
        }
    }
}
