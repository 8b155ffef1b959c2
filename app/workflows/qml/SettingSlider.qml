pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// One settings row: a label, a slider bound to one view-model property and its value. Only the
// user's moves are written back, so a loaded value outside the slider's range stays as stored.
RowLayout {
    id: row

    required property var model
    required property string property
    property string label: ""
    property real from: 0
    property real to: 1
    property real step: 0.01
    property int decimals: 2
    property string suffix: ""

    spacing: 8
    Layout.fillWidth: true

    StyledText {
        text: row.label
        classes: ["muted"]
        Layout.preferredWidth: 120
        elide: Text.ElideRight
    }
    Slider {
        id: slider
        objectName: "Slider" + row.property
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.step
        snapMode: Slider.SnapOnRelease
        value: row.model ? row.model[row.property] : 0
        onMoved: row.model[row.property] = slider.value
        SliderReset.property: row.property
        SliderReset.source: row.model
    }
    StyledText {
        text: (row.model ? Number(row.model[row.property]).toFixed(row.decimals) : "") + row.suffix
        Layout.preferredWidth: 48
        horizontalAlignment: Text.AlignRight
    }
}
