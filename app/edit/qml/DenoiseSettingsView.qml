import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The noise-reduction settings: the two separations and the amounts they call for. The editor
// shows it above its Denoise button; the workflow window shows it for a workflow's noise steps.
// Controls write back only from their user signals, so loading values never writes them back.
ColumnLayout {
    id: view

    // The settings shown; SliderReset finds them here for a double-click reset.
    property DenoiseSettings vm

    spacing: 4

    component ValueRow: GridLayout {
        id: row

        property string label
        property string name
        property real value
        property real from: 0
        property real to: 1
        property real step: 0
        // The read-out's format, in the user's number format.
        property string format: "{0:0.00}"
        property string tip
        signal moved(real value)

        Layout.fillWidth: true
        columns: 3
        columnSpacing: 6

        StyledText {
            Layout.preferredWidth: 96
            classes: ["row"]
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            text: row.label
        }
        Slider {
            objectName: row.name + "Slider"
            Layout.fillWidth: true
            from: row.from
            to: row.to
            stepSize: row.step
            snapMode: row.step > 0 ? Slider.SnapAlways : Slider.NoSnap
            value: row.value
            onMoved: row.moved(value)
            SliderReset.property: row.name
            ToolTip.text: row.tip
            ToolTip.visible: row.tip.length > 0 && hovered
        }
        StyledText {
            Layout.preferredWidth: 42
            classes: ["row", "muted"]
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignRight
            objectName: row.name + "Value"
            text: Format.show(row.value, row.format)
        }
    }

    StyledCheckBox {
        objectName: "separateColorBox"
        text: "Intensity/color separation"
        visible: view.vm ? view.vm.ShowColorSeparation : false
        checked: view.vm ? view.vm.SeparateColor : false
        onToggled: view.vm.SeparateColor = checked
        ToolTip.text: "A strength for the brightness noise and one for the color noise"
        ToolTip.visible: hovered
    }
    StyledCheckBox {
        objectName: "separateFrequencyBox"
        text: "Frequency separation"
        visible: view.vm ? view.vm.Full : false
        checked: view.vm ? view.vm.SeparateFrequency : false
        onToggled: view.vm.SeparateFrequency = checked
        ToolTip.text: "A strength for the fine, pixel-scale noise (HF) and one for the coarse blotches (LF)"
        ToolTip.visible: hovered
    }
    ValueRow {
        objectName: "strengthRow"
        visible: view.vm ? view.vm.ShowStrength : false
        label: "Strength"
        name: "Strength"
        value: view.vm ? view.vm.Strength : 0
        onMoved: value => view.vm.Strength = value
    }
    ValueRow {
        objectName: "hfIntensityRow"
        visible: view.vm ? view.vm.ShowHfIntensity : false
        label: view.vm ? view.vm.HfIntensityLabel : ""
        name: "HfIntensity"
        value: view.vm ? view.vm.HfIntensity : 0
        onMoved: value => view.vm.HfIntensity = value
    }
    ValueRow {
        objectName: "hfColorRow"
        visible: view.vm ? view.vm.ShowHfColor : false
        label: view.vm ? view.vm.HfColorLabel : ""
        name: "HfColor"
        value: view.vm ? view.vm.HfColor : 0
        onMoved: value => view.vm.HfColor = value
    }
    ValueRow {
        objectName: "lfIntensityRow"
        visible: view.vm ? view.vm.ShowLfIntensity : false
        label: view.vm ? view.vm.LfIntensityLabel : ""
        name: "LfIntensity"
        value: view.vm ? view.vm.LfIntensity : 0
        onMoved: value => view.vm.LfIntensity = value
    }
    ValueRow {
        objectName: "lfColorRow"
        visible: view.vm ? view.vm.ShowLfColor : false
        label: "LF color"
        name: "LfColor"
        value: view.vm ? view.vm.LfColor : 0
        onMoved: value => view.vm.LfColor = value
    }
    ValueRow {
        objectName: "scaleRow"
        visible: view.vm ? view.vm.ShowScale : false
        label: "Scale (px)"
        tip: "The HF/LF scale: noise smaller than this is HF, larger is LF"
        name: "Scale"
        from: 1
        to: 100
        step: 1
        format: "{0:0}"
        value: view.vm ? view.vm.Scale : 0
        onMoved: value => view.vm.Scale = value
    }
    ValueRow {
        objectName: "iterationsRow"
        visible: view.vm ? view.vm.Full : false
        label: "Iterations"
        tip: "More passes take out more noise, and take longer"
        name: "Iterations"
        from: 1
        to: 5
        step: 1
        format: "{0:0}"
        value: view.vm ? view.vm.Iterations : 0
        onMoved: value => view.vm.Iterations = value
    }
}
