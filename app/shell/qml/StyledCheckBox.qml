import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The standard check box with the theme's text. No rule covers its box: it is drawn like a text
// input's, filled with the accent while checked, as the standard dark theme does.
CheckBox {
    id: box

    property list<string> classes: []
    property list<string> forcedStates: []
    // Plain unless a view builds markup around parts it has escaped.
    property int textFormat: Text.PlainText
    readonly property StyleLook look: boxLook
    // Whether the window gave the box a font size of its own (font.pixelSize or font.pointSize,
    // between whole pixels too): its text then takes that size instead of the rule's. Read once
    // the box is built, before the rule's size goes into its font.
    property bool ownFontSize: false
    property bool fontSizeKnown: false
    readonly property StyleLook textLook: (box.contentItem as StyledText)?.look ?? null
    readonly property bool showHover: box.hovered || box.forcedStates.indexOf("pointerover") >= 0

    StyleLook {
        id: boxLook
        kind: "CheckBox"
        classes: box.classes
        states: {
            const s = box.forcedStates.slice();
            if (box.hovered && s.indexOf("pointerover") < 0) s.push("pointerover");
            if (box.checked) s.push("checked");
            if (!box.enabled) s.push("disabled");
            return s;
        }
    }

    hoverEnabled: true
    spacing: 8
    font.family: Theme.fontFamily
    Binding on font.pixelSize {
        when: box.fontSizeKnown && !box.ownFontSize
        value: boxLook.fontSize
    }
    Component.onCompleted: {
        box.ownFontSize = Theme.hasOwnSize(box.font);
        box.fontSizeKnown = true;
    }
    opacity: box.enabled ? 1 : 0.45

    indicator: Rectangle {
        x: box.leftPadding
        y: (box.height - 18) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: box.checkState !== Qt.Unchecked ? Theme.accent : Theme.colour("C_0C1017")
        border.width: 1
        border.color: box.checkState !== Qt.Unchecked ? Theme.accent
                      : box.showHover ? Theme.colour("C_39424F") : Theme.colour("C_2A3340")

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: box.checkState === Qt.PartiallyChecked ? "\u2013" : "\u2713"
            visible: box.checkState !== Qt.Unchecked
            color: Theme.colour("C_FFFFFF")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.bold: true
        }
        // The standard theme's keyboard focus: a light ring round the box Tab moved to.
        Rectangle {
            objectName: "FocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.colour("C_FFFFFF")
            visible: box.visualFocus
        }
    }
    contentItem: StyledText {
        text: box.text
        textFormat: box.textFormat
        color: boxLook.foreground
        leftPadding: box.indicator.width + box.spacing
        verticalAlignment: Text.AlignVCenter
        ownFontSize: box.ownFontSize

        Binding on font {
            when: box.ownFontSize && box.textLook !== null
            value: Theme.textFont(box.font, box.textLook.fontWeight, box.textLook.letterSpacing, box.textLook.underline)
        }
    }
}
