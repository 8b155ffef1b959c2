import QtQuick
import QtQuick.Controls

// A slider two-way bound to one number of a view model: `bound` shows it, a move (or the
// double-click reset) writes it through `edited`. The binding survives the reset's direct write.
Slider {
    id: slider

    property real bound: 0
    property string tip: ""

    signal edited(real value)

    Binding on value {
        value: slider.bound
    }
    onValueChanged: if (Math.abs(slider.value - slider.bound) > 1e-9) slider.edited(slider.value)
    ToolTip.visible: slider.hovered && slider.tip !== ""
    ToolTip.text: slider.tip
    ToolTip.delay: 500
    hoverEnabled: true
}
