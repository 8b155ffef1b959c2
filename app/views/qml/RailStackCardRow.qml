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

    // The card's words as they are, never read as markup.
    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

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
                // One line of two runs, the target in bold and the filter in grey after a space,
                // cut as a whole with an ellipsis. (The theme's font has no semibold face, so its
                // weight 600 is this bold.)
                StyledText {
                    objectName: "RailStackTitle"
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    text: "<b>" + row.escaped(row.card.Target) + "</b> <font color=\"" + Theme.colour("C_AEB8C4")
                          + "\">" + row.escaped(row.card.Filter) + "</font>"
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
