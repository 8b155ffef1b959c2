import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// One target and filter of the storage summary: its title opens all its frames, one link each
// opens its kept, weaker and unusable frames, then the time kept with a bar, the space a move
// frees and the button that moves the group's rejected frames. A dot stands only before a link
// that shows, so two dots never meet.
Item {
    id: row

    required property SummaryGroup modelData
    // The view model whose commands the row runs (the list's, not the row's own).
    property MainViewModel vm

    objectName: "SummaryGroupRow"
    // A group with nothing to move is dimmed (the "quiet" look).
    opacity: row.modelData.IsQuiet ? 0.55 : 1
    implicitWidth: line.implicitWidth + 20
    implicitHeight: line.implicitHeight + 17

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colour("C_1B212B")
    }

    RowLayout {
        id: line
        x: 10
        y: 8
        width: row.width - 20
        spacing: 0

        Item {
            Layout.preferredWidth: 260
            Layout.preferredHeight: title.implicitHeight
            StyledButton {
                id: title
                objectName: "GroupTitle"
                classes: ["rowlink"]
                width: Math.min(implicitWidth, parent.width)
                anchors.verticalCenter: parent.verticalCenter
                contentItem: StyledText {
                    text: row.modelData.Label
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                ToolTip.visible: title.hovered
                ToolTip.text: "Show all frames: " + row.modelData.All.Title
                onClicked: if (row.vm) row.vm.Summary.OpenSummaryPickCommand.execute(row.modelData.All)
            }
        }
        RowLayout {
            Layout.preferredWidth: 230
            Layout.maximumWidth: 230
            spacing: 4
            StyledButton {
                id: keptLink
                objectName: "KeptLink"
                classes: ["link", "good"]
                text: row.modelData.Kept.Text
                enabled: row.modelData.Kept.Any
                ToolTip.visible: keptLink.hovered
                ToolTip.text: "Show the frames that stay"
                onClicked: if (row.vm) row.vm.Summary.OpenSummaryPickCommand.execute(row.modelData.Kept)
            }
            Text {
                objectName: "WeakerDot"
                textFormat: Text.PlainText
                visible: row.modelData.Weaker.Any
                color: Theme.colour("C_6B7683")
                font.family: Theme.fontFamily
                text: "\u00B7"
            }
            StyledButton {
                id: weakerLink
                objectName: "WeakerLink"
                classes: ["link", "warn"]
                visible: row.modelData.Weaker.Any
                text: row.modelData.Weaker.Text
                ToolTip.visible: weakerLink.hovered
                ToolTip.text: "Show the weaker rejected frames"
                onClicked: if (row.vm) row.vm.Summary.OpenSummaryPickCommand.execute(row.modelData.Weaker)
            }
            Text {
                objectName: "UnusableDot"
                textFormat: Text.PlainText
                visible: row.modelData.Unusable.Any
                color: Theme.colour("C_6B7683")
                font.family: Theme.fontFamily
                text: "\u00B7"
            }
            StyledButton {
                id: unusableLink
                objectName: "UnusableLink"
                classes: ["link", "bad"]
                visible: row.modelData.Unusable.Any
                text: row.modelData.Unusable.Text
                ToolTip.visible: unusableLink.hovered
                ToolTip.text: "Show the unusable frames"
                onClicked: if (row.vm) row.vm.Summary.OpenSummaryPickCommand.execute(row.modelData.Unusable)
            }
            Item {
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            Layout.preferredWidth: 190
            Layout.maximumWidth: 190
            Layout.rightMargin: 16
            spacing: 3
            StyledText {
                Layout.fillWidth: true
                font.pixelSize: 12
                elide: Text.ElideRight
                text: row.modelData.Integration
            }
            Rectangle {
                objectName: "KeptBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 4
                color: Theme.colour("C_3A2A12")
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, row.modelData.KeptShare))
                    height: parent.height
                    color: Theme.good
                }
            }
        }
        StyledText {
            objectName: "Freed"
            Layout.preferredWidth: 100
            font.weight: Font.DemiBold
            text: row.modelData.Freed
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: move.implicitHeight
            StyledButton {
                id: move
                objectName: "GroupMove"
                anchors.verticalCenter: parent.verticalCenter
                classes: row.modelData.NeedsLook ? ["rowmove", "warn"] : ["rowmove"]
                visible: !row.modelData.IsQuiet
                text: row.modelData.MoveLabel
                ToolTip.visible: move.hovered && row.modelData.AdviceTip !== ""
                ToolTip.text: row.modelData.AdviceTip
                onClicked: if (row.vm) row.vm.Summary.MoveGroupCommand.execute(row.modelData)
            }
        }
    }
}
