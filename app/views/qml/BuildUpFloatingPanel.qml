pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The stack as it is made, beside the picture: progress, the exposure, stars and noise tiles,
// the middle of the frame at full size with a wipe against one frame, its stretch, the noise
// curve and the drift plot, and once the stack is done a slider that replays it frame by frame.
// The content scrolls inside the panel when the window is too low for all of it.
FloatingPanel {
    id: panel

    required property MainViewModel vm
    // The defaults of the sliders' double-click (qmllint knows no MainViewModel as its base).
    readonly property var defaults: panel.vm
    readonly property StackDialogViewModel dialog: panel.vm.StackDialog

    objectName: "BuildUpPanel"
    title: "BUILD-UP"
    dragTip: "Drag to move the build-up"
    closeTip: "Close the build-up"
    titleMargin: 0
    titleSpacing: 4
    titleExtraFills: false
    scrolls: true
    boxWidth: 392
    closeVisible: !panel.dialog.IsStacking
    defaultPoint: Qt.point(-panel.width - 8, 0)
    // Ends the build-up display only: the stack stays on screen and "Back to stack" can return to it.
    onCloseClicked: panel.dialog.CloseBuildUpCommand.execute()
    titleExtra: [
        StyledButton {
            objectName: "BuildUpCancelButton"
            visible: panel.dialog.IsStacking
            text: "Cancel"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: panel.dialog.Cancel()
        },
        StyledButton {
            objectName: "CompareStacksButton"
            visible: !panel.dialog.IsStacking && panel.vm.Stacking.CanBlinkStacks
            text: "Compare stacks"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: panel.vm.Stacking.OpenStackComparisonCommand.execute()
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Close the build-up and compare this session's stacks: blink, slider, difference and numbers"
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
            objectName: "BuildUpExposureTile"
            value: panel.dialog.BuildUpExposure
            caption: "exposure"
            tip: "Exposure of the frames in the stack so far, from their headers"
        }
        Tile {
            objectName: "BuildUpStarsTile"
            value: panel.dialog.BuildUpStars
            caption: panel.dialog.BuildUpStarsGain
            tip: "Stars the detector finds on the picture, and how many more than in one frame: faint ones come out of the noise as frames are added"
        }
        Tile {
            objectName: "BuildUpCleanerTile"
            value: panel.dialog.BuildUpCleaner
            caption: "less noise"
            tip: panel.dialog.BuildUpCleanerTip
        }
    }
    StyledText {
        id: passLine
        objectName: "BuildUpPass"
        Layout.fillWidth: true
        visible: panel.dialog.BuildUpPass !== ""
        classes: ["muted", "working"]
        font.pixelSize: 11
        elide: Text.ElideRight
        text: panel.dialog.BuildUpPass
        HoverHandler {
            id: passHover
        }
        // Two texts, the second muted: what the pass does, and what it found in this stack.
        ToolTip {
            objectName: "BuildUpPassTip"
            visible: passHover.hovered
            delay: 500
            contentItem: Column {
                spacing: 4
                StyledText {
                    width: Math.min(320, implicitWidth)
                    wrapMode: Text.Wrap
                    text: "Each pixel is compared with the other frames to drop satellite trails, cosmic rays and hot pixels. Red shows where they are (bright: the frame just checked)."
                }
                StyledText {
                    width: Math.min(320, implicitWidth)
                    visible: text !== ""
                    classes: ["muted"]
                    wrapMode: Text.Wrap
                    text: panel.dialog.BuildUpPassTip
                }
            }
        }
    }
    Rectangle {
        id: detail
        objectName: "BuildUpDetail"
        Layout.alignment: Qt.AlignLeft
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
        // The one-frame close-up over the left part, up to the pointer.
        Item {
            objectName: "BuildUpWipe"
            visible: panel.dialog.CropWipeVisible
            width: panel.dialog.CropWipeWidth
            height: detail.height
            clip: true
            HeroPicture {
                objectName: "BuildUpSingleCrop"
                image: panel.dialog.BuildUpSingleCrop
            }
            Rectangle {
                anchors.right: parent.right
                width: 1.5
                height: parent.height
                color: Theme.colour("C_E6EDF3")
            }
        }
        component WipeTag: Rectangle {
            property alias text: tagText.text
            visible: panel.dialog.CropWipeVisible
            y: 6
            width: tagText.implicitWidth + 10
            height: tagText.implicitHeight + 2
            radius: 3
            color: Theme.colour("C_B0000000")
            StyledText {
                id: tagText
                x: 5
                y: 1
                font.pixelSize: 10
            }
        }
        WipeTag {
            objectName: "BuildUpOneFrameTag"
            x: 6
            text: "1 frame"
        }
        WipeTag {
            objectName: "BuildUpStackTag"
            x: detail.width - width - 6
            text: panel.dialog.BuildUpStackLabel
        }
        // While comparing, the one-frame detail covers the box up to the pointer; a pointer
        // that leaves past the left or right edge leaves the wipe at 0 or the full width.
        HoverHandler {
            id: detailHover
            property real lastX: 0
            onPointChanged: {
                if (!detailHover.hovered)
                    return;
                detailHover.lastX = detailHover.point.position.x;
                if (panel.dialog.BuildUpCompare)
                    panel.dialog.CropWipeWidth = Math.max(0, Math.min(detail.width, detailHover.lastX));
            }
            onHoveredChanged: {
                if (detailHover.hovered || !panel.dialog.BuildUpCompare)
                    return;
                if (detailHover.lastX >= detail.width - 16)
                    panel.dialog.CropWipeWidth = detail.width;
                else if (detailHover.lastX <= 16)
                    panel.dialog.CropWipeWidth = 0;
            }
        }
        ToolTip.visible: detailHover.hovered
        ToolTip.delay: 800
        ToolTip.text: "The middle of the frame at full size: this is where the noise goes away"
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
            Layout.alignment: Qt.AlignVCenter
        }
        StyledToggleButton {
            objectName: "BuildUpCompareToggle"
            text: "1 frame"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            checked: panel.dialog.BuildUpCompare
            onToggled: panel.dialog.BuildUpCompare = checked
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Compare with one frame: the left of the detail is the reference frame alone, up to the pointer"
        }
        StyledButton {
            objectName: "CropMiddleButton"
            text: "Middle"
            font.pixelSize: 11
            leftPadding: 8
            rightPadding: 8
            topPadding: 1
            bottomPadding: 1
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: panel.vm.Stacking.CropToMiddleCommand.execute()
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Back to the middle of the frame"
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        StyledText {
            text: "Stretch"
            font.pixelSize: 12
            Layout.alignment: Qt.AlignVCenter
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
    StyledText {
        objectName: "BuildUpRemaking"
        visible: panel.dialog.IsRemakingCrop
        classes: ["muted", "working"]
        font.pixelSize: 11
        text: "Re-making the detail for this area…"
    }
    StyledCheckBox {
        objectName: "BuildUpShowRejectedBox"
        visible: panel.dialog.CanShowRejected
        text: "Show what the second pass left out (red)"
        font.pixelSize: 11
        padding: 0
        checked: panel.dialog.BuildUpShowRejected
        onToggled: panel.dialog.BuildUpShowRejected = checked
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: "On the finished stack: where pixels were left out as outliers - satellite trails, planes, cosmic rays, hot pixels"
    }
    // The noise of the growing stack against the frames added, and where each frame pointed; both
    // mark the replayed step.
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        NoiseCurve {
            id: noiseCurve
            objectName: "BuildUpNoiseCurve"
            Layout.fillWidth: true
            Layout.preferredHeight: 92
            points: panel.dialog.BuildUpPoints
            current: panel.dialog.BuildUpCurrent
            HoverHandler {
                id: noiseHover
            }
            ToolTip.visible: noiseHover.hovered
            ToolTip.delay: 500
            ToolTip.text: "Noise of the stack against frames added. Dashed: what the weights say it should be. Color: thin red, green and blue lines for each plane"
        }
        DriftPlot {
            objectName: "BuildUpDrift"
            Layout.preferredWidth: 96
            Layout.preferredHeight: 92
            points: panel.dialog.BuildUpDrift
            current: panel.dialog.BuildUpCurrent
            HoverHandler {
                id: driftHover
            }
            ToolTip.visible: driftHover.hovered
            ToolTip.delay: 500
            ToolTip.text: "Where each frame pointed against the reference (the circle): dithering scatters around it, a drifting mount walks away. Below: the shown frame's shift and rotation"
        }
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
