import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// One measure of the stack on view: its name taking the free width, its value, and its change in
// a fixed 64-wide column so the changes of all lines end at one right edge.
RowLayout {
    id: line

    required property var modelData

    objectName: "StackStatLine"
    spacing: 8
    Layout.bottomMargin: 5

    component Tipped: StyledText {
        id: tipped
        property string tip
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered && tipped.tip !== ""
        ToolTip.delay: 600
        ToolTip.text: tipped.tip
    }

    Tipped {
        objectName: "StackStatName"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        classes: ["muted"]
        tip: line.modelData.Tip
        text: line.modelData.Name
        clip: true
    }
    Tipped {
        classes: ["metric"]
        tip: line.modelData.Tip
        text: line.modelData.Value
    }
    Text {
        textFormat: Text.PlainText
        Layout.preferredWidth: 64
        Layout.minimumWidth: 64
        Layout.maximumWidth: 64
        horizontalAlignment: Text.AlignRight
        text: line.modelData.Change
        font.family: "monospace"
        font.pixelSize: 12
        color: line.modelData.ChangeBrush
    }
}
