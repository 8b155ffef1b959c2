pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Reports
import Orvella.Views

// The night report of the selected target: header with the share menu, the stat tiles, the night
// as a timeline with its legend, and the detail cards. The view model rebuilds the report when the
// page comes into view and after each scan or verdict pass; the entry shown on the timeline and the
// selected frame follow each other through it.
Item {
    id: page

    required property MainViewModel vm
    // The report's view model as a plain object, for the properties typed QObject.
    readonly property var model: page.vm.Report
    readonly property NightReport report: page.model.NightReport as NightReport
    readonly property OpticsView optics: page.model.NightOptics as OpticsView

    // The share menu takes the window's model as a plain object: it writes only its status line.
    ReportShare {
        id: share
        objectName: "ReportShare"
        viewModel: page.vm as QtObject
    }

    // "M31 2024-03-14.png": the target and the night as a file name.
    function suggestedName(): string {
        return share.fileName(page.report ? page.report.target : "", page.report ? page.report.night : "");
    }

    // The share card is made in the share host, drawn at twice its size and taken out again.
    Component {
        id: cardComponent
        ShareCard {}
    }
    function renderCard(done) {
        if (!page.report)
            return;
        const card = cardComponent.createObject(shareHost, {report: page.report}) as ShareCard;
        if (!card)
            return;
        const started = card.grabToImage(function (result) {
            try {
                done(result);
            } finally {
                card.destroy();
            }
        }, Qt.size(card.width * 2, card.height * 2));
        if (!started)
            card.destroy();
    }
    function copyImage() {
        page.renderCard(result => share.copyImage(result.image));
    }
    function saveImage(url) {
        const path = share.localPath(url);
        if (path === "")
            return;
        page.renderCard(result => share.saveImage(url, result.image));
    }
    function copyText() {
        if (page.report)
            share.copyText(page.report.plainText);
    }

    FileDialog {
        id: saveDialog
        title: "Save the night report"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PNG image (*.png)"]
        defaultSuffix: "png"
    }
    FileChoice {
        id: saveChoice
        dialog: saveDialog
        onChosen: page.saveImage(saveChoice.url())
    }

    StyledText {
        objectName: "ReportEmpty"
        anchors.centerIn: parent
        visible: !page.report
        text: "Scan a folder with Metrics on to see the night report."
        color: Theme.colour("C_6B7683")
        font.pixelSize: 13
    }

    ScrollView {
        id: scroll
        objectName: "ReportScroll"
        anchors.fill: parent
        visible: page.report !== null
        contentWidth: scroll.availableWidth
        contentHeight: stack.implicitHeight + 26
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        clip: true

        ColumnLayout {
            id: stack
            x: 18
            y: 10
            width: scroll.availableWidth - 36
            spacing: 10

            ReportHeader {
                Layout.fillWidth: true
                report: page.report
                onCopyImage: page.copyImage()
                onSaveImage: {
                    saveChoice.suggest(page.suggestedName());
                    saveDialog.open();
                }
                onCopyText: page.copyText()
            }
            ReportStatTiles {
                Layout.fillWidth: true
                report: page.report
            }
            Item {
                id: shareHost
                objectName: "ShareHost"
                Layout.preferredWidth: 0
                Layout.preferredHeight: 0
                clip: true
                enabled: false
            }
            ReportTimeline {
                Layout.fillWidth: true
                report: page.report
                selectedFrame: page.vm.Report.ReportFrameIndex
                onFrameSelected: index => page.vm.Report.ReportFrameIndex = index
                onFrameOpened: index => page.vm.Report.OpenReportFrame(index)
            }
            ReportFrameCard {
                objectName: "ReportFrameCard"
                Layout.fillWidth: true
                frame: page.vm.Report.ReportFrame
            }
            Item {
                id: pair
                Layout.fillWidth: true
                implicitHeight: Math.max(kept.implicitHeight, sampling.implicitHeight)
                readonly property real half: (pair.width - 10) / 2
                ReportKeptCard {
                    id: kept
                    objectName: "ReportKeptCard"
                    width: pair.half
                    height: pair.height
                    report: page.report
                }
                ReportSamplingCard {
                    id: sampling
                    objectName: "ReportSamplingCard"
                    x: pair.half + 10
                    width: pair.half
                    height: pair.height
                    report: page.report
                }
            }
            ReportOpticsCard {
                objectName: "ReportOpticsCard"
                Layout.fillWidth: true
                optics: page.optics
            }
        }
    }
}
