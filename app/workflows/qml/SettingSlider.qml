pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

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
    // A display format ("{0:0.00}", "{0:P0}", "{0:+0.00;-0.00;0}"); without one, `decimals`.
    property string format: ""
    // Snap to `step` while dragging (whole-number and half-step sliders); otherwise continuous.
    property bool snap: false
    // Shown on the label; the slider itself carries the reset hint.
    property string tooltip: ""
    property real labelWidth: 96
    property real valueWidth: 42

    spacing: 6
    Layout.fillWidth: true

    StyledText {
        text: row.label
        font.pixelSize: 12
        Layout.preferredWidth: row.labelWidth
        Layout.alignment: Qt.AlignVCenter
        elide: Text.ElideRight
        HoverHandler { id: labelHover }
        ToolTip.visible: labelHover.hovered && row.tooltip !== ""
        ToolTip.text: row.tooltip
        ToolTip.delay: 500
    }
    Slider {
        id: slider
        objectName: "Slider" + row.property
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.step
        snapMode: row.snap ? Slider.SnapAlways : Slider.NoSnap
        value: row.model ? row.model[row.property] : 0
        onMoved: row.model[row.property] = slider.value
        SliderReset.property: row.property
        SliderReset.source: row.model
    }
    StyledText {
        objectName: "ReadOut" + row.property
        text: !row.model ? "" : row.format.length > 0 ? Format.show(row.model[row.property], row.format)
                                : Number(row.model[row.property]).toFixed(row.decimals) + row.suffix
        classes: ["muted"]
        font.pixelSize: 12
        Layout.preferredWidth: row.valueWidth
        horizontalAlignment: Text.AlignRight
    }
}
