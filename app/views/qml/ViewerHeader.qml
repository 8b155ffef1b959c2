import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The frame viewer's top row: what the viewport shows on the left (the frame's name and path, or
// the stack's title and detail), and on the right the verdict buttons with the verdict pill, or,
// for a stack, its badge and the way back to the frame. Names elide; the buttons always show: in
// a viewer too narrow for both beside each other, the buttons go under the names.
GridLayout {
    id: header

    required property MainViewModel vm
    required property ViewerPage state
    // The buttons under the names: they would leave the names less than 120 pixels.
    readonly property real actionsWidth: Math.max(frameActions.visible ? frameActions.oneRowWidth : 0,
                                                  stackControls.visible ? stackControls.implicitWidth : 0)
    readonly property bool stacked: header.actionsWidth > 0 && header.width < header.actionsWidth + 8 + 120

    columns: header.stacked ? 1 : 2
    columnSpacing: 8
    rowSpacing: 6

    ColumnLayout {
        Layout.row: 0
        Layout.column: 0
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 1

        StyledText {
            objectName: "FrameNameText"
            Layout.fillWidth: true
            visible: !header.state.StackShown
            text: header.state.Name
            font.pixelSize: 13
            font.weight: 600
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "FramePathText"
            Layout.fillWidth: true
            visible: !header.state.StackShown
            classes: ["muted"]
            text: header.state.FullPath
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "StackTitleText"
            Layout.fillWidth: true
            visible: header.state.StackShown
            text: header.vm.Stacking.ShownStackTitle
            font.pixelSize: 13
            font.weight: 600
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "StackDetailText"
            Layout.fillWidth: true
            visible: header.state.StackShown
            classes: ["muted"]
            text: header.vm.StackDialog.ShownStackDetail
            elide: Text.ElideRight
        }
    }

    RowLayout {
        id: stackControls
        objectName: "StackControls"
        Layout.row: header.stacked ? 1 : 0
        Layout.column: header.stacked ? 0 : 1
        Layout.alignment: header.stacked ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignVCenter
        visible: header.state.StackShown
        spacing: 8

        Rectangle {
            objectName: "StackBadge"
            implicitWidth: badgeText.implicitWidth + 20
            implicitHeight: badgeText.implicitHeight + 6
            radius: 9
            color: header.vm.Stacking.ShownStackSoft
            border.color: header.vm.Stacking.ShownStackAccent
            StyledText {
                id: badgeText
                objectName: "StackBadgeText"
                anchors.centerIn: parent
                text: header.vm.Stacking.ShownStackBadge
                font.pixelSize: 11
                font.weight: 600
                color: header.vm.Stacking.ShownStackAccent
            }
            HoverHandler {
                id: badgeHover
            }
            ToolTip.visible: badgeHover.hovered
            ToolTip.delay: 500
            ToolTip.text: "This is a stacked preview, not one of your frames: it has no verdict to approve or reject. The color says which frames it is made of - green good, amber all, red rejected only"
        }
        StyledButton {
            objectName: "BackFromStackButton"
            text: header.vm.Stacking.BackFromStackText
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 2
            bottomPadding: 2
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: header.vm.Stacking.BackFromStackTip
            onClicked: header.vm.Stacking.ShowFrameCommand.execute()
        }
    }

    // One row beside the names; under them it wraps when even the whole width is too narrow.
    WrapLayout {
        id: frameActions
        objectName: "FrameActions"
        Layout.row: header.stacked ? 1 : 0
        Layout.column: header.stacked ? 0 : 1
        Layout.alignment: header.stacked ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignVCenter
        visible: header.state.FrameActionsVisible
        itemSpacing: 6
        lineSpacing: 4
        availableWidth: header.stacked ? header.width : 0

        component ActionButton: StyledButton {
            property string tip: ""
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 2
            bottomPadding: 2
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: tip
        }

        ActionButton {
            objectName: "BackToStackButton"
            text: "Back to stack"
            visible: header.vm.Stacking.CanReturnToStack
            tip: "Show this session's stack again (the one you were looking at)"
            onClicked: header.vm.Stacking.ShowStackCommand.execute()
        }
        ActionButton {
            objectName: "ApproveButton"
            text: "Approve"
            tip: "Mark this frame good whatever the checks say (W)"
            onClicked: header.vm.ApproveFrameCommand.execute()
        }
        ActionButton {
            objectName: "RejectButton"
            text: "Reject"
            tip: "Mark this frame rejected whatever the checks say (S)"
            onClicked: header.vm.RejectFrameCommand.execute()
        }
        ActionButton {
            objectName: "AutoButton"
            text: "Auto"
            visible: header.state.IsManual
            tip: "Drop your mark and use the automatic verdict again (Q)"
            onClicked: header.vm.ClearFrameVerdictCommand.execute()
        }
        Rectangle {
            objectName: "VerdictPill"
            implicitWidth: pillText.implicitWidth + 20
            implicitHeight: pillText.implicitHeight + 6
            radius: 9
            color: header.state.VerdictBackground
            StyledText {
                id: pillText
                objectName: "VerdictPillText"
                anchors.centerIn: parent
                text: header.state.VerdictText
                font.pixelSize: 11
                font.weight: 600
                color: header.state.VerdictForeground
            }
            HoverHandler {
                id: pillHover
            }
            ToolTip.visible: pillHover.hovered
            ToolTip.delay: 500
            ToolTip.text: "✎ = set by you"
        }
    }
}
