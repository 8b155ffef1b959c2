import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// What a StyledButton shows inside its box: an icon before the text (above it on side-rail
// buttons), centred or stretched as the rules say, and the side-rail marker at the left edge.
Item {
    id: content

    property string iconKey: ""
    property string text: ""
    property list<string> labelClasses: []
    // A size the button was given, which its text takes instead of the rule's.
    property bool ownFontSize: false
    property font sizedFont
    property bool side: false
    property bool showsMarker: false
    property bool stretch: false
    property bool fillHeight: false
    // The gap between the icon and the text.
    property real iconSpacing: 6
    // The widest the text may grow; a longer one ends in an ellipsis.
    property real maximumTextWidth: Infinity

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight

    GridLayout {
        id: grid
        anchors.left: content.stretch ? parent.left : undefined
        anchors.right: content.stretch ? parent.right : undefined
        anchors.horizontalCenter: content.stretch ? undefined : parent.horizontalCenter
        anchors.verticalCenter: content.fillHeight ? undefined : parent.verticalCenter
        anchors.top: content.fillHeight ? parent.top : undefined
        columns: content.side ? 1 : 2
        rowSpacing: 0
        columnSpacing: content.iconSpacing

        Icon {
            key: content.iconKey
            visible: content.iconKey !== ""
            Layout.alignment: Qt.AlignCenter
        }
        StyledText {
            id: label
            text: content.text
            visible: content.text !== ""
            classes: content.labelClasses
            elide: Text.ElideRight
            horizontalAlignment: content.stretch && !content.side ? Text.AlignLeft : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: content.stretch
            Layout.maximumWidth: content.maximumTextWidth
            ownFontSize: content.ownFontSize

            Binding on font {
                when: content.ownFontSize
                value: Theme.textFont(content.sizedFont, label.look.fontWeight, label.look.letterSpacing, label.look.underline)
            }
        }
    }
    StyledBorder {
        id: mark
        classes: ["sidemark"]
        visible: content.showsMarker && mark.look.visible
        x: mark.look.margin.x
        y: mark.look.margin.y
        width: mark.look.width
        height: parent.height - mark.look.margin.y - mark.look.margin.w
    }
}
