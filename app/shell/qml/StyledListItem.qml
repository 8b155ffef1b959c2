import QtQuick
import QtQuick.Controls
import Orvella.Shell

// One entry of a StyledList. Hover and selection, which no rule covers, take the standard dark
// theme's colours from the palette.
ItemDelegate {
    id: entry

    property list<string> classes: []
    property list<string> forcedStates: []
    readonly property StyleLook look: entryLook
    readonly property bool showHover: entry.hovered || entry.forcedStates.indexOf("pointerover") >= 0

    StyleLook {
        id: entryLook
        kind: "ListBoxItem"
        classes: entry.classes
        states: {
            const s = entry.forcedStates.slice();
            if (entry.hovered && s.indexOf("pointerover") < 0) s.push("pointerover");
            if (entry.highlighted) s.push("selected");
            if (!entry.enabled) s.push("disabled");
            return s;
        }
    }

    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: entryLook.fontSize
    leftInset: entryLook.margin.x
    topInset: entryLook.margin.y
    rightInset: entryLook.margin.z
    bottomInset: entryLook.margin.w
    leftPadding: entryLook.margin.x + entryLook.padding.x
    topPadding: entryLook.margin.y + entryLook.padding.y
    rightPadding: entryLook.margin.z + entryLook.padding.z
    bottomPadding: entryLook.margin.w + entryLook.padding.w
    implicitHeight: entry.implicitContentHeight + entry.topPadding + entry.bottomPadding

    contentItem: StyledText {
        text: entry.text
        color: entry.highlighted ? entry.palette.highlightedText : entryLook.foreground
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: LookBox {
        look: entryLook
        fill: entry.highlighted ? entry.palette.highlight
              : entry.showHover ? entry.palette.midlight : entryLook.background
    }
}
