import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// What screening measured in the selected frame's pixels and how it compares with its session.
ColumnLayout {
    id: pane

    required property InspectorFacts facts
    // The selected frame's values, converted once when they change: every field reads this copy
    // and `has` is taken from it too, so a field never pairs a new selection with old values.
    readonly property var row: pane.facts.row
    readonly property bool has: pane.row.name !== undefined
    function field(key: string): var {
        return pane.row[key];
    }
    readonly property bool shown: pane.has && pane.field("isMeasured")

    function text(key: string): string {
        return pane.shown ? pane.row[key] : "-";
    }

    visible: pane.shown
    spacing: 8

    StyledText {
        classes: ["label"]
        text: "MEASUREMENTS"
    }
    ColumnLayout {
        objectName: "InspectorMeasureTable"
        Layout.fillWidth: true
        spacing: 7
        InspectorLine {
            Layout.fillWidth: true
            label: "Trailing"
            labelTip: "How much longer than wide the stars are, on average across the frame"
            value: pane.text("trailPercent")
            valueTip: pane.shown ? Format.show(Number(pane.field("trailEllip")), "Ellipticity {0:0.000}") : ""
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Trail angle"
            value: pane.text("trailAngle")
        }
        InspectorLine {
            objectName: "InspectorFwhm"
            Layout.fillWidth: true
            label: "FWHM"
            // A frame without stars has no star size: a dash, not "0.00".
            value: pane.shown && Number(pane.field("fwhm")) > 0 ? Format.show(Number(pane.field("fwhm")), "{0:0.00}") : "-"
            // The size in arc seconds only when the frame's plate scale is known (else its dash).
            extra: pane.shown && Number(pane.field("fwhm")) > 0 && pane.text("fwhmArcsec") !== "-" ? pane.text("fwhmArcsec") : ""
            extraColour: Theme.colour("C_8FA6BF")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Stars"
            value: pane.shown ? String(pane.field("stars")) : "-"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Star SNR"
            labelTip: "How well the brightest stars stand out of the noise (median of the 200 brightest). Higher means deeper: longer exposure, or a darker, clearer sky."
            value: pane.text("snrCell")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Cloud"
            labelTip: "Starlight lost to cloud: how much dimmer the stars are than the session's clear frames - or, where no star can be matched, the share of its usual stars missing. 100% = clouded out."
            value: pane.text("cloud")
            valueColour: pane.shown ? pane.field("cloudForeground") : "transparent"
            valueTip: pane.shown ? pane.field("cloudTip") : ""
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patchy sky glow"
            labelTip: "How far the brightest patches of sky sit above the session's usual sky, as a share of the pixel noise - light pollution lit up by broken cloud. Even cloud cover is smooth and barely shows here: see Cloud. Clear frames stay under ~10%."
            value: pane.text("cloudGlow")
            valueColour: pane.shown ? pane.field("glowForeground") : "transparent"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Sky vs session"
            value: pane.text("skyRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "FWHM vs session"
            value: pane.text("fwhmRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Stars vs session"
            value: pane.text("starRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Session size"
            value: pane.text("sessionSize")
        }
    }
}
