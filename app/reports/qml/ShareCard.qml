import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// One night report laid out as a picture for sharing: 1200 wide, as tall as its content.
Rectangle {
    id: card

    required property NightReport report
    property string webAddress: ReportSettings.webAddress

    width: 1200
    implicitHeight: stack.implicitHeight + 34 + 26
    height: implicitHeight
    color: Theme.colour("AppBgBrush")

    component LegendText: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.colour("C_8B949E")
    }

    ColumnLayout {
        id: stack
        x: 40
        y: 34
        width: card.width - 80
        spacing: 18

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "cardTarget"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.report.target
                font.family: Theme.fontFamily
                font.pixelSize: 34
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                text: card.report.nightWithYear
                font.family: Theme.fontFamily
                font.pixelSize: 16
                color: Theme.colour("C_C9D3DD")
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.report.rig
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.colour("C_8B949E")
                wrapMode: Text.Wrap
            }
        }

        // Tiles share the row equally; a hidden tile gives its share to the others.
        RowLayout {
            objectName: "cardTiles"
            Layout.fillWidth: true
            spacing: 12
            StatTile {
                objectName: "tileKept"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                label: "Frames kept"
                value: card.report.keptFramesText
                caption: card.report.keptShareText
                valueBrush: Theme.colour("GoodBrush")
                spark: card.report.keptSpark
                sparkMode: 0
            }
            StatTile {
                objectName: "tileIntegration"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                label: "Integration kept"
                value: card.report.keptTimeText
                caption: card.report.shotTimeText
            }
            StatTile {
                objectName: "tileLost"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                label: "Time lost"
                value: card.report.lostTimeText
                caption: card.report.lostCauseText
                valueBrush: card.report.lostBrush
            }
            StatTile {
                objectName: "tileFwhm"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                visible: card.report.hasSizes
                label: "Median FWHM, kept"
                value: card.report.medianFwhmText
                caption: card.report.bestFwhmText
                spark: card.report.fwhmSpark
                sparkMode: 1
                sparkStroke: Theme.colour("InfoBrush")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 260
                color: "transparent"
                border.color: Theme.colour("C_222A36")
                border.width: 1
                radius: 12
                clip: true
                NightRibbon {
                    objectName: "cardRibbon"
                    anchors.fill: parent
                    anchors.margins: 1
                    report: card.report
                }
            }
            // Items 16 apart, lines 2 apart: the flow's spacing is the line gap, each entry pads the rest.
            Flow {
                objectName: "cardLegend"
                Layout.fillWidth: true
                spacing: 2
                LegendItem {
                    text: "Kept"
                    brush: Theme.colour("GoodBrush")
                    rightPadding: 14
                }
                Row {
                    objectName: "cardRejectedFor"
                    visible: card.report.hasLosses
                    spacing: 6
                    rightPadding: 14
                    LegendText {
                        text: "Rejected for"
                    }
                    Row {
                        spacing: 10
                        Repeater {
                            model: card.report.rejectKinds
                            LegendItem {
                                required property var modelData
                                text: modelData.text
                                brush: modelData.brush
                            }
                        }
                    }
                }
                LegendText {
                    text: "Bar height: star size (FWHM)"
                    rightPadding: 14
                }
                Row {
                    spacing: 6
                    rightPadding: 14
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 2
                        color: Theme.colour("C_9FC3E6")
                    }
                    LegendText {
                        text: "Star brightness"
                    }
                }
                LegendItem {
                    text: "Altitude"
                    brush: Theme.colour("C_737C5CBF")
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                implicitHeight: keptColumn.implicitHeight + 28
                color: Theme.colour("C_11151D")
                border.color: Theme.colour("C_222A36")
                border.width: 1
                radius: 10
                ColumnLayout {
                    id: keptColumn
                    x: 18
                    y: 14
                    width: parent.width - 36
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        Layout.bottomMargin: 4
                        text: "What was kept"
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Repeater {
                        model: card.report.filters
                        RowLayout {
                            id: filterRow
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.topMargin: 3
                            Layout.bottomMargin: 3
                            spacing: 12
                            Text {
                                textFormat: Text.PlainText
                                Layout.preferredWidth: 30
                                text: filterRow.modelData.filter
                                font.family: Theme.fontFamily
                                font.weight: Font.DemiBold
                                color: Theme.colour("C_8B949E")
                            }
                            SegmentBar {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 16
                                item: filterRow.modelData
                            }
                            Row {
                                spacing: 4
                                Text {
                                    textFormat: Text.PlainText
                                    text: filterRow.modelData.keptText
                                    font.family: Theme.fontFamily
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: filterRow.modelData.shotText
                                    font.family: Theme.fontFamily
                                    color: Theme.colour("C_8B949E")
                                }
                            }
                        }
                    }
                    // Items 18 apart, lines 4 apart.
                    Flow {
                        objectName: "cardLosses"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 4
                        Repeater {
                            model: card.report.losses
                            LegendItem {
                                required property var modelData
                                text: modelData.text
                                brush: modelData.brush
                                rightPadding: 14
                            }
                        }
                    }
                    Text {
                        objectName: "cardNothingLost"
                        textFormat: Text.PlainText
                        Layout.topMargin: 8
                        visible: !card.report.hasLosses
                        text: "Nothing lost this night."
                        font.family: Theme.fontFamily
                        color: Theme.colour("C_8B949E")
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.topMargin: 8
                        visible: card.report.allNights.length > 0
                        text: card.report.allNights
                        font.family: Theme.fontFamily
                        color: Theme.colour("C_8B949E")
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                implicitHeight: samplingColumn.implicitHeight + 28
                color: Theme.colour("C_11151D")
                border.color: Theme.colour("C_222A36")
                border.width: 1
                radius: 10
                ColumnLayout {
                    id: samplingColumn
                    x: 18
                    y: 14
                    width: parent.width - 36
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        Layout.bottomMargin: 4
                        text: "Star sampling"
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    SamplingGauge {
                        objectName: "cardGauge"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 150
                        visible: card.report.hasSampling
                        report: card.report
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: card.report.samplingText
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        color: Theme.textPrimary
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: !card.report.hasSampling
                        text: "Needs star sizes and the pixel scale (focal length and pixel size in the headers)."
                        font.family: Theme.fontFamily
                        color: Theme.colour("C_8B949E")
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Row {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    radius: 7
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.colour("#5A6676")
                    clip: true
                    // The frame trims the icon's edge; drawn sharp for the card's double size.
                    Image {
                        objectName: "cardIcon"
                        anchors.centerIn: parent
                        width: 29.5
                        height: 29.5
                        source: Theme.appIcon
                        sourceSize.width: 64
                        sourceSize.height: 64
                        smooth: true
                        mipmap: true
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.StyledText
                    text: "Graded with <b><font color=\"" + Theme.colour("C_8B949E") + "\">" + card.webAddress + "</font></b>"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.colour("C_6B7683")
                }
            }
            Text {
                objectName: "cardFrameCount"
                textFormat: Text.PlainText
                text: card.report.frameCount + " frames analysed"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.colour("C_6B7683")
            }
        }
    }
}
