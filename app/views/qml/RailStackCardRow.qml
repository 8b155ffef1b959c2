import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// One stored stack in the rail: a tick box (ticked stacks of one target make a colour picture)
// and a line that shows the stack, with its filter's colour bar, target and filter, and details.
RowLayout {
    id: row

    required property RecentStackCard card

    signal openRequested(RecentStackCard card)

    objectName: "RailStackCard"
    spacing: 2

    StyledCheckBox {
        objectName: "RailStackTick"
        Layout.alignment: Qt.AlignVCenter
        padding: 0
        checked: row.card.Ticked
        onToggled: row.card.Ticked = checked
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Tick the stacks of one target, one per filter, to make a color picture of them"
    }
    StyledButton {
        id: open
        objectName: "RailStackOpen"
        Layout.fillWidth: true
        classes: ["menuitem"]
        leftPadding: 4
        rightPadding: 4
        topPadding: 3
        bottomPadding: 3
        onClicked: row.openRequested(row.card)
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: row.card.Tip
        contentItem: RowLayout {
            spacing: 7
            Rectangle {
                objectName: "RailStackFilterBar"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 4
                implicitHeight: 26
                radius: 2
                color: row.card.FilterBrush
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    StyledText {
                        objectName: "RailStackTarget"
                        // The target keeps its whole name before the filter gives way.
                        Layout.maximumWidth: implicitWidth
                        font.pixelSize: 12
                        font.weight: 600
                        elide: Text.ElideRight
                        text: row.card.Target
                    }
                    StyledText {
                        objectName: "RailStackFilter"
                        Layout.fillWidth: true
                        font.pixelSize: 12
                        color: Theme.colour("C_AEB8C4")
                        elide: Text.ElideRight
                        text: row.card.Filter
                    }
                }
                Text {
                    objectName: "RailStackSubtitle"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pointSize: 7.875  // 10.5 px at 96 dpi
                    elide: Text.ElideRight
                    text: row.card.Subtitle
                }
            }
        }
    }
}
