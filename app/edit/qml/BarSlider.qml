import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A slider of an option bar: fixed width, 24 high with no minimum, so it does not make the bar
// taller. Writes back only when moved.
Slider {
    id: slider

    signal edited(real value)

    Layout.preferredHeight: 24
    Layout.minimumHeight: 0
    Layout.topMargin: -4
    Layout.bottomMargin: -4
    Layout.alignment: Qt.AlignVCenter
    onMoved: slider.edited(slider.value)
}
