pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The heads-up bar along the bottom of the picture: the star-marks legend and menu on the left;
// on the right the playback and blink controls and the zoom box, which wrap onto two rows packed
// to the right (at most 600 wide) when the picture is narrow.
Item {
    id: bar

    required property MainViewModel vm
    required property ViewerPage state
    required property var viewer
    required property HeroViewport viewport
    readonly property alias playToggle: playToggle
    readonly property alias speedBox: speedBox
    readonly property alias blinkToggle: blinkToggle
    readonly property alias zoomLabel: zoomLabel
    readonly property alias rightWrap: rightWrap

    signal playToggled(bool on)
    signal speedChanged(int index)
    signal blinkToggled(bool on)
    signal compareWithBest()

    objectName: "BottomBar"
    visible: bar.state.HasSelection
    // Beside the star marks while the zoom box fits there; in a narrower picture the playback and
    // zoom boxes sit above them, across the whole width.
    readonly property bool sideBySide: bar.width - left.width - 24 >= zoomBox.implicitWidth
    implicitHeight: bar.sideBySide ? Math.max(left.implicitHeight, rightWrap.implicitHeight) + 8
                                   : left.implicitHeight + rightWrap.implicitHeight + 16

    // In a picture too short for the strip above it and every row of its own, the bar keeps to
    // the height it is given and its rows scroll (wheel, drag or the bar at its right edge),
    // showing its bottom rows first.
    Flickable {
        id: scroller
        objectName: "BottomBarScroller"
        readonly property bool scrolls: bar.implicitHeight > bar.height + 0.5
        anchors.fill: parent
        contentWidth: bar.width
        contentHeight: bar.implicitHeight
        contentY: Math.max(0, bar.implicitHeight - bar.height)
        clip: scroller.scrolls
        // Drawn through a layer while it scrolls: the software renderer does not clip the icons
        // (shapes) of a row scrolled out of view.
        layer.enabled: scroller.scrolls
        interactive: scroller.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "BottomBarScrollBar"
            // In the margin right of the boxes packed to the right, so that it covers none of them.
            parent: bar
            x: bar.width - 7
            y: 0
            width: 6
            padding: 1
            height: bar.height
            visible: scroller.scrolls
            policy: ScrollBar.AlwaysOn
        }
        Column {
            id: left
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 8
            anchors.bottomMargin: 8
            spacing: 8

            HudBox {
                objectName: "StarLegend"
                alwaysOpaque: true
                leftPadding: 9
                rightPadding: 9
                topPadding: 5
                bottomPadding: 5
                visible: bar.viewer.ShowWhiskers || bar.viewer.ShowProfileStars
                Column {
                    spacing: 3
                    Row {
                        spacing: 6
                        visible: bar.viewer.ShowWhiskers
                        Rectangle { width: 14; height: 3; radius: 2; color: Theme.colour("C_3CE63C"); anchors.verticalCenter: parent.verticalCenter }
                        StyledText { text: "round star"; font.pixelSize: 11 }
                    }
                    Row {
                        spacing: 6
                        visible: bar.viewer.ShowWhiskers
                        Rectangle { width: 14; height: 3; radius: 2; color: Theme.colour("C_FF4040"); anchors.verticalCenter: parent.verticalCenter }
                        StyledText { text: "elongated / trailed"; font.pixelSize: 11 }
                    }
                    Row {
                        spacing: 6
                        visible: bar.viewer.ShowProfileStars
                        Rectangle {
                            width: 11; height: 11; radius: 6; color: "transparent"
                            border.color: Theme.colour("C_5AAAD2"); border.width: 2
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        StyledText { text: "used for profile"; font.pixelSize: 11 }
                    }
                }
            }
            HudBox {
                HudButton {
                    id: starMarksButton
                    objectName: "StarMarksButton"
                    tip: "Marks on the stars: whiskers, profile stars"
                    contentItem: RowLayout {
                        spacing: 5
                        HudLabel { iconKey: "IconWhiskers"; text: "Stars" }
                        Text {
                            textFormat: Text.PlainText
                            text: "●"
                            font.pixelSize: 8
                            color: Theme.accent
                            visible: bar.viewer.ShowWhiskers || bar.viewer.ShowProfileStars
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Chevron { Layout.alignment: Qt.AlignVCenter }
                    }
                    onClicked: starMenu.open()

                    ScaledFlyout {
                        id: starMenu
                        objectName: "StarMarksMenu"
                        y: -implicitHeight - 4
                        ColumnLayout {
                            spacing: 2
                            width: Math.max(200, implicitWidth)
                            StyledText { classes: ["label"]; text: "STAR MARKS"; Layout.bottomMargin: 2 }
                            StyledCheckBox {
                                objectName: "WhiskersCheck"
                                text: "Whiskers"
                                font.pixelSize: 12
                                checked: bar.viewer.ShowWhiskers
                                onToggled: bar.viewer.ShowWhiskers = checked
                                ToolTip.visible: hovered
                                ToolTip.delay: 500
                                ToolTip.text: "Each star's elongation: green round, red trailed"
                            }
                            StyledCheckBox {
                                objectName: "ProfileStarsCheck"
                                text: "Profile stars"
                                font.pixelSize: 12
                                checked: bar.viewer.ShowProfileStars
                                onToggled: bar.viewer.ShowProfileStars = checked
                                ToolTip.visible: hovered
                                ToolTip.delay: 500
                                ToolTip.text: "Ring the stars behind the trailing check and profile"
                            }
                        }
                    }
                }
            }
        }

        WrapLayout {
            id: rightWrap
            objectName: "BottomRightWrap"
            anchors.right: parent.right
            anchors.bottom: bar.sideBySide ? parent.bottom : left.top
            anchors.rightMargin: 8
            anchors.bottomMargin: 8
            packEnd: true
            maximumWidth: 600
            availableWidth: Math.max(0, bar.sideBySide ? bar.width - left.width - 24 : bar.width - 16)
            itemSpacing: 8
            lineSpacing: 8

            HudBox {
                objectName: "PlaybackBox"
                // While the list holds more than one frame, with a stack on screen too.
                visible: bar.state.ShowPlayback
                // Its own controls wrap too when even a row of their own is too narrow for them.
                WrapLayout {
                    objectName: "PlaybackWrap"
                    itemSpacing: 3
                    lineSpacing: 3
                    availableWidth: Math.max(0, Math.min(rightWrap.availableWidth, 600) - 8)
                    HudToggle {
                        id: playToggle
                        objectName: "PlayToggle"
                        text: "▶ Play"
                        tip: "Play the frames as a movie to spot clouds or focus drift (Space)"
                        onClicked: bar.playToggled(checked)
                    }
                    ComboBox {
                        id: speedBox
                        objectName: "SpeedBox"
                        implicitWidth: 92
                        implicitHeight: 22
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        model: ["Slow", "Normal", "Fast"]
                        currentIndex: 1
                        onActivated: index => bar.speedChanged(index)
                        ToolTip.visible: hovered
                        ToolTip.delay: 500
                        ToolTip.text: "Playback speed"
                    }
                    Rectangle { implicitWidth: 1; implicitHeight: 18; color: Theme.colour("C_2A3340") }
                    HudButton {
                        objectName: "PinReferenceButton"
                        text: "Pin ref"
                        tip: "Pin this frame as the blink reference"
                        onClicked: bar.viewer.SetReference()
                    }
                    HoverTip {
                        objectName: "BlinkTip"
                        tip: "Blink the reference and the selected frame (pin one first)"
                        HudToggle {
                            id: blinkToggle
                            objectName: "BlinkToggle"
                            text: "Blink"
                            enabled: bar.viewer.HasReference
                            onClicked: bar.blinkToggled(checked)
                        }
                    }
                    TickToggle {
                        objectName: "AlignToggle"
                        visible: bar.viewer.HasReference
                        tip: "Line the reference up on its stars while blinking. Off: shows how the pointing moved."
                        checked: bar.viewer.BlinkAligned
                        onToggled: bar.viewer.BlinkAligned = checked
                        text: "Align"
                    }
                    HudButton {
                        objectName: "ClearReferenceButton"
                        visible: bar.viewer.HasReference
                        text: "✕"
                        tip: "Clear the reference"
                        onClicked: {
                            blinkToggle.checked = false;
                            bar.blinkToggled(false);
                            bar.viewer.ClearReference();
                        }
                    }
                    Rectangle {
                        implicitWidth: 1; implicitHeight: 18; color: Theme.colour("C_2A3340")
                        visible: bar.viewer.CanCompareWithBest
                    }
                    HudButton {
                        objectName: "BlinkBestButton"
                        classes: ["accent"]
                        visible: bar.viewer.CanCompareWithBest
                        text: "Blink vs best"
                        tip: "Blink this frame against the session's best (most stars, darkest sky)"
                        onClicked: bar.compareWithBest()
                    }
                }
            }
            HudBox {
                id: zoomBox
                objectName: "ZoomBox"
                Row {
                    spacing: 2
                    HudButton {
                        objectName: "ZoomOutButton"
                        text: "−"
                        tip: "Zoom out"
                        onClicked: bar.viewport.OnZoomOut()
                    }
                    StyledText {
                        id: zoomLabel
                        objectName: "ZoomLabel"
                        width: 38
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 11
                        text: bar.viewport.zoomText
                    }
                    HudButton {
                        objectName: "ZoomInButton"
                        text: "+"
                        tip: "Zoom in"
                        onClicked: bar.viewport.OnZoomIn()
                    }
                    HudButton {
                        objectName: "ZoomFitButton"
                        text: "Fit"
                        tip: "Fit to window"
                        onClicked: bar.viewport.OnZoomFit()
                    }
                    HudButton {
                        objectName: "ZoomActualButton"
                        text: "1:1"
                        tip: "Actual size (1:1)"
                        onClicked: bar.viewport.OnZoomActual()
                    }
                }
            }
        }
    }
}
