pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The histogram and stretch panel: the file's values and the picture's grey levels, and the
// three sliders of the preview stretch with the way back to the automatic one.
FloatingPanel {
    id: panel

    required property MainViewModel vm
    // The defaults of the sliders' double-click (qmllint knows no MainViewModel as its base).
    readonly property var defaults: panel.vm
    required property var viewer

    objectName: "DisplayPanel"
    title: "HISTOGRAM"
    width: 300
    defaultPoint: Qt.point((panel.viewport ? panel.viewport.width : 0) - panel.width - 20, 44)
    onCloseClicked: panel.viewer.ToggleDisplayPanel()

    RowLayout {
        visible: panel.viewer.HistogramHasFile
        Layout.fillWidth: true
        StyledText {
            classes: ["muted"]
            text: "The file"
            font.pixelSize: 11
            Layout.fillWidth: true
            HoverHandler {
                id: fileTip
            }
            ToolTip.visible: fileTip.hovered
            ToolTip.delay: 500
            ToolTip.text: "The pixel values as they are in the file, up to just past the stars (the brightest 0.1 % of pixels). Height is logarithmic. Lines: black point (blue), mid point (amber), white point (white), sky (green, dotted)."
        }
        StyledText {
            objectName: "HistogramRangeText"
            classes: ["muted"]
            font.pixelSize: 11
            text: panel.viewer.HistogramRangeText
        }
    }
    HistogramPlot {
        objectName: "FileHistogram"
        visible: panel.viewer.HistogramHasFile
        viewer: panel.viewer
        Layout.fillWidth: true
        Layout.preferredHeight: 76
    }
    StyledText {
        classes: ["muted"]
        font.pixelSize: 11
        text: panel.viewer.HistogramStretchedLabel
        HoverHandler {
            id: pictureTip
        }
        ToolTip.visible: pictureTip.hovered
        ToolTip.delay: 500
        ToolTip.text: "The picture's grey levels, black on the left to white on the right. A color picture shows its red, green and blue."
    }
    HistogramPlot {
        objectName: "PictureHistogram"
        viewer: panel.viewer
        stretched: true
        Layout.fillWidth: true
        Layout.preferredHeight: 76
    }
    StyledText {
        objectName: "HistogramCaption"
        classes: ["muted"]
        font.pixelSize: 11
        text: panel.viewer.HistogramCaption
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        height: 1
        color: Theme.colour("C_2A3340")
    }
    StyledText {
        classes: ["label"]
        text: "STRETCH"
        Layout.leftMargin: 4
    }
    ColumnLayout {
        objectName: "StretchRows"
        enabled: panel.viewer.StretchAvailable
        spacing: 4
        Layout.fillWidth: true

        Repeater {
            model: [
                { name: "Stretch", key: "StretchStrength", from: 0.02, to: 0.5, step: 0.01,
                  tip: "How bright the sky is made: left is less stretched (a darker sky, less of the faint), right is more (a lighter sky, the faint light brought up)" },
                { name: "Black", key: "StretchBlack", from: -6, to: 3, step: 0.1,
                  tip: "The black point, in noise steps from the sky. Right clips more of the dim pixels (a darker sky), left keeps them" },
                { name: "White", key: "StretchWhite", from: 0, to: 1, step: 0.01,
                  tip: "The white point, as a part of the brightest pixel. Left clips more of the bright light (the stars burn out, the nebula comes up), right keeps all of it" }
            ]
            delegate: RowLayout {
                id: row
                required property var modelData
                spacing: 6
                Layout.fillWidth: true
                StyledText {
                    text: row.modelData.name
                    font.pixelSize: 12
                    Layout.preferredWidth: 52
                    HoverHandler {
                        id: nameTip
                    }
                    ToolTip.visible: nameTip.hovered
                    ToolTip.delay: 500
                    ToolTip.text: row.modelData.tip
                }
                ViewerSlider {
                    objectName: row.modelData.key + "Slider"
                    Layout.fillWidth: true
                    from: row.modelData.from
                    to: row.modelData.to
                    stepSize: row.modelData.step
                    snapMode: Slider.NoSnap
                    SliderReset.property: row.modelData.key
                    SliderReset.source: panel.defaults
                    bound: panel.viewer[row.modelData.key]
                    onEdited: value => panel.viewer[row.modelData.key] = value
                }
                StyledText {
                    objectName: row.modelData.key + "Text"
                    classes: ["muted"]
                    font.pixelSize: 11
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 44
                    text: panel.viewer[row.modelData.key + "Text"]
                }
            }
        }
    }
    StyledButton {
        objectName: "ResetStretchButton"
        text: "Back to the automatic stretch"
        font.pixelSize: 12
        enabled: !panel.viewer.StretchIsAuto
        onClicked: panel.viewer.ResetStretch()
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: "The stretch the preview starts with: the sky at 10 % grey, the black point 2.8 noise steps below the sky, the brightest pixel white"
    }
    StyledText {
        objectName: "StretchNoteText"
        classes: ["muted"]
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        visible: !panel.viewer.StretchAvailable
        text: panel.viewer.StretchNote
    }
}
