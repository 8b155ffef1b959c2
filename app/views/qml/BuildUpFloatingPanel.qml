pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The stack as it is made, beside the picture: progress, the exposure, stars and noise tiles,
// the middle of the frame at full size with a wipe against one frame, its stretch, the drift
// plot, and once the stack is done a slider that replays it frame by frame.
FloatingPanel {
    id: panel

    required property MainViewModel vm
    // The defaults of the sliders' double-click (qmllint knows no MainViewModel as its base).
    readonly property var defaults: panel.vm
    readonly property StackDialogViewModel dialog: panel.vm.StackDialog
    // Where the one-frame wipe ends, in the detail box (0 to its width).
    property real wipeWidth: 180

    objectName: "BuildUpPanel"
    title: "BUILD-UP"
    dragTip: "Drag to move the build-up"
    width: 392
    open: panel.dialog.BuildUpVisible
    closeVisible: !panel.dialog.IsStacking
    closeTip: "Close the build-up"
    defaultPoint: Qt.point(-panel.width - 8, 0)
    // Ends the build-up display only: the stack stays on screen and "Back to stack" can return to it.
    onCloseClicked: panel.dialog.CloseBuildUp()
    titleExtra: [
        Item {
            Layout.fillWidth: true
        },
        StyledButton {
            objectName: "BuildUpCancelButton"
            visible: panel.dialog.IsStacking
            text: "Cancel"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            onClicked: panel.dialog.Cancel()
        }
    ]

    ProgressBar {
        objectName: "BuildUpProgress"
        visible: panel.dialog.IsStacking
        Layout.fillWidth: true
        Layout.preferredHeight: 4
        from: 0
        to: 1
        value: panel.dialog.StackProgress
    }
    StyledText {
        objectName: "BuildUpStatus"
        Layout.fillWidth: true
        font.pixelSize: 12
        elide: Text.ElideRight
        text: panel.dialog.BuildUpText
    }
    GridLayout {
        objectName: "BuildUpTiles"
        visible: panel.dialog.BuildUpStars !== ""
        columns: 3
        columnSpacing: 6
        Layout.fillWidth: true

        component Tile: Rectangle {
            id: tile
            property string value: ""
            property string caption: ""
            property string tip: ""
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: tileColumn.implicitHeight + 10
            radius: 6
            color: Theme.colour("C_07090D")
            Column {
                id: tileColumn
                x: 9
                y: 5
                width: tile.width - 18
                StyledText {
                    width: parent.width
                    text: tile.value
                    font.pixelSize: 17
                    font.weight: 600
                    elide: Text.ElideRight
                }
                StyledText {
                    width: parent.width
                    classes: ["muted"]
                    text: tile.caption
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
            HoverHandler {
                id: tileHover
            }
            ToolTip.visible: tileHover.hovered && tile.tip !== ""
            ToolTip.delay: 500
            ToolTip.text: tile.tip
        }

        Tile {
            value: panel.dialog.BuildUpExposure
            caption: "exposure"
            tip: "Exposure of the frames in the stack so far, from their headers"
        }
        Tile {
            value: panel.dialog.BuildUpStars
            caption: panel.dialog.BuildUpStarsGain
            tip: "Stars the detector finds on the picture, and how many more than in one frame: faint ones come out of the noise as frames are added"
        }
        Tile {
            value: panel.dialog.BuildUpCleaner
            caption: "less noise"
            tip: panel.dialog.BuildUpCleanerTip
        }
    }
    StyledText {
        objectName: "BuildUpPass"
        Layout.fillWidth: true
        visible: panel.dialog.PassText !== ""
        classes: ["muted", "working"]
        font.pixelSize: 11
        elide: Text.ElideRight
        text: panel.dialog.PassText
        HoverHandler {
            id: passHover
        }
        ToolTip.visible: passHover.hovered
        ToolTip.delay: 500
        ToolTip.text: "Each pixel is compared with the other frames to drop satellite trails, cosmic rays and hot pixels. Red shows where they are (bright: the frame just checked)."
                      + (panel.dialog.PassDetail !== "" ? "\n" + panel.dialog.PassDetail : "")
                      + (panel.dialog.BuildUpPassTip !== "" ? "\n" + panel.dialog.BuildUpPassTip : "")
    }
    Rectangle {
        id: detail
        objectName: "BuildUpDetail"
        Layout.preferredWidth: 360
        Layout.preferredHeight: 240
        color: Theme.colour("C_07090D")
        clip: true

        // Drawn at its own pixel size from the top left: a larger picture is cut, a smaller one
        // leaves the dark box showing right and below.
        HeroPicture {
            objectName: "BuildUpCrop"
            image: panel.dialog.BuildUpCrop
        }
        // The first frame's close-up over the left part, up to the pointer.
        Item {
            objectName: "BuildUpWipe"
            visible: panel.dialog.CropWipeVisible
            width: panel.wipeWidth
            height: detail.height
            clip: true
            HeroPicture {
                objectName: "BuildUpSingleCrop"
                image: panel.dialog.BuildUpSingleCrop
            }
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.colour("C_E6EDF3")
            }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onPositionChanged: mouse => panel.wipeWidth = Math.max(0, Math.min(detail.width, mouse.x))
            ToolTip.visible: containsMouse
            ToolTip.delay: 800
            ToolTip.text: "The middle of the frame at full size: this is where the noise goes away"
        }
    }
    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        StyledText {
            classes: ["muted"]
            font.pixelSize: 11
            wrapMode: Text.Wrap
            text: "Click the picture to choose the area shown here."
            Layout.fillWidth: true
        }
        StyledButton {
            objectName: "CropMiddleButton"
            text: "Middle"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            onClicked: panel.vm.Stacking.CropToMiddle()
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Back to the middle of the frame"
        }
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        StyledCheckBox {
            objectName: "BuildUpCompareBox"
            text: "Compare with one frame"
            font.pixelSize: 11
            padding: 0
            checked: panel.dialog.BuildUpCompare
            onToggled: panel.dialog.BuildUpCompare = checked
        }
        StyledCheckBox {
            objectName: "BuildUpShowRejectedBox"
            text: "Show rejected"
            font.pixelSize: 11
            padding: 0
            enabled: panel.dialog.CanShowRejected
            checked: panel.dialog.BuildUpShowRejected
            onToggled: panel.dialog.BuildUpShowRejected = checked
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "The pixels the second pass left out, in red on the finished stack"
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        StyledText {
            text: "Stretch"
            font.pixelSize: 12
        }
        ViewerSlider {
            objectName: "BuildUpStretchSlider"
            Layout.fillWidth: true
            from: 0
            to: 2
            stepSize: 1
            snapMode: Slider.SnapAlways
            SliderReset.property: "BuildUpStretchValue"
            SliderReset.source: panel.defaults
            tip: "Normal, Strong, Extreme: stretch harder to bring out faint detail (picture and crop)"
            bound: panel.dialog.BuildUpStretchValue
            onEdited: value => panel.dialog.BuildUpStretchValue = Math.round(value)
        }
        StyledText {
            objectName: "BuildUpStretchName"
            text: panel.dialog.BuildUpStretchName
            font.pixelSize: 12
            Layout.minimumWidth: 52
            Layout.alignment: Qt.AlignVCenter
        }
    }
    // The noise of the growing stack against the frames added, the replayed step marked.
    NoiseCurve {
        objectName: "BuildUpNoiseCurve"
        visible: panel.dialog.BuildUpCount > 0
        Layout.fillWidth: true
        Layout.preferredHeight: 110
        points: panel.dialog.BuildUpPoints
        current: panel.dialog.BuildUpIndex - 1
    }
    DriftPlot {
        objectName: "BuildUpDrift"
        Layout.fillWidth: true
        Layout.preferredHeight: 92
        points: panel.dialog.BuildUpDrift
        current: panel.dialog.BuildUpCurrent
    }
    ViewerSlider {
        objectName: "BuildUpReplaySlider"
        visible: !panel.dialog.IsStacking
        Layout.fillWidth: true
        from: 1
        to: Math.max(1, panel.dialog.BuildUpCount)
        stepSize: 1
        snapMode: Slider.SnapAlways
        tip: "Drag to replay: the stack after this many frames"
        bound: panel.dialog.BuildUpIndex
        onEdited: value => panel.dialog.BuildUpIndex = value
    }
}
