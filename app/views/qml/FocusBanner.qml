import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// While the frames show only a group picked on the summary page: its name, the way back to the
// summary, and the way to every frame.
Rectangle {
    id: banner

    required property MainViewModel vm

    objectName: "FocusBanner"
    visible: banner.vm.Summary.HasFocus
    color: Theme.colour("C_1A1530")
    implicitHeight: visible ? grid.implicitHeight + 12 : 0

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colour("C_3B2F66")
    }

    RowLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        StyledText {
            classes: ["label"]
            text: "SHOWING"
            Layout.alignment: Qt.AlignVCenter
        }
        StyledText {
            objectName: "FocusTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: banner.vm.Summary.FocusTitle
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        StyledButton {
            objectName: "BackToSummary"
            text: "Back to summary"
            leftPadding: 10
            rightPadding: 10
            topPadding: 3
            bottomPadding: 3
            onClicked: banner.vm.Summary.BackToSummaryCommand.execute()
        }
        StyledButton {
            objectName: "ShowAllFrames"
            text: "Show all frames"
            leftPadding: 10
            rightPadding: 10
            topPadding: 3
            bottomPadding: 3
            onClicked: banner.vm.Summary.ClearFocusCommand.execute()
        }
    }
}
