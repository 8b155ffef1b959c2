pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The look of the sky annotations: the labels' font and size, the dark box behind them and one
// colour per layer.
FloatingPanel {
    id: panel

    required property MainViewModel vm
    // The defaults of the sliders' double-click (qmllint knows no MainViewModel as its base).
    readonly property var defaults: panel.vm
    required property var viewer

    objectName: "SkyStylePanel"
    title: "ANNOTATION STYLE"
    width: 440
    capHeight: false
    spacing: 8
    onCloseClicked: panel.viewer.SkyStyleOpen = !panel.viewer.SkyStyleOpen

    GridLayout {
        columns: 4
        columnSpacing: 8
        Layout.fillWidth: true
        StyledText {
            classes: ["muted"]
            text: "Font"
        }
        ComboBox {
            objectName: "SkyFontBox"
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            model: panel.viewer.SkyFontChoices
            currentIndex: Math.max(0, panel.viewer.SkyFontChoices.indexOf(panel.viewer.SkyFont))
            onActivated: index => panel.viewer.SkyFont = panel.viewer.SkyFontChoices[index]
        }
        StyledText {
            classes: ["muted"]
            text: "Size"
        }
        ViewerSlider {
            objectName: "SkyTextScaleSlider"
            Layout.preferredWidth: 150
            from: 0.6
            to: 2.5
            stepSize: 0.1
            snapMode: Slider.NoSnap
            SliderReset.property: "SkyTextScale"
            SliderReset.source: panel.defaults
            tip: "The size of the labels and names"
            bound: panel.viewer.SkyTextScale
            onEdited: value => panel.viewer.SkyTextScale = value
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        StyledText {
            classes: ["muted"]
            text: "Label background"
        }
        ViewerSlider {
            objectName: "SkyLabelBackgroundSlider"
            Layout.fillWidth: true
            from: 0
            to: 1
            stepSize: 0.05
            snapMode: Slider.NoSnap
            SliderReset.property: "SkyLabelBackground"
            SliderReset.source: panel.defaults
            tip: "The dark box behind each label: none on the left (the label gets a thin outline instead), solid on the right"
            bound: panel.viewer.SkyLabelBackground
            onEdited: value => panel.viewer.SkyLabelBackground = value
        }
    }
    ColourSettingsPanel {
        objectName: "SkyColourList"
        Layout.fillWidth: true
        settings: panel.viewer.SkyColourSettings
    }
    StyledButton {
        objectName: "SkyStyleResetButton"
        Layout.alignment: Qt.AlignLeft
        text: "Back to the defaults"
        font.pixelSize: 12
        onClicked: panel.viewer.ResetSkyStyleCommand.execute()
    }
}
