import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The selected frame's facts from its header, and the note when it has not been measured.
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

    function text(key: string): string {
        return section.has ? section.row[key] : "-";
    }

    visible: section.has
    spacing: 8

    StyledText {
        classes: ["label"]
        text: "FILE"
    }
    ColumnLayout {
        objectName: "InspectorFileTable"
        Layout.fillWidth: true
        spacing: 7
        InspectorLine {
            Layout.fillWidth: true
            label: "Object"
            value: section.text("object")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Camera"
            value: section.text("camera")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Taken"
            value: section.text("captured")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Size"
            value: section.text("dimensions")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Filter"
            value: section.text("filter")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Exposure"
            value: section.text("exposureText")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Altitude"
            value: section.text("altitude")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Airmass"
            value: section.text("airmass")
        }
    }
    StyledText {
        objectName: "InspectorNotMeasured"
        Layout.fillWidth: true
        visible: section.has && !section.field("isMeasured")
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        text: "Not measured yet. Turn Metrics on and press Scan to measure the folder."
    }
}
