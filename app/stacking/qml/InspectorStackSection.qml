pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking

// The stack on screen in the single-frame view: its badge, title and detail, how it compares with
// the other stack when a difference shows, its measured lines (or the busy line while they are
// taken), the note under them, and the bars of all stacks. Empty texts take no room.
ColumnLayout {
    id: section

    // The stack dialog's state (StackDialogViewModel) and the stacking view model: plain objects
    // for QML's tools.
    required property var stack
    required property var vm
    // The badge's words and colours come from the view model once it names the shown set; until
    // then the neutral look.
    readonly property string badge: section.vm.ShownStackBadge ?? "STACK"
    readonly property color accent: section.vm.ShownStackAccent ?? Theme.colour("#A9B4C0")
    readonly property color soft: section.vm.ShownStackSoft ?? "transparent"
    readonly property var groups: section.stack.StackBarGroups

    spacing: 8

    StyledText {
        classes: ["label"]
        text: "STACK"
    }
    Rectangle {
        objectName: "InspectorStackBadge"
        Layout.alignment: Qt.AlignLeft
        implicitWidth: badgeText.implicitWidth + 20
        implicitHeight: badgeText.implicitHeight + 6
        radius: 9
        color: section.soft
        border.color: section.accent
        border.width: 1
        Text {
            id: badgeText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: 600
            color: section.accent
            text: section.badge
        }
    }
    Text {
        objectName: "InspectorStackTitle"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.textPrimary
        text: section.vm.ShownStackTitle ?? ""
    }
    StyledText {
        objectName: "InspectorStackDetail"
        Layout.fillWidth: true
        visible: (section.stack.ShownStackDetail ?? "") !== ""
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        text: section.stack.ShownStackDetail ?? ""
    }
    Text {
        objectName: "InspectorStackCompare"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: section.vm.StackDiffShown
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: 700
        color: section.accent
        text: section.stack.StackStatsTitle
    }
    StyledText {
        objectName: "InspectorStackBusy"
        visible: section.stack.StackStatsBusy
        classes: ["muted", "working"]
        font.pixelSize: 11
        text: "Measuring the stack…"
    }
    ColumnLayout {
        objectName: "InspectorStackStats"
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: section.stack.StackStats
            StackStatLine {
                Layout.fillWidth: true
            }
        }
    }
    StyledText {
        objectName: "InspectorStackNote"
        Layout.fillWidth: true
        visible: (section.stack.StackStatsNote ?? "") !== ""
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        text: section.stack.StackStatsNote ?? ""
    }
    ColumnLayout {
        objectName: "InspectorAllStacks"
        Layout.fillWidth: true
        Layout.topMargin: 6
        visible: section.groups !== undefined && section.groups !== null && section.groups.length > 0
        spacing: 4
        StyledText {
            classes: ["label"]
            text: "ALL STACKS"
        }
        StackBars {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            groups: section.groups
        }
    }
}
