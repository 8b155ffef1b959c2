pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking

// The stack as it builds up, and the finished stack: the picture with the close-up's marker (a
// click moves the close-up), the close-up, the drift plot, the noise, exposure and star texts,
// the pass line with progress and Cancel, and the slider through the steps once the run is over.
Rectangle {
    id: panel

    required property StackingViewModel stacking
    readonly property StackDialogViewModel dialog: panel.stacking.StackDialog

    objectName: "buildUpPanel"
    color: Theme.appBg
    // The finished stack shows while it is on screen; "Back to the frames" leaves it to return to.
    visible: panel.dialog.BuildUpVisible || (panel.dialog.HasStack && !panel.stacking.CanReturnToStack)

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PictureItem {
                id: hero
                // Where the picture lies once fitted into the box (aspect kept, centred).
                readonly property rect pictureRect: {
                    const size = panel.dialog.ShownPictureSize;
                    if (size.width <= 0 || size.height <= 0 || width <= 0 || height <= 0) return Qt.rect(0, 0, 0, 0);
                    const scale = Math.min(width / size.width, height / size.height);
                    const w = size.width * scale, h = size.height * scale;
                    return Qt.rect((width - w) / 2, (height - h) / 2, w, h);
                }
                objectName: "buildUpPicture"
                anchors.fill: parent
                image: panel.dialog.BuildUpVisible && panel.dialog.BuildUpCount > 0 ? panel.dialog.HeroDisplay : panel.dialog.StackPicture
                onPictureRectChanged: marker.place()
            }
            CropMarker {
                id: marker
                objectName: "cropMarker"
                anchors.fill: parent
                visible: panel.dialog.BuildUpVisible
                rect: panel.dialog.CropMarker
                Component.onCompleted: place()
                function place() {
                    const r = hero.pictureRect;
                    // Picture pixels are the fitted box here: zoom 1 over its size, offset at its corner.
                    SetBitmap(r.width, r.height);
                    SetView(1, r.x, r.y);
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: panel.dialog.BuildUpVisible
                onClicked: mouse => {
                    const r = hero.pictureRect;
                    if (r.width <= 0 || r.height <= 0) return;
                    panel.dialog.SetFocus((mouse.x - r.x) / r.width, (mouse.y - r.y) / r.height);
                }
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            Layout.fillHeight: true
            spacing: 6

            StyledText {
                objectName: "buildUpText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: panel.dialog.BuildUpVisible ? panel.dialog.BuildUpText : panel.dialog.ShownStackDetail
            }
            // The close-up; with the comparison on, the first frame's over its left part up to the
            // pointer.
            Item {
                id: cropBox
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                visible: panel.dialog.BuildUpVisible
                PictureItem {
                    objectName: "buildUpCrop"
                    anchors.fill: parent
                    image: panel.dialog.BuildUpCrop
                }
                Item {
                    objectName: "cropWipe"
                    width: Math.min(cropBox.width, panel.dialog.CropWipeWidth)
                    height: cropBox.height
                    clip: true
                    visible: panel.dialog.CropWipeVisible
                    PictureItem {
                        objectName: "buildUpSingleCrop"
                        width: cropBox.width
                        height: cropBox.height
                        image: panel.dialog.BuildUpSingleCrop
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Theme.textPrimary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: panel.dialog.CropWipeVisible
                    onPositionChanged: mouse => panel.dialog.CropWipeWidth = Math.max(0, Math.min(cropBox.width, mouse.x))
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: panel.dialog.BuildUpVisible
                CheckBox {
                    objectName: "compareBox"
                    text: "Compare with one frame"
                    checked: panel.dialog.BuildUpCompare
                    onToggled: panel.dialog.BuildUpCompare = checked
                }
                CheckBox {
                    objectName: "showRejectedBox"
                    text: "Show rejected"
                    enabled: panel.dialog.CanShowRejected
                    checked: panel.dialog.BuildUpShowRejected
                    onToggled: panel.dialog.BuildUpShowRejected = checked
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    ToolTip.text: "Pixels the second pass left out (satellite trails, cosmic rays, hot pixels) in red"
                }
            }
            DriftPlot {
                objectName: "driftPlot"
                Layout.fillWidth: true
                Layout.preferredHeight: 92
                visible: panel.dialog.BuildUpVisible
                points: panel.dialog.BuildUpDrift
                current: panel.dialog.BuildUpCurrent
            }
            GridLayout {
                columns: 2
                visible: panel.dialog.BuildUpVisible
                StyledText {
                    classes: ["muted"]
                    text: panel.dialog.BuildUpStackLabel
                }
                StyledText {
                    objectName: "buildUpCleaner"
                    text: panel.dialog.BuildUpCleaner + " cleaner"
                    ToolTip.text: panel.dialog.BuildUpCleanerTip
                    ToolTip.visible: cleanerHover.hovered && panel.dialog.BuildUpCleanerTip !== ""
                    HoverHandler {
                        id: cleanerHover
                    }
                }
                StyledText {
                    classes: ["muted"]
                    text: "exposure"
                }
                StyledText {
                    text: panel.dialog.BuildUpExposure
                }
                StyledText {
                    classes: ["muted"]
                    text: panel.dialog.BuildUpStarsGain
                }
                StyledText {
                    text: panel.dialog.BuildUpStars
                }
            }
            ComboBox {
                objectName: "stretchBox"
                Layout.fillWidth: true
                visible: panel.dialog.BuildUpVisible
                model: ["Stretch: Normal", "Stretch: Strong", "Stretch: Extreme"]
                currentIndex: panel.dialog.BuildUpStretchValue
                onActivated: index => panel.dialog.BuildUpStretchValue = index
            }
            Slider {
                objectName: "buildUpSlider"
                Layout.fillWidth: true
                visible: panel.dialog.BuildUpVisible && panel.dialog.BuildUpCount > 1
                enabled: !panel.dialog.IsStacking
                from: 1
                to: Math.max(1, panel.dialog.BuildUpCount)
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: panel.dialog.BuildUpIndex
                onMoved: panel.dialog.BuildUpIndex = value
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: panel.dialog.IsStacking
                ProgressBar {
                    objectName: "buildUpProgress"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: panel.dialog.StackProgress
                }
                StyledText {
                    objectName: "passText"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: panel.dialog.BuildUpPass
                    ToolTip.text: panel.dialog.BuildUpPassTip
                    ToolTip.visible: passHover.hovered && panel.dialog.BuildUpPassTip !== ""
                    HoverHandler {
                        id: passHover
                    }
                }
            }
            Item {
                Layout.fillHeight: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                StyledButton {
                    objectName: "buildUpCancelButton"
                    text: "Cancel"
                    visible: panel.dialog.IsStacking
                    onClicked: panel.dialog.Cancel()
                }
                StyledButton {
                    objectName: "buildUpCloseButton"
                    text: "Back to the frames"
                    visible: !panel.dialog.IsStacking
                    onClicked: panel.dialog.CloseStackCommand.execute()
                }
            }
        }
    }
}
