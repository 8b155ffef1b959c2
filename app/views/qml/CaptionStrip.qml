pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The short texts under the picture: why the frame was rejected, what it was warned about, the
// preview's caption, and for a stack the link to the frames it left out. Each text wraps within
// the viewer's width; the tooltips give the full reasons and warnings, one a line. Hidden while
// frames play.
ColumnLayout {
    id: strip

    required property ViewerPage state
    required property var viewer
    // The window's model: the selected frame's reasons and warnings.
    required property MainViewModel vm

    objectName: "CaptionStrip"
    visible: !strip.viewer.IsPlaying
    spacing: 4

    StyledText {
        objectName: "ReasonsText"
        Layout.fillWidth: true
        visible: strip.state.HasSelectedReasons && !strip.state.StackShown
        text: strip.vm ? strip.vm.SelectedReasonsBrief : ""
        color: Theme.warn
        wrapMode: Text.Wrap
        HoverHandler {
            id: reasonsHover
        }
        ToolTip.visible: reasonsHover.hovered
        ToolTip.delay: 500
        ToolTip.text: strip.vm ? strip.vm.SelectedReasonsFull : ""
    }
    StyledText {
        objectName: "WarningsText"
        Layout.fillWidth: true
        visible: strip.state.HasWarnings && !strip.state.StackShown
        text: strip.vm ? strip.vm.SelectedWarningsBrief : ""
        color: Theme.colour("C_7FB2D8")
        wrapMode: Text.Wrap
        HoverHandler {
            id: warningsHover
        }
        ToolTip.visible: warningsHover.hovered
        ToolTip.delay: 500
        ToolTip.text: strip.vm ? strip.vm.SelectedWarningsFull : ""
    }
    StyledText {
        objectName: "PreviewCaptionText"
        Layout.fillWidth: true
        classes: ["muted"]
        text: strip.viewer.PreviewCaption
        wrapMode: Text.Wrap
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
            // As wide as the longest name wants, from 360 to 640; longer names wrap.
            ColumnLayout {
                objectName: "NotUsedColumn"
                spacing: 6
                width: Math.min(640, Math.max(360, notUsedList.widest))
                StyledText {
                    classes: ["label"]
                    text: "LEFT OUT OF THE STACK"
                }
                ScrollView {
                    id: notUsedScroll
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(320, notUsedList.implicitHeight)
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    Column {
                        id: notUsedList
                        // The longest name's one-line width.
                        readonly property real widest: {
                            let widest = 0;
                            for (let i = 0; i < notUsedNames.count; ++i) {
                                const name = notUsedNames.itemAt(i);
                                if (name)
                                    widest = Math.max(widest, name.implicitWidth);
                            }
                            return widest;
                        }
                        width: notUsedScroll.availableWidth
                        Repeater {
                            id: notUsedNames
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
