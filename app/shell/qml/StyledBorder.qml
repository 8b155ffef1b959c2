import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A container around one child, drawn from the theme's rules by class: "card", "chip", "tile"
// (lifts under the pointer, rings when "selected"), "segment", "viewglow" (shown with "pulse"),
// "quiet". Its spacing, border and margin come from the rules too; where no rule sets the
// spacing, the view's `padding` applies.
Control {
    id: border

    property list<string> classes: []
    property list<string> forcedStates: []
    default property alias content: border.contentItem
    readonly property StyleLook look: borderLook
    readonly property list<string> lookStates: {
        const s = [];
        if (border.hovered) s.push("pointerover");
        for (const f of border.forcedStates)
            if (s.indexOf(f) < 0) s.push(f);
        return s;
    }

    StyleLook {
        id: borderLook
        kind: "Border"
        classes: border.classes
        states: border.lookStates
    }

    implicitWidth: borderLook.width >= 0 ? borderLook.width
                   : border.implicitContentWidth + border.leftPadding + border.rightPadding
    implicitHeight: borderLook.height >= 0 ? borderLook.height
                    : border.implicitContentHeight + border.topPadding + border.bottomPadding
    hoverEnabled: borderLook.hitTestVisible
    visible: borderLook.visible
    opacity: borderLook.opacity
    font.family: Theme.fontFamily
    font.pixelSize: borderLook.fontSize
    leftInset: borderLook.margin.x
    topInset: borderLook.margin.y
    rightInset: borderLook.margin.z
    bottomInset: borderLook.margin.w
    leftPadding: borderLook.margin.x + borderLook.borderThickness.x + (borderLook.hasPadding ? borderLook.padding.x : border.padding)
    topPadding: borderLook.margin.y + borderLook.borderThickness.y + (borderLook.hasPadding ? borderLook.padding.y : border.padding)
    rightPadding: borderLook.margin.z + borderLook.borderThickness.z + (borderLook.hasPadding ? borderLook.padding.z : border.padding)
    bottomPadding: borderLook.margin.w + borderLook.borderThickness.w + (borderLook.hasPadding ? borderLook.padding.w : border.padding)
    transform: Translate {
        y: borderLook.translateY
        Behavior on y {
            enabled: borderLook.transitionMs > 0
            NumberAnimation { duration: borderLook.transitionMs }
        }
    }

    background: LookBox {
        look: borderLook
    }
}
