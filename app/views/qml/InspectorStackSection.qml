import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The stack on screen in the single-frame view: its title and detail, and its measured lines when
// the view model offers them.
ColumnLayout {
    id: section

    // The stack dialog's state (StackDialogViewModel): a plain object for QML's tools.
    required property var stack
    property var stats: []

    spacing: 8

    StyledText {
        classes: ["label"]
        text: "STACK"
    }
    Text {
        objectName: "InspectorStackTitle"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.textPrimary
        text: section.stack.StackTitle
    }
    StyledText {
        objectName: "InspectorStackDetail"
        Layout.fillWidth: true
        visible: section.stack.ShownStackDetail !== ""
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        text: section.stack.ShownStackDetail
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: section.stats
            StackStatLine {
                Layout.fillWidth: true
            }
        }
    }
}
