import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The selected frame's facts from its header, and the note when it has not been measured.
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

    function text(key: string): string {
        return pane.has ? pane.row[key] : "-";
    }

    visible: pane.has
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
            value: pane.text("object")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Camera"
            value: pane.text("camera")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Taken"
            value: pane.text("captured")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Size"
            value: pane.text("dimensions")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Filter"
            value: pane.text("filter")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Exposure"
            value: pane.text("exposureText")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Altitude"
            value: pane.text("altitude")
        }
        InspectorLine {
            Layout.fillWidth: true
            label: "Airmass"
            value: pane.text("airmass")
        }
    }
    StyledText {
        objectName: "InspectorNotMeasured"
        Layout.fillWidth: true
        visible: pane.has && !pane.field("isMeasured")
        classes: ["muted"]
        wrapMode: Text.Wrap
        font.pixelSize: 11
        lineHeight: 15
        lineHeightMode: Text.FixedHeight
        // A file that could not be read was not measured because of that, whatever Metrics says.
        text: pane.field("errorText")
              ? "Could not be read: " + pane.field("errorText")
              : "Not measured yet. Turn Metrics on and press Scan to measure the folder."
    }
}
