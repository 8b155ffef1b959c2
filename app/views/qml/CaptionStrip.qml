pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The short texts under the picture: why the frame was rejected, what it was warned about, the
// preview's caption, and for a stack the link to the frames it left out. Hidden while playing.
// The strip keeps one height, three lines, whatever it shows: the picture above it and its bars
// stay where they are from frame to frame. Each text takes one line; its tooltip has all of it.
Item {
    id: holder

    required property ViewerPage state
    required property var viewer
    // The window's model: the selected frame's short reasons and warnings.
    required property MainViewModel vm

    implicitHeight: 3 * probe.implicitHeight + 2 * strip.spacing
    implicitWidth: strip.implicitWidth
    clip: true

    StyledText {
        id: probe
        visible: false
        text: "Ag"
    }

    ColumnLayout {
        id: strip

        readonly property ViewerPage state: holder.state
        readonly property var viewer: holder.viewer
        readonly property MainViewModel vm: holder.vm

        objectName: "CaptionStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: !strip.viewer.IsPlaying
        spacing: 4

        StyledText {
            objectName: "ReasonsText"
            Layout.fillWidth: true
            visible: strip.state.HasSelectedReasons && !strip.state.StackShown
            text: strip.vm ? strip.vm.SelectedReasonsBrief : ""
            color: Theme.warn
            elide: Text.ElideRight
            maximumLineCount: 1
            HoverHandler {
                id: reasonsHover
            }
            ToolTip.visible: reasonsHover.hovered
            ToolTip.delay: 500
            ToolTip.text: strip.state.SelectedReasons
        }
        StyledText {
            objectName: "WarningsText"
            Layout.fillWidth: true
            visible: strip.state.HasWarnings && !strip.state.StackShown
            text: strip.vm ? strip.vm.SelectedWarningsBrief : ""
            color: Theme.colour("C_7FB2D8")
            elide: Text.ElideRight
            maximumLineCount: 1
            HoverHandler {
                id: warningsHover
            }
            ToolTip.visible: warningsHover.hovered
            ToolTip.delay: 500
            ToolTip.text: strip.state.SelectedWarnings
        }
        StyledText {
            objectName: "PreviewCaptionText"
            Layout.fillWidth: true
            classes: ["muted"]
            text: strip.viewer.PreviewCaption
            elide: Text.ElideRight
            maximumLineCount: 1
            HoverHandler {
                id: captionHover
            }
            ToolTip.visible: captionHover.hovered && strip.viewer.PreviewCaption !== ""
            ToolTip.delay: 500
            ToolTip.text: strip.viewer.PreviewCaption
        }
        Button {
            id: notUsedButton
            objectName: "NotUsedButton"
            Layout.alignment: Qt.AlignLeft
            visible: strip.state.HasStackNotUsed && strip.state.StackShown
            padding: 0
            background: Item {}
            contentItem: Text {
                objectName: "NotUsedText"
                textFormat: Text.PlainText
                text: strip.state.StackNotUsedText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.underline: true
                color: Theme.warn
            }
            onClicked: notUsedMenu.open()

            ScaledFlyout {
                id: notUsedMenu
                objectName: "NotUsedMenu"
                y: -implicitHeight - 4
                ColumnLayout {
                    spacing: 6
                    width: Math.min(640, Math.max(360, implicitWidth))
                    StyledText {
                        classes: ["label"]
                        text: "LEFT OUT OF THE STACK"
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(320, notUsedList.implicitHeight)
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        Column {
                            id: notUsedList
                            width: 360
                            Repeater {
                                model: strip.state.StackNotUsed
                                delegate: StyledText {
                                    required property string modelData
                                    width: notUsedList.width
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                    text: modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
