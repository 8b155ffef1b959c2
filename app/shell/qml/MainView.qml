pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The shell's own page, shown when the program gives no main page of its own (the shell started
// alone, as its tests do): the name, how to open frames, the status line and last time's crash.
Rectangle {
    id: view

    required property ShellViewModel vm

    objectName: "mainView"
    color: Theme.appBg

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10

        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["h1"]
            text: "Orvella"
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["muted"]
            text: "Open frames from the command line or drop them on the window."
        }
        StyledText {
            objectName: "statusText"
            Layout.alignment: Qt.AlignHCenter
            visible: view.vm.HasStatus
            text: view.vm.Status
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["warn"]
            visible: view.vm.CrashReportPath !== ""
            text: "Orvella closed unexpectedly last time. The report is in " + view.vm.CrashReportPath
        }
    }
}
