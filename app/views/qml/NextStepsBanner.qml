import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// After a scan: where to look next (the night report, the summary, the contact sheet), with
// "Don't show again" and a close button.
Rectangle {
    id: banner

    required property MainViewModel vm

    component NextStep: StyledButton {
        id: step
        required property string tip
        classes: ["nextstep"]
        iconSpacing: 8
        Layout.alignment: Qt.AlignVCenter
        ToolTip.visible: step.hovered
        ToolTip.text: step.tip
    }

    objectName: "NextStepsBanner"
    visible: banner.vm.Summary.NextStepsVisible
    color: Theme.colour("C_141A2A")
    implicitHeight: visible ? grid.implicitHeight + 20 : 0

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colour("C_2E3A55")
    }

    RowLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        RowLayout {
            spacing: 0
            Layout.alignment: Qt.AlignVCenter
            StyledText {
                objectName: "NextStepsText"
                text: banner.vm.Summary.NextStepsText
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            StyledText {
                objectName: "NextStepsHint"
                text: "   See how it went:"
                font.pixelSize: 14
                color: Theme.colour("C_AAB4C0")
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            NextStep {
                objectName: "NextStepReport"
                iconKey: "IconReport"
                text: "Night report"
                onClicked: banner.vm.Summary.OpenNextStepCommand.execute("report")
                tip: "Frames through the night: what you kept, what was lost and why, star sampling"
            }
            NextStep {
                objectName: "NextStepSummary"
                iconKey: "IconSummary"
                text: "Summary"
                onClicked: banner.vm.Summary.OpenNextStepCommand.execute("summary")
                tip: "Every target: what to move out and how much space it frees"
            }
            NextStep {
                objectName: "NextStepGrid"
                iconKey: "IconGrid"
                text: "Contact sheet"
                onClicked: banner.vm.Summary.OpenNextStepCommand.execute("grid")
                tip: "All the frames side by side, rejected ones outlined in red"
            }
            // The buttons stack from the column's left edge; the rest of it stays empty.
            Item {
                Layout.fillWidth: true
            }
        }
        StyledButton {
            id: never
            objectName: "NextStepsNever"
            classes: ["link"]
            text: "Don't show again"
            Layout.alignment: Qt.AlignVCenter
            ToolTip.visible: never.hovered
            ToolTip.text: "The same views are always in the bar at the left edge"
            onClicked: banner.vm.Summary.HideNextStepsForGoodCommand.execute()
        }
        StyledButton {
            id: close
            objectName: "NextStepsClose"
            classes: ["tool"]
            text: "✕"
            font.pixelSize: 13
            Layout.alignment: Qt.AlignVCenter
            ToolTip.visible: close.hovered
            ToolTip.text: "Close"
            onClicked: banner.vm.Summary.CloseNextStepsCommand.execute()
        }
    }
}
