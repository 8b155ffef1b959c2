pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One settings row: a label, a slider bound to one view-model property and its value, all as the
// settings table's entry says. Only the user's moves are written back, so a loaded value outside
// the slider's range stays as stored.
RowLayout {
    id: row

    // The view model whose property the row shows and sets.
    required property var source
    // The row's entry of the settings table (WorkflowSettingTable): label, property, range, step,
    // snapping, format, tooltip and the property that shows it.
    required property var entry
    readonly property string property: row.entry.property
    property real labelWidth: 96
    property real valueWidth: 42

    visible: row.entry.shownWhile === "" || (row.source ? row.source[row.entry.shownWhile] === true : false)
    spacing: 6
    Layout.fillWidth: true

    StyledText {
        text: row.entry.label
        font.pixelSize: 12
        Layout.preferredWidth: row.labelWidth
        Layout.alignment: Qt.AlignVCenter
        elide: Text.ElideRight
        HoverHandler { id: labelHover }
        ToolTip.visible: labelHover.hovered && row.entry.tooltip !== ""
        ToolTip.text: row.entry.tooltip
        ToolTip.delay: 500
    }
    Slider {
        id: slider
        objectName: "Slider" + row.property
        Layout.fillWidth: true
        from: row.entry.minimum
        // A maximum that follows another property (the Complexity rows) reads it live.
        to: row.entry.maximumProperty !== "" && row.source ? row.source[row.entry.maximumProperty] : row.entry.maximum
        stepSize: row.entry.step
        snapMode: row.entry.snap ? Slider.SnapAlways : Slider.NoSnap
        value: row.source ? row.source[row.property] : 0
        onMoved: row.source[row.property] = slider.value
        SliderReset.property: row.property
        SliderReset.source: row.source
    }
    StyledText {
        objectName: "ReadOut" + row.property
        text: row.source ? Format.show(row.source[row.property], row.entry.format) : ""
        classes: ["muted"]
        font.pixelSize: 12
        Layout.preferredWidth: row.valueWidth
        horizontalAlignment: Text.AlignRight
    }
}
