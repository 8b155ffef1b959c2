import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The status bar: the status sentence (the whole of it in the tooltip), the scan's counts, the
// stored scans (a summary whose flyout tidies them up) and the account button.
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
    // The right-hand buttons: plain buttons on a transparent ground until the pointer is over them.
    component BarButton: StyledButton {
        id: barButton
        Layout.rightMargin: 8
        Layout.minimumHeight: 24
        leftPadding: 8
        rightPadding: 8
        topPadding: 2
        bottomPadding: 2
        font.pixelSize: 12
        background: LookBox {
            objectName: "BarButtonGround"
            look: barButton.look
            fill: barButton.hovered ? barButton.look.background : "transparent"
        }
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
            Figure { objectName: "StatusFrames"; text: String(bar.vm.FrameCount) }
            StyledText { classes: ["muted"]; text: "frames" }
            StyledText { classes: ["muted"]; text: "·" }
            Figure { objectName: "StatusGood"; text: String(bar.vm.GoodCount); color: Theme.good }
            StyledText { classes: ["muted"]; text: "good" }
            StyledText { classes: ["muted"]; text: "·" }
            Figure { objectName: "StatusBad"; text: String(bar.vm.BadCount); color: Theme.bad }
            StyledText { classes: ["muted"]; text: "rejected" }
        }
        RowLayout {
            Layout.leftMargin: 14
            spacing: 0
            // What it shows is the account's state; a click opens the account box.
            BarButton {
                objectName: "AccountButton"
                text: bar.vm.Publish && bar.vm.Publish.IsSignedIn ? "Account" : "Sign in…"
                onClicked: bar.accountClicked()
            }
            BarButton {
                id: storedScans
                objectName: "StoredScansButton"
                visible: bar.vm.Upkeep.HasScanCache
                contentItem: RowLayout {
                    spacing: 6
                    StyledText {
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["label"]
                        text: "STORED SCANS"
                    }
                    StyledText {
                        objectName: "StoredScansSummary"
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["muted"]
                        text: bar.vm.Upkeep.CacheSummary
                    }
                }
                ToolTip.visible: hovered && !storedScansMenu.visible
                ToolTip.delay: 600
                ToolTip.text: "Scanned frames are remembered, so unchanged ones aren't read again."
                onClicked: storedScansMenu.open()

                // Above the button, right edges aligned.
                ScaledFlyout {
                    id: storedScansMenu
                    objectName: "StoredScansFlyout"
                    x: storedScans.width - storedScansMenu.width
                    y: -storedScansMenu.height - 4
                    ColumnLayout {
                        width: 300
                        spacing: 10
                        StyledText {
                            Layout.fillWidth: true
                            classes: ["muted"]
                            wrapMode: Text.Wrap
                            text: "Each scanned frame's header and measurements are stored. A rescan skips unchanged frames, so a big folder takes seconds. Threshold changes still apply."
                        }
                        StyledText {
                            Layout.fillWidth: true
                            classes: ["muted"]
                            wrapMode: Text.Wrap
                            text: "Frames deleted from a folder are forgotten when that folder is scanned again. To tidy up everything at once:"
                        }
                        StyledButton {
                            objectName: "StoredScansForgetMissing"
                            Layout.fillWidth: true
                            text: "Remove frames no longer on disk"
                            enabled: !bar.vm.Upkeep.IsCleaningCache
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "Checks every stored frame and forgets the ones whose file is gone, then shrinks the file. Frames on a drive or share that is not connected now are left alone."
                            onClicked: bar.vm.Upkeep.ForgetMissingScansCommand.execute()
                        }
                        StyledButton {
                            objectName: "StoredScansForgetAll"
                            Layout.fillWidth: true
                            classes: ["danger"]
                            text: "Forget all stored scans"
                            onClicked: {
                                storedScansMenu.close();
                                bar.vm.Upkeep.ForgetScanCacheCommand.execute();
                            }
                        }
                    }
                }
            }
        }
    }
}
