import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell

// The status bar's offer of the star database while none is open: its text, Download when this
// installation was given an address, Choose a file, and the progress with Cancel while one runs.
RowLayout {
    id: prompt

    // The main view model and its frame viewer, plain objects for QML's tools.
    required property var vm
    readonly property var viewer: prompt.vm.Viewer

    objectName: "StarDatabasePrompt"
    visible: prompt.viewer.HasStarDbPrompt || prompt.viewer.IsStarDbBusy
    spacing: 8

    StyledText {
        objectName: "StarDbText"
        Layout.maximumWidth: 520
        text: prompt.viewer.StarDbText
        color: Theme.colour("C_E5B45B")
        font.pixelSize: 12
        elide: Text.ElideRight
        visible: !prompt.viewer.IsStarDbBusy
    }
    StyledButton {
        objectName: "StarDbDownload"
        classes: ["tool"]
        font.pixelSize: 12
        topPadding: 2
        bottomPadding: 2
        text: "Download"
        visible: !prompt.viewer.IsStarDbBusy && prompt.viewer.StarDbText.indexOf("not installed") >= 0
        onClicked: prompt.vm.DownloadStarDatabaseCommand.execute()
    }
    StyledButton {
        objectName: "StarDbChooseFile"
        classes: ["tool"]
        font.pixelSize: 12
        topPadding: 2
        bottomPadding: 2
        text: "Choose a file…"
        visible: !prompt.viewer.IsStarDbBusy
        onClicked: starDbDialog.open()
    }
    ProgressBar {
        objectName: "StarDbProgress"
        Layout.preferredWidth: 140
        from: 0
        to: 1
        value: prompt.viewer.StarDbProgress
        visible: prompt.viewer.IsStarDbBusy
    }
    StyledButton {
        objectName: "StarDbCancel"
        classes: ["tool"]
        font.pixelSize: 12
        topPadding: 2
        bottomPadding: 2
        text: "Cancel"
        visible: prompt.viewer.IsStarDbBusy
        onClicked: prompt.vm.CancelStarDatabaseCommand.execute()
    }
    FileDialog {
        id: starDbDialog
        title: "Choose the star database"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Star database (*.ovdb *.zst)", "All files (*)"]
        onAccepted: prompt.vm.InstallStarDatabaseFromFile(String(starDbDialog.selectedFile))
    }
}
