import QtQuick
import QtQuick.Controls
import Orvella.Shell

// An entry of a StyledMenu, drawn as a `menuitem` button: transparent, its hover box switching
// at once; a checkable entry shows a check mark while on.
MenuItem {
    id: entry

    property list<string> forcedStates: []
    readonly property StyleLook look: entryLook

    StyleLook {
        id: entryLook
        kind: "Button"
        classes: ["menuitem"]
        part: true
        states: {
            const s = entry.forcedStates.slice();
            if ((entry.hovered || entry.highlighted) && s.indexOf("pointerover") < 0) s.push("pointerover");
            if (!entry.enabled) s.push("disabled");
            return s;
        }
    }

    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: entryLook.fontSize
    opacity: entry.enabled ? 1 : 0.45
    leftPadding: entryLook.padding.x
    topPadding: entryLook.padding.y
    rightPadding: entryLook.padding.z
    bottomPadding: entryLook.padding.w
    implicitWidth: Math.max(180, entry.implicitContentWidth + entry.leftPadding + entry.rightPadding)
    implicitHeight: entry.implicitContentHeight + entry.topPadding + entry.bottomPadding

    indicator: Item {}
    arrow: Item {}
    contentItem: Row {
        spacing: 6
        StyledText {
            width: 14
            text: entry.checkable && entry.checked ? "\u2713" : ""
            verticalAlignment: Text.AlignVCenter
        }
        StyledText {
            text: entry.text
            verticalAlignment: Text.AlignVCenter
        }
    }
    background: LookBox {
        look: entryLook
    }
}
