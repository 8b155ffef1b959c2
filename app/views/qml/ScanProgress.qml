import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The scan progress strip under the toolbar: headline, detail and percentage, with the scan bar
// (warning colour once stopping) or the endless verdict bar while verdicts are worked out again.
Rectangle {
    id: strip

    required property MainViewModel vm

    objectName: "ScanProgress"
    visible: strip.vm.IsBusy
    color: Theme.colour("C_0E131B")
    implicitHeight: visible ? rows.implicitHeight + 18 : 0

    component Bar: ProgressBar {
        id: progress
        property color fill: Theme.accent
        Layout.fillWidth: true
        implicitHeight: 8
        from: 0
        to: 100
        background: Rectangle {
            implicitHeight: 8
            radius: 4
            color: Theme.colour("C_1B2230")
        }
        contentItem: Item {
            implicitHeight: 8
            clip: true
            Rectangle {
                visible: !progress.indeterminate
                radius: 4
                height: parent.height
                width: parent.width * progress.visualPosition
                color: progress.fill
            }
            // Without a value a short fill runs across the track, over and over.
            Rectangle {
                visible: progress.indeterminate
                radius: 4
                height: parent.height
                width: parent.width * 0.25
                color: progress.fill
                NumberAnimation on x {
                    running: progress.indeterminate && progress.visible
                    from: -progress.width * 0.25
                    to: progress.width
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colour("C_1B212B")
    }

    ColumnLayout {
        id: rows
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 10
        spacing: 7

        RowLayout {
            spacing: 14
            StyledText {
                objectName: "ScanHeadline"
                text: strip.vm.ScanHeadline
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            StyledText {
                objectName: "ScanDetail"
                Layout.fillWidth: true
                classes: ["muted"]
                elide: Text.ElideRight
                text: strip.vm.ScanDetail
            }
            StyledText {
                objectName: "ScanPercent"
                visible: strip.vm.ShowPercent
                text: Format.percent(strip.vm.Progress)
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        Bar {
            objectName: "VerdictBar"
            visible: strip.vm.IsRejudging
            indeterminate: true
        }
        Bar {
            objectName: "ScanBar"
            visible: strip.vm.IsRunning
            value: strip.vm.Progress
            indeterminate: strip.vm.IsListing
            fill: strip.vm.IsCancelling ? Theme.warn : Theme.accent
        }
    }
}
