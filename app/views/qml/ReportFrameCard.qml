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
        textFormat: Text.PlainText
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
            Layout.minimumWidth: 190
            Layout.maximumWidth: 190
            Layout.alignment: Qt.AlignTop
            spacing: 4

            RowLayout {
                spacing: 8
                Text {
                    objectName: "FrameBigValue"
                    textFormat: Text.PlainText
                    text: card.hasFrame ? card.frame.bigValue : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    lineHeight: 30
                    lineHeightMode: Text.FixedHeight
                    color: Theme.textPrimary
                }
                StyledText {
                    objectName: "FrameUnit"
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
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: card.hasFrame ? card.frame.verdictText : ""
                        color: card.hasFrame ? card.frame.verdictBrush : Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pointSize: 8.625  // 11.5 px at 96 dpi
                        font.weight: Font.DemiBold
                    }
                }
            }
            StyledText {
                objectName: "FrameTitle"
                Layout.fillWidth: true
                classes: ["muted"]
                text: card.hasFrame ? card.frame.title : ""
                font.pointSize: 8.625  // 11.5 px at 96 dpi
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8

            // Labels over values, six to a row. A label too long for its cell wraps between its
            // words; when even its longest word does not fit, all six labels are set smaller
            // together, so they keep one size and never run into each other.
            Grid {
                id: measures
                objectName: "FrameMeasures"
                Layout.fillWidth: true
                columns: 6
                // Six equal cells side by side, as a uniform grid lays them out: no gaps between.
                columnSpacing: 0
                rowSpacing: 2
                readonly property real cell: (measures.width - 5 * measures.columnSpacing) / 6
                readonly property var labels: ["Star size", "Stars found", "Altitude", "Star brightness", "Elongation", "Halo width"]
                // The widest single word of the labels at the muted size.
                readonly property real widestWord: {
                    let widest = 0;
                    for (const label of measures.labels)
                        for (const word of label.split(" "))
                            widest = Math.max(widest, labelMetrics.advanceWidth(word));
                    return widest;
                }
                readonly property int labelSize: measures.widestWord <= measures.cell || measures.widestWord <= 0
                    ? mutedLook.fontSize
                    : Math.max(9, Math.floor(mutedLook.fontSize * measures.cell / measures.widestWord))
                StyleLook {
                    id: mutedLook
                    kind: "TextBlock"
                    classes: ["muted"]
                }
                FontMetrics {
                    id: labelMetrics
                    font.family: Theme.fontFamily
                    font.pixelSize: mutedLook.fontSize
                    font.weight: mutedLook.fontWeight
                }
                Repeater {
                    model: measures.labels
                    StyledText {
                        required property string modelData
                        objectName: "FrameMeasureLabel"
                        width: measures.cell
                        classes: ["muted"]
                        text: modelData
                        font.pixelSize: measures.labelSize
                        wrapMode: Text.WordWrap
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
