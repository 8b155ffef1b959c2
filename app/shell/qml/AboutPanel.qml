pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The About panel, opened from the application menu.
Rectangle {
    id: panel

    required property ShellViewModel vm

    objectName: "aboutPanel"
    visible: panel.vm.AboutVisible
    width: 360
    height: column.implicitHeight + 40
    radius: 10
    color: Theme.panelBg
    border.color: Theme.panelBorder
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        LogoBrush {
            Layout.fillWidth: true
            Layout.preferredHeight: 110
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["h1"]
            text: "Orvella"
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["muted"]
            text: "Version " + panel.vm.Version
        }
        StyledButton {
            Layout.alignment: Qt.AlignHCenter
            classes: ["accent"]
            text: "Close"
            onClicked: panel.vm.CloseAboutCommand.execute()
        }
    }
}
