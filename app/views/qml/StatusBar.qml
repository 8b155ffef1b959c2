import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The status bar: the status sentence (the whole of it in the tooltip), the scan's counts, and
// the account button.
Rectangle {
    id: bar

    required property MainViewModel vm

    signal accountClicked()

    objectName: "StatusBar"
    color: Theme.colour("C_0E131B")
    implicitHeight: row.implicitHeight + 14

    component Figure: StyledText {
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.colour("C_1B212B")
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 7
        anchors.bottomMargin: 7
        spacing: 0

        StyledText {
            id: status
            objectName: "StatusText"
            Layout.fillWidth: true
            text: bar.vm.Status
            color: bar.vm.StatusBrush
            elide: Text.ElideRight
            ToolTip.visible: statusHover.hovered && status.text !== ""
            ToolTip.text: status.text
            HoverHandler {
                id: statusHover
            }
        }
        RowLayout {
            objectName: "StatusCounts"
            Layout.leftMargin: 16
            spacing: 7
            Figure { objectName: "StatusFrames"; text: Format.count(bar.vm.FrameCount) }
            StyledText { classes: ["muted"]; text: "frames" }
            StyledText { classes: ["muted"]; text: "·" }
            Figure { objectName: "StatusGood"; text: Format.count(bar.vm.GoodCount); color: Theme.good }
            StyledText { classes: ["muted"]; text: "good" }
            StyledText { classes: ["muted"]; text: "·" }
            Figure { objectName: "StatusBad"; text: Format.count(bar.vm.BadCount); color: Theme.bad }
            StyledText { classes: ["muted"]; text: "rejected" }
        }
        StyledButton {
            objectName: "AccountButton"
            Layout.leftMargin: 14
            classes: ["tool"]
            font.pixelSize: 12
            topPadding: 2
            bottomPadding: 2
            text: bar.vm.Publish && bar.vm.Publish.IsSignedIn ? "Account" : "Sign in…"
            onClicked: bar.accountClicked()
        }
    }
}
