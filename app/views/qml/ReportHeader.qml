import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// The report's title (target and rig wrapping as one paragraph), its summary, and the share
// button with its menu at the top right.
RowLayout {
    id: header

    required property NightReport report

    signal copyImage()
    signal saveImage()
    signal copyText()

    spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 1

        Text {
            objectName: "ReportTitle"
            Layout.fillWidth: true
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 17
            color: Theme.textPrimary
            text: header.report
                  ? "<span style=\"font-weight:600\">" + header.escaped(header.report.target) + "</span> &nbsp;&nbsp;&nbsp; "
                    + "<span style=\"font-size:12px; color:" + Theme.colour("C_8B949E") + "\">"
                    + header.escaped(header.report.rig) + "</span>"
                  : ""
        }
        Text {
            objectName: "ReportSummary"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 14
            color: Theme.textPrimary
            text: header.report ? header.report.summary : ""
        }
    }

    StyledButton {
        id: shareButton
        objectName: "ShareButton"
        Layout.alignment: Qt.AlignTop
        Layout.leftMargin: 12
        text: "Share"
        ToolTip.visible: shareButton.hovered && !shareMenu.visible
        ToolTip.delay: 600
        ToolTip.text: "This night's report as an image or as text, for a forum post or a message"
        onClicked: shareMenu.popup(shareButton, shareButton.width - shareMenu.width, shareButton.height)

        StyledMenu {
            id: shareMenu
            objectName: "ShareMenu"
            StyledMenuItem {
                objectName: "ShareCopyImage"
                text: "Copy image"
                onTriggered: header.copyImage()
            }
            StyledMenuItem {
                objectName: "ShareSaveImage"
                text: "Save image…"
                onTriggered: header.saveImage()
            }
            StyledMenuItem {
                objectName: "ShareCopyText"
                text: "Copy as text"
                onTriggered: header.copyText()
            }
        }
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }
}
