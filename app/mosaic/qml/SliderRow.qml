import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Mosaic

// A label with its tooltip, a slider two-way with one view-model number (double click resets it
// to the view model's default) and a readout of the same number.
RowLayout {
    id: row

    required property MosaicViewModel vm
    required property string property
    property string label: ""
    property string tip: ""
    property real from: 0
    property real to: 1
    property real stepSize: 0
    property string pattern: "0"
    property string suffix: ""
    property int labelWidth: 84
    property int readoutWidth: 48
    readonly property real value: row.vm[row.property]
    readonly property string readout: MosaicLauncher.Readout(row.value, row.pattern, row.suffix)

    spacing: 6

    StyledText {
        Layout.preferredWidth: row.labelWidth
        font.pixelSize: 12
        text: row.label
        ToolTip.visible: labelArea.containsMouse && row.tip !== ""
        ToolTip.text: row.tip
        MouseArea {
            id: labelArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
    }
    Slider {
        objectName: row.property + "Slider"
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: row.stepSize > 0 ? Slider.SnapAlways : Slider.NoSnap
        value: row.value
        onMoved: row.vm[row.property] = value
        SliderReset.property: row.property
    }
    StyledText {
        objectName: row.property + "Readout"
        Layout.preferredWidth: row.readoutWidth
        horizontalAlignment: Text.AlignRight
        classes: ["muted"]
        font.pixelSize: 12
        text: row.readout
    }
}
