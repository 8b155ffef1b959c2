import QtQuick
import Orvella.Shell
import Orvella.Reports

// "Star sampling": the gauge of pixels per FWHM with its verdict, or what it needs.
ReportCard {
    id: card

    required property NightReport report
    readonly property bool hasSampling: card.report ? card.report.hasSampling : false

    ReportCardTitle {
        text: "Star sampling"
        tip: "How many pixels each star's FWHM spans on this rig, frame by frame"
    }
    SamplingGauge {
        objectName: "SamplingGauge"
        width: parent.width
        visible: card.hasSampling
        report: card.report
    }
    Text {
        objectName: "SamplingText"
        textFormat: Text.PlainText
        width: parent.width
        topPadding: 4
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pointSize: 9.375  // 12.5 px at 96 dpi
        color: Theme.textPrimary
        text: card.report ? card.report.samplingText : ""
    }
    StyledText {
        objectName: "SamplingHint"
        width: parent.width
        visible: !card.hasSampling
        classes: ["muted"]
        wrapMode: Text.Wrap
        text: "Needs star sizes and the pixel scale (focal length and pixel size in the headers)."
    }
}
