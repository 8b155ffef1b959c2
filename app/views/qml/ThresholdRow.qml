import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// One threshold of the screening card: its name, a snapping slider that never takes the keyboard
// focus, and its value. The slider writes straight into the view model's member `name`, and a
// double-click on it puts that member back to the "Balanced" value. The row's tooltip shows over
// the name and the value; over the slider the reset hint does.
GridLayout {
    id: row

    property string label
    // The view-model member the slider edits (also its reset name).
    property string name
    property string tip
    property real from: 0
    property real to: 1
    property real stepSize: 1
    property real value: 0
    property string valueText
    readonly property Slider slider: slider

    signal moved(real value)

    columns: 3
    columnSpacing: 10
    rowSpacing: 0
    Layout.fillWidth: true

    HoverHandler { id: rowHover }
    ToolTip.text: row.tip
    ToolTip.visible: rowHover.hovered && !slider.hovered && row.tip.length > 0
    ToolTip.delay: 600

    StyledText {
        Layout.preferredWidth: 118
        Layout.maximumWidth: 118
        Layout.alignment: Qt.AlignVCenter
        elide: Text.ElideRight
        text: row.label
    }
    Slider {
        id: slider
        objectName: "Slider" + row.name
        Layout.fillWidth: true
        // The slider takes what the name and the value leave, however little: its own width
        // would push the value past the card's edge.
        Layout.minimumWidth: 0
        Layout.preferredWidth: 0
        Layout.topMargin: -6
        Layout.bottomMargin: -6
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: Slider.SnapAlways
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        value: row.value
        SliderReset.property: row.name
        onMoved: row.moved(slider.value)
    }
    StyledText {
        objectName: "Value" + row.name
        Layout.preferredWidth: 46
        Layout.maximumWidth: 46
        Layout.alignment: Qt.AlignVCenter
        horizontalAlignment: Text.AlignRight
        font.weight: Font.DemiBold
        text: row.valueText
    }
}
