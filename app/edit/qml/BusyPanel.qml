import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The running step over the bottom of the picture: its status, its progress and "Cancel".
Control {
    id: panel

    required property EditorViewModel vm

    visible: panel.vm.Busy
    width: Math.max(360, Math.min(560, implicitWidth))
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    hoverEnabled: true

    background: Rectangle {
        color: Theme.colour("C_11151D")
        border.color: Theme.colour("C_222A36")
        border.width: 1
        radius: 10
        // The panel takes the pointer: nothing under it reaches the picture.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }
    contentItem: ColumnLayout {
        spacing: 8
        StyledText {
            objectName: "BusyStatus"
            Layout.fillWidth: true
            Layout.maximumWidth: 560 - 32
            wrapMode: Text.Wrap
            text: panel.vm.Status
        }
        StyledProgressBar {
            objectName: "BusyProgress"
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            value: panel.vm.Progress
            indeterminate: !panel.vm.ProgressKnown
        }
        StyledButton {
            objectName: "CancelStepButton"
            Layout.alignment: Qt.AlignRight
            text: "Cancel"
            font.pixelSize: 11
            leftPadding: 10
            rightPadding: 10
            topPadding: 2
            bottomPadding: 2
            onClicked: panel.vm.CancelStep()
        }
    }
}
