import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// What screening measured in the selected frame's pixels and how it compares with its session.
ColumnLayout {
    id: section

    required property InspectorFacts facts
    // The facts' map turned into a script object once per change; every field reads this copy,
    // and `has` comes from the same copy, so no binding sees a new flag beside an old row.
    readonly property var row: section.facts.row
    readonly property bool has: section.row.name !== undefined
    function field(key: string): var {
        return section.row[key];
    }
    readonly property bool shown: section.has && section.field("isMeasured")

    function text(key: string): string {
        return section.shown ? section.row[key] : "-";
    }

    visible: section.shown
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
            value: section.text("trailPercent")
            valueTip: section.shown ? "Ellipticity " + Number(section.field("trailEllip")).toFixed(3) : ""
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Trail angle"
            value: section.text("trailAngle")
        }
        InspectorLine {
            objectName: "InspectorFwhm"
            Layout.fillWidth: true
            label: "FWHM"
            value: section.shown ? Number(section.field("fwhm")).toFixed(2) : "-"
            extra: section.text("fwhmArcsec")
            extraColour: Theme.colour("C_8FA6BF")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Stars"
            value: section.shown ? String(section.field("stars")) : "-"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Star SNR"
            labelTip: "How well the brightest stars stand out of the noise (median of the 200 brightest). Higher means deeper: longer exposure, or a darker, clearer sky."
            value: section.text("snrCell")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Cloud"
            labelTip: "Starlight lost to cloud: how much dimmer the stars are than the session's clear frames - or, where no star can be matched, the share of its usual stars missing. 100% = clouded out."
            value: section.text("cloud")
            valueColour: section.shown ? section.field("cloudForeground") : "transparent"
            valueTip: section.shown ? section.field("cloudTip") : ""
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Patchy sky glow"
            labelTip: "How far the brightest patches of sky sit above the session's usual sky, as a share of the pixel noise - light pollution lit up by broken cloud. Even cloud cover is smooth and barely shows here: see Cloud. Clear frames stay under ~10%."
            value: section.text("cloudGlow")
            valueColour: section.shown ? section.field("glowForeground") : "transparent"
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Sky vs session"
            value: section.text("skyRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "FWHM vs session"
            value: section.text("fwhmRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Stars vs session"
            value: section.text("starRatio")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Session size"
            value: section.text("sessionSize")
        }
    }
}
