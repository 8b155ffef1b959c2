pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// The night report of the scanned frames: tiles, the night as a timeline, what was kept and lost,
// star sampling; copied as text, saved as a share card picture or as an HTML document.
StyledWindow {
    id: window

    property var vm: null
    property real uiScale: 1
    readonly property NightReport report: source.report
    property int selectedFrame: -1

    objectName: "nightReportWindow"
    title: window.report ? "Night report · " + window.report.target : "Night report"
    width: 1180
    height: 860
    minimumWidth: 760
    minimumHeight: 480

    NightReportSource {
        id: source
        model: window.vm ? window.vm.Report : null
    }

    Shortcut {
        sequences: ["Esc"]
        context: Qt.WindowShortcut
        onActivated: window.close()
    }
    Shortcut {
        sequences: ["F5"]
        context: Qt.WindowShortcut
        onActivated: source.refresh()
    }

    FileDialog {
        id: cardDialog
        title: "Save the share card"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PNG pictures (*.png)"]
        defaultSuffix: "png"
    }
    FileChoice {
        id: cardChoice
        dialog: cardDialog
        onChosen: window.saveCard(cardChoice.url())
    }
    FileDialog {
        id: documentDialog
        title: "Save the report as a web page"
        fileMode: FileDialog.SaveFile
        nameFilters: ["Web pages (*.html)"]
        defaultSuffix: "html"
    }
    FileChoice {
        id: documentChoice
        dialog: documentDialog
        onChosen: {
            const error = source.saveDocument(documentChoice.url());
            status.text = error.length > 0 ? error : "Saved " + documentChoice.path();
        }
    }

    // Report texts carry header values and file names: escaped before markup goes around them.
    function escaped(text: string): string {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    // The card is made off to the side at its own width, grabbed at twice its size and taken out
    // again, also when the grab cannot start.
    Component {
        id: cardComponent
        ShareCard {}
    }
    function saveCard(url) {
        if (!window.report)
            return;
        const card = cardComponent.createObject(cardHost, {report: window.report}) as ShareCard;
        if (!card)
            return;
        const started = card.grabToImage(function (result) {
            try {
                const error = source.saveCard(url, result.image);
                status.text = error.length > 0 ? error : "Saved " + cardChoice.path();
            } finally {
                card.destroy();
            }
        }, Qt.size(card.width * 2, card.height * 2));
        if (!started)
            card.destroy();
    }

    // Several plan windows may be open at once; each holds its own plan.
    function openPlan() {
        const plan = source.buildPlan();
        if (!plan) {
            status.text = "When to shoot it again needs the site and the target's position in the headers (SITELAT, SITELONG, RA, DEC).";
            return;
        }
        const component = Qt.createComponent("TargetPlanWindow.qml");
        const planWindow = component.createObject(window, {plan: plan, uiScale: window.uiScale}) as Window;
        if (planWindow) {
            // It starts over the middle of this window.
            ScreenFit.centreOver(planWindow, window);
            planWindow.show();
        }
    }

    Item {
        id: cardHost
        x: -20000
    }

    Item {
        id: scaler
        objectName: "Scaler"
        width: window.width / window.uiScale
        height: window.height / window.uiScale
        scale: window.uiScale
        transformOrigin: Item.TopLeft

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // Before any night can be reported: the page's empty state, a heading and what to do,
            // in the middle of the window (as the main window's pages have it).
            Item {
                objectName: "reportEmpty"
                visible: !window.report
                Layout.fillWidth: true
                Layout.fillHeight: true
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(460, parent.width - 56)
                    spacing: 6
                    StyledText {
                        objectName: "reportEmptyTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: "No night to report yet"
                        font.pixelSize: 17
                        font.weight: 600
                    }
                    StyledText {
                        objectName: "reportNote"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: source.note
                        classes: ["muted"]
                    }
                }
            }
            ScrollView {
                id: scroll
                visible: window.report !== null
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    x: 28
                    width: scroll.availableWidth - 56
                    spacing: 16

                    Item {
                        Layout.preferredHeight: 6
                    }
                    ColumnLayout {
                        visible: window.report !== null
                        spacing: 2
                        Text {
                            objectName: "reportTarget"
                            textFormat: Text.PlainText
                            text: window.report ? window.report.target : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 26
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: window.report ? window.report.nightWithYear : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            color: Theme.colour("C_C9D3DD")
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: window.report ? window.report.rig : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.colour("C_8B949E")
                            wrapMode: Text.Wrap
                        }
                    }

                    RowLayout {
                        visible: window.report !== null
                        Layout.fillWidth: true
                        spacing: 12
                        StatTile {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            label: "Frames kept"
                            value: window.report ? window.report.keptFramesText : ""
                            caption: window.report ? window.report.keptShareText : ""
                            valueBrush: Theme.colour("GoodBrush")
                            spark: window.report ? window.report.keptSpark : []
                        }
                        StatTile {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            label: "Integration kept"
                            value: window.report ? window.report.keptTimeText : ""
                            caption: window.report ? window.report.shotTimeText : ""
                        }
                        StatTile {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            label: "Time lost"
                            value: window.report ? window.report.lostTimeText : ""
                            caption: window.report ? window.report.lostCauseText : ""
                            valueBrush: window.report ? window.report.lostBrush : Theme.textPrimary
                        }
                        StatTile {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            visible: window.report ? window.report.hasSizes : false
                            label: "Median FWHM, kept"
                            value: window.report ? window.report.medianFwhmText : ""
                            caption: window.report ? window.report.bestFwhmText : ""
                            spark: window.report ? window.report.fwhmSpark : []
                            sparkMode: 1
                            sparkStroke: Theme.colour("InfoBrush")
                        }
                    }

                    Rectangle {
                        visible: window.report !== null
                        Layout.fillWidth: true
                        Layout.preferredHeight: 242
                        color: "transparent"
                        border.color: Theme.colour("C_222A36")
                        border.width: 1
                        radius: 12
                        clip: true
                        NightRibbon {
                            id: ribbon
                            objectName: "ReportRibbon"
                            anchors.fill: parent
                            anchors.margins: 1
                            report: window.report
                            selectedFrame: window.selectedFrame
                            onSelectedFrameChanged: window.selectedFrame = ribbon.selectedFrame
                            onFrameOpened: index => window.selectedFrame = index
                            ToolTip.visible: ribbonHover.hovered && ribbon.toolTip.length > 0
                            ToolTip.delay: 400
                            toolTip: "Click a frame, or use ←/→; double-click or Enter opens it. The background is the sky's darkness, from the Sun's position at the site."
                            ToolTip.text: ribbon.toolTip
                            HoverHandler {
                                id: ribbonHover
                            }
                        }
                    }

                    // The selected frame's detail.
                    ColumnLayout {
                        objectName: "frameDetail"
                        readonly property var frame: window.report && window.selectedFrame >= 0 ? window.report.frames[window.selectedFrame] : null
                        id: detail
                        visible: detail.frame !== null
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            text: detail.frame ? detail.frame.title + " · " + detail.frame.verdictText : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: detail.frame ? detail.frame.verdictBrush : Theme.textPrimary
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: detail.frame ? "FWHM " + detail.frame.bigValue + "″ · stars " + detail.frame.starSize + " · "
                                + detail.frame.starsFound + " found · altitude " + detail.frame.altitude + " · brightness "
                                + detail.frame.brightness + " · " + detail.frame.elongation + " · halo " + detail.frame.halo : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.colour("C_8B949E")
                        }
                        Repeater {
                            model: detail.frame ? detail.frame.reasons : []
                            Text {
                                textFormat: Text.PlainText
                                required property var modelData
                                text: modelData.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                color: modelData.brush
                            }
                        }
                    }

                    RowLayout {
                        visible: window.report !== null
                        Layout.fillWidth: true
                        spacing: 14
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                text: "What was kept"
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Repeater {
                                model: window.report ? window.report.filters : []
                                RowLayout {
                                    id: filterRow
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 12
                                    Text {
                                        textFormat: Text.PlainText
                                        Layout.preferredWidth: 30
                                        text: filterRow.modelData.filter
                                        font.family: Theme.fontFamily
                                        font.weight: Font.DemiBold
                                        color: filterRow.modelData.hasFilterColour ? filterRow.modelData.filterBrush : Theme.colour("C_8B949E")
                                    }
                                    SegmentBar {
                                        Layout.fillWidth: true
                                        Layout.preferredHeight: 16
                                        item: filterRow.modelData
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: filterRow.modelData.keptText + " " + filterRow.modelData.shotText
                                        font.family: Theme.fontFamily
                                        color: Theme.textPrimary
                                    }
                                }
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 18
                                Repeater {
                                    model: window.report ? window.report.losses : []
                                    LegendItem {
                                        required property var modelData
                                        text: modelData.text
                                        brush: modelData.brush
                                    }
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: window.report ? window.report.allNights.length > 0 : false
                                text: window.report ? window.report.allNights : ""
                                font.family: Theme.fontFamily
                                color: Theme.colour("C_8B949E")
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                text: "Star sampling"
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            SamplingGauge {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 150
                                visible: window.report ? window.report.hasSampling : false
                                report: window.report
                                ToolTip.visible: gaugeHover.hovered
                                ToolTip.text: "How many pixels each star's FWHM spans on this rig, frame by frame"
                                HoverHandler {
                                    id: gaugeHover
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: window.report ? window.report.samplingText : ""
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                color: Theme.textPrimary
                            }
                        }
                    }
                    // Optics of the night's rig: the field map with the stretch of each ninth, and advice.
                    RowLayout {
                        objectName: "opticsPane"
                        visible: source.optics !== null
                        Layout.fillWidth: true
                        spacing: 18
                        Item {
                            Layout.preferredWidth: 300
                            Layout.preferredHeight: fieldMap.implicitHeight
                            Layout.alignment: Qt.AlignTop
                            FwhmMapView {
                                id: fieldMap
                                width: 300
                                height: fieldMap.implicitHeight
                                optics: source.optics
                            }
                            FieldSticks {
                                anchors.fill: fieldMap
                                optics: source.optics
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 6
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: source.optics ? source.optics.caption : ""
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                color: Theme.colour("C_8B949E")
                            }
                            Repeater {
                                model: source.optics ? source.optics.notes : []
                                Text {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    textFormat: Text.StyledText
                                    text: "<b><font color=\"" + modelData.brush + "\">" + window.escaped(modelData.title) + "</font></b><br>"
                                          + window.escaped(modelData.text)
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                    color: Theme.textPrimary
                                }
                            }
                        }
                    }
                    Item {
                        Layout.preferredHeight: 8
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                color: Theme.colour("C_0E131B")
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 22
                    anchors.rightMargin: 22
                    spacing: 8
                    StyledText {
                        id: status
                        objectName: "reportStatus"
                        Layout.fillWidth: true
                        classes: ["muted"]
                        elide: Text.ElideMiddle
                    }
                    StyledButton {
                        text: "Refresh"
                        onClicked: source.refresh()
                    }
                    StyledButton {
                        objectName: "planButton"
                        text: "When to shoot it again…"
                        enabled: window.report !== null
                        onClicked: window.openPlan()
                    }
                    StyledButton {
                        objectName: "copyTextButton"
                        text: "Copy text"
                        enabled: window.report !== null
                        onClicked: {
                            source.copyText();
                            status.text = "The report is on the clipboard.";
                        }
                    }
                    StyledButton {
                        text: "Save card…"
                        enabled: window.report !== null
                        onClicked: {
                            cardChoice.suggest(source.fileStem() + ".png");
                            cardDialog.open();
                        }
                    }
                    StyledButton {
                        text: "Save report…"
                        enabled: window.report !== null
                        onClicked: {
                            documentChoice.suggest(source.fileStem() + ".html");
                            documentDialog.open();
                        }
                    }
                    StyledButton {
                        objectName: "closeButton"
                        text: "Close"
                        onClicked: window.close()
                    }
                }
            }
        }
    }
}
