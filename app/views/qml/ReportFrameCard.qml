pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The frame selected on the timeline: its star size large with the verdict, its title, six
// measures and the reasons for the verdict (or that nothing was wrong).
ReportCard {
    id: card

    // The report frame as a map (see NightReport.frames); null hides the card.
    property var frame: null
    readonly property bool hasFrame: card.frame !== null && card.frame !== undefined

    visible: card.hasFrame
    padTop: 10
    padBottom: 10

    component MeasureValue: Text {
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.textPrimary
    }

    RowLayout {
        width: parent.width
        spacing: 20

        ColumnLayout {
            Layout.preferredWidth: 190
            Layout.maximumWidth: 190
            Layout.alignment: Qt.AlignTop
            spacing: 4

            RowLayout {
                spacing: 8
                Text {
                    objectName: "FrameBigValue"
                    text: card.hasFrame ? card.frame.bigValue : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    lineHeight: 30
                    lineHeightMode: Text.FixedHeight
                    color: Theme.textPrimary
                }
                StyledText {
                    Layout.alignment: Qt.AlignBottom
                    Layout.bottomMargin: 4
                    classes: ["muted"]
                    text: "″ FWHM"
                    font.pixelSize: 13
                }
                Rectangle {
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: verdict.implicitWidth + 16
                    implicitHeight: verdict.implicitHeight + 2
                    radius: 9
                    color: Theme.colour("C_1C2230")
                    Text {
                        id: verdict
                        objectName: "FrameVerdict"
                        anchors.centerIn: parent
                        text: card.hasFrame ? card.frame.verdictText : ""
                        color: card.hasFrame ? card.frame.verdictBrush : Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
            StyledText {
                objectName: "FrameTitle"
                Layout.fillWidth: true
                classes: ["muted"]
                text: card.hasFrame ? card.frame.title : ""
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8

            // Labels over values, six to a row; a label too long for its cell wraps between its
            // words, and a word wider than the cell is set smaller rather than split, so
            // neighbouring labels never run together.
            Grid {
                id: measures
                objectName: "FrameMeasures"
                Layout.fillWidth: true
                columns: 6
                columnSpacing: 12
                rowSpacing: 2
                readonly property real cell: (measures.width - 5 * measures.columnSpacing) / 6
                Repeater {
                    model: ["Star size", "Stars found", "Altitude", "Star brightness", "Elongation", "Halo width"]
                    StyledText {
                        required property string modelData
                        width: measures.cell
                        classes: ["muted"]
                        text: modelData
                        wrapMode: Text.WordWrap
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                    }
                }
                // Values bound one by one, so a step to another frame changes texts, not items.
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.starSize : ""
                }
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.starsFound : ""
                }
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.altitude : ""
                }
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.brightness : ""
                }
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.elongation : ""
                }
                MeasureValue {
                    width: measures.cell
                    text: card.hasFrame ? card.frame.halo : ""
                }
            }
            Column {
                objectName: "FrameReasons"
                Layout.fillWidth: true
                visible: card.hasFrame && card.frame.hasReasons
                Repeater {
                    model: card.hasFrame ? card.frame.reasons : []
                    ReportReasonLine {
                        width: parent.width
                    }
                }
            }
            StyledText {
                objectName: "FrameNothingWrong"
                visible: card.hasFrame && !card.frame.hasReasons
                classes: ["muted"]
                text: "Nothing wrong with this frame."
            }
        }
    }
}
