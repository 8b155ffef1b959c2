import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Tells the user that a crash report was written, with its path, and offers to copy it.
ModalOverlay {
    id: overlay

    property string reportPath: ""
    property string title: "The app closed unexpectedly last time"
    property string message: "It hit an error it could not recover from. Your frames were not touched and results already scanned are kept. A report was saved; sending it helps get this fixed."

    // "Copy report", or "Copied" for a moment after a copy (the controller's).
    property string copyText: "Copy report"

    signal closeClicked()
    signal openFolderClicked()
    signal copyClicked()

    objectName: "CrashOverlay"
    cardWidth: 500

    cardHeight: crashColumn.implicitHeight + 44

    ColumnLayout {
        id: crashColumn
        x: 24
        y: 22
        width: overlay.card.width - 48
        spacing: 14
        StyledText {
            objectName: "CrashTitle"
            Layout.fillWidth: true
            text: overlay.title
            font.pixelSize: 18
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        StyledText {
            Layout.fillWidth: true
            text: overlay.message
            color: Theme.colour("C_C9D3DD")
            wrapMode: Text.Wrap
            lineHeight: 20
            lineHeightMode: Text.FixedHeight
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            StyledText { classes: ["label"]; text: "Report" }
            TextEdit {
                textFormat: TextEdit.PlainText
                objectName: "CrashPath"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: overlay.reportPath
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            StyledButton {
                objectName: "CloseCrashButton"
                text: "Close"
                onClicked: overlay.closeClicked()
            }
            StyledButton {
                objectName: "OpenCrashFolderButton"
                text: "Open folder"
                onClicked: overlay.openFolderClicked()
            }
            StyledButton {
                id: copyButton
                objectName: "CopyCrashButton"
                classes: ["accent"]
                text: overlay.copyText
                onClicked: overlay.copyClicked()
            }
        }
    }
}
