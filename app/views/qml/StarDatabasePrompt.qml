import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell

// The notice strip's offer of the star database while none is installed: its text, Download when
// this installation was given an address, Choose file…, and the progress with Cancel while a
// download or an installation runs.
RowLayout {
    id: prompt

    // The main view model and its frame viewer (which keeps the prompt's state), plain objects for
    // QML's tools; the commands are the star database view model's.
    required property var vm
    readonly property var viewer: prompt.vm ? prompt.vm.Viewer : null
    readonly property bool busy: prompt.viewer ? prompt.viewer.IsStarDbBusy : false

    component PromptButton: StyledButton {
        font.pixelSize: 11
        leftPadding: 10
        rightPadding: 10
        topPadding: 0
        bottomPadding: 0
        implicitHeight: 22
        Layout.alignment: Qt.AlignVCenter
    }

    objectName: "StarDatabasePrompt"
    visible: prompt.viewer ? prompt.viewer.HasStarDbPrompt : false
    spacing: 8

    InfoSign {
        Layout.alignment: Qt.AlignVCenter
    }
    StyledText {
        id: promptText
        objectName: "StarDbText"
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        Layout.preferredWidth: Math.ceil(promptText.implicitWidth)
        Layout.maximumWidth: Math.ceil(promptText.implicitWidth)
        Layout.alignment: Qt.AlignVCenter
        text: prompt.viewer ? prompt.viewer.StarDbText : ""
        color: Theme.colour("C_9FC2DC")
        font.pixelSize: 11
        elide: Text.ElideRight
        maximumLineCount: 1
        visible: !prompt.busy
    }
    PromptButton {
        objectName: "StarDbDownload"
        text: "Download"
        visible: !prompt.busy && prompt.vm !== null && prompt.vm.StarDatabase.CanDownloadStarDatabase
        onClicked: prompt.vm.StarDatabase.DownloadStarDatabaseCommand.execute()
    }
    PromptButton {
        objectName: "StarDbChooseFile"
        text: "Choose file…"
        visible: !prompt.busy
        ToolTip.visible: hovered
        ToolTip.text: "Install the star database from a .ovdb file, or the .zst it was compressed to"
        onClicked: starDbDialog.open()
    }
    StyledText {
        objectName: "StarDbBusyText"
        text: "Installing the star database…"
        color: Theme.colour("C_9FC2DC")
        font.pixelSize: 11
        visible: prompt.busy
    }
    ProgressBar {
        objectName: "StarDbProgress"
        Layout.preferredWidth: 140
        Layout.preferredHeight: 6
        Layout.alignment: Qt.AlignVCenter
        from: 0
        to: 1
        value: prompt.viewer ? prompt.viewer.StarDbProgress : 0
        visible: prompt.busy
    }
    PromptButton {
        objectName: "StarDbCancel"
        text: "Cancel"
        visible: prompt.busy
        onClicked: prompt.vm.StarDatabase.CancelStarDatabaseCommand.execute()
    }
    // The buttons follow the text; what the star column has left stays empty after them.
    Item {
        Layout.fillWidth: true
    }
    FileDialog {
        id: starDbDialog
        title: "Choose the star database"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Star database (*.ovdb *.zst)", "All files (*)"]
        onAccepted: prompt.vm.StarDatabase.InstallStarDatabaseFromFile(String(starDbChoice.url()))
    }
    FileChoice {
        id: starDbChoice
        dialog: starDbDialog
    }
}
