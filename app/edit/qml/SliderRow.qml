import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One labelled slider with its value beside it. The slider only writes back when the user
// moves it (`moved`); a double-click puts the property named by `resetName` back to the
// editor's default for it.
//
//     SliderRow { label: "Contrast"; from: -1; to: 1; value: vm.Contrast; resetName: "Contrast"
//                 valueText: Format.show(vm.Contrast, "{0:0.00}"); onMoved: v => vm.Contrast = v }
RowLayout {
    id: row

    property string label
    property string tip
    property real from: 0
    property real to: 1
    property real value: 0
    property real stepSize: 0
    // Page Up and Page Down move the slider by this much; 0 leaves the keys to the slider.
    property real largeStep: 0
    property string resetName
    property string valueText
    // A colour dot before the label (the by-colour rows); none while transparent.
    property color dot: "transparent"
    readonly property bool hasDot: row.dot.a > 0
    readonly property var rowLook: EditorStyle.look("TextBlock", ["row"])
    readonly property var sliderLook: EditorStyle.look("Slider")
    readonly property Slider slider: slider

    signal moved(real value)

    spacing: 6
    Layout.fillWidth: true

    Rectangle {
        visible: row.hasDot
        Layout.preferredWidth: 8
        Layout.preferredHeight: 8
        Layout.alignment: Qt.AlignVCenter
        radius: 4
        color: row.dot
        HoverHandler { id: dotHover }
        ToolTip.text: row.tip
        ToolTip.visible: row.tip.length > 0 && dotHover.hovered
    }
    StyledText {
        objectName: row.objectName.length > 0 ? row.objectName + "Label" : ""
        Layout.preferredWidth: row.hasDot ? 96 - 14 : 96
        Layout.maximumWidth: row.hasDot ? 96 - 14 : 96
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: row.rowLook.fontSize
        elide: Text.ElideRight
        text: row.label
        HoverHandler { id: labelHover }
        ToolTip.text: row.tip
        ToolTip.visible: row.tip.length > 0 && labelHover.hovered
    }
    Slider {
        id: slider
        objectName: row.objectName.length > 0 ? row.objectName + "Slider" : ""
        Layout.fillWidth: true
        Layout.minimumHeight: row.sliderLook.minHeight
        from: row.from
        to: row.to
        stepSize: row.stepSize
        value: row.value
        SliderReset.property: row.resetName
        onMoved: row.moved(slider.value)
        Keys.onPressed: event => {
            if (row.largeStep <= 0 || (event.key !== Qt.Key_PageUp && event.key !== Qt.Key_PageDown)) return;
            const step = event.key === Qt.Key_PageUp ? row.largeStep : -row.largeStep;
            slider.value = Math.min(row.to, Math.max(row.from, slider.value + step));
            row.moved(slider.value);
            event.accepted = true;
        }
    }
    StyledText {
        classes: ["muted"]
        Layout.preferredWidth: 42
        Layout.maximumWidth: 42
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: row.rowLook.fontSize
        objectName: row.objectName.length > 0 ? row.objectName + "Value" : ""
        horizontalAlignment: Text.AlignRight
        text: row.valueText
    }
}
