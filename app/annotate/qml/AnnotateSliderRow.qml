import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// A setting row with a slider: the label (86 wide, with its tooltip), the slider that goes back to
// its default on a double click, and the value text (42 wide).
RowLayout {
    id: row

    property string label: ""
    property string tip: ""
    // The view-model property the slider edits, also its reset name.
    property string propertyName: ""
    property real from: 0
    property real to: 1
    property real value: 0
    property string valueText: ""

    signal moved(real value)

    spacing: 0

    StyledText {
        Layout.preferredWidth: 86
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 12
        text: row.label
        HoverHandler {
            id: labelHover
        }
        ToolTip.visible: row.tip !== "" && labelHover.hovered
        ToolTip.text: row.tip
    }
    Slider {
        id: slider
        objectName: "slider" + row.propertyName
        Layout.fillWidth: true
        Layout.minimumHeight: 24
        from: row.from
        to: row.to
        value: row.value
        SliderReset.property: row.propertyName
        onMoved: row.moved(slider.value)
    }
    StyledText {
        objectName: "value" + row.propertyName
        Layout.preferredWidth: 42
        Layout.alignment: Qt.AlignVCenter
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 12
        classes: ["muted"]
        text: row.valueText
    }
}
