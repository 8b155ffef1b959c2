import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Orvella.Shell

// The licence of another maker's program (StarNet2, DeepSNR), to read and accept. It records
// nothing: `answered` carries the user's yes or no to whoever opened it, once.
StyledWindow {
    id: dialog

    property string toolName: ""
    property string licensor: ""
    property string licenceText: ""
    property bool answeredOnce: false
    // The licence reads in the first installed of these monospaced families.
    readonly property string bodyFamily: {
        const installed = Qt.fontFamilies();
        for (const family of ["Consolas", "Menlo", "DejaVu Sans Mono"])
            if (installed.indexOf(family) >= 0)
                return family;
        return "monospace";
    }

    signal answered(bool accepted)

    function finish(accepted) {
        if (dialog.answeredOnce)
            return;
        dialog.answeredOnce = true;
        dialog.answered(accepted);
        dialog.close();
    }

    title: dialog.toolName + " license"
    width: 680
    height: 640
    minimumWidth: 460
    minimumHeight: 360
    modality: Qt.WindowModal
    color: Theme.colour("C_0A0D13")
    // The window's own close control is a no.
    onClosing: dialog.finish(false)

    Shortcut {
        sequence: "Escape"
        onActivated: dialog.finish(false)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.topMargin: 18
            Layout.rightMargin: 22
            Layout.bottomMargin: 12
            spacing: 6
            StyledText {
                objectName: "Heading"
                text: dialog.toolName + " license"
                font.pixelSize: 16
                font.weight: 600
            }
            StyledText {
                objectName: "Intro"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pointSize: 9.375  // 12.5 px at 96 dpi
                color: Theme.colour("C_AEB8C4")
                text: "Orvella runs " + dialog.toolName + " on your pictures as a separate program. "
                      + dialog.toolName + " is made by " + dialog.licensor + ", not by Orvella, "
                      + "and its own license applies. Read it, and accept it to use it from Orvella."
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            color: Theme.colour("C_11151D")
            border.color: Theme.colour("C_222A36")
            border.width: 1
            radius: 8
            clip: true

            ScrollView {
                id: bodyScroll
                anchors.fill: parent
                anchors.margins: 1
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                contentWidth: availableWidth
                StyledText {
                    objectName: "Body"
                    width: bodyScroll.availableWidth
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 10
                    bottomPadding: 10
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    lineHeight: 17
                    lineHeightMode: Text.FixedHeight
                    font.family: dialog.bodyFamily
                    color: Theme.colour("C_C9D3DD")
                    text: dialog.licenceText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 14
            implicitHeight: footerRow.implicitHeight + 20
            color: Theme.colour("C_0E131B")
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.colour("C_1B212B")
            }
            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.leftMargin: 22
                anchors.rightMargin: 22
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                spacing: 8
                Item {
                    Layout.fillWidth: true
                }
                StyledButton {
                    objectName: "CancelButton"
                    text: "Cancel"
                    Layout.minimumWidth: 90
                    onClicked: dialog.finish(false)
                }
                StyledButton {
                    objectName: "AcceptButton"
                    classes: ["accent"]
                    text: "I accept"
                    Layout.minimumWidth: 110
                    onClicked: dialog.finish(true)
                }
            }
        }
    }
}
