import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The selected frame's stars averaged on their centres and magnified with square pixels; while a
// series plays only the caption stays.
ColumnLayout {
    id: section

    // The frame viewer (FrameViewer): a plain object for QML's tools.
    required property var viewer
    readonly property bool hasProfile: section.viewer.StarProfile !== undefined && section.viewer.StarProfile !== null

    visible: section.hasProfile || section.viewer.IsPlaying
    spacing: 6

    StyledText {
        classes: ["label"]
        text: "STAR PROFILE"
    }
    Rectangle {
        objectName: "InspectorProfileFrame"
        Layout.alignment: Qt.AlignHCenter
        visible: section.hasProfile
        implicitWidth: 176 + 8
        implicitHeight: 176 + 8
        radius: 8
        color: Theme.colour("C_07090D")
        SharpPicture {
            objectName: "InspectorProfile"
            x: 4
            y: 4
            width: 176
            height: 176
            image: section.hasProfile ? section.viewer.StarProfile : undefined
            HoverHandler {
                id: profileHover
            }
            ToolTip.visible: profileHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "Every measured star of this frame, averaged on its centre and magnified. Round means good; an oval means the stars are trailed."
        }
    }
    StyledText {
        objectName: "InspectorProfileCaption"
        Layout.fillWidth: true
        classes: ["muted"]
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: section.viewer.StarProfileCaption
    }
}
