import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// One folder of the folder picker: its tick (written straight back), its path below the root,
// cut with "…" and whole in the tooltip, and its frame count.
RowLayout {
    id: entry

    // A FolderChoice: IsChecked, RelativePath, FullPath, FrameLabel.
    required property var modelData

    spacing: 0

    StyledCheckBox {
        objectName: "FolderTick"
        Layout.alignment: Qt.AlignVCenter
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.NoFocus
        checked: entry.modelData.IsChecked
        onToggled: entry.modelData.IsChecked = checked
    }
    StyledText {
        objectName: "FolderPath"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        elide: Text.ElideRight
        text: entry.modelData.RelativePath
        HoverHandler { id: pathHover }
        ToolTip.text: entry.modelData.FullPath
        ToolTip.visible: pathHover.hovered
        ToolTip.delay: 500
    }
    StyledText {
        Layout.alignment: Qt.AlignVCenter
        Layout.leftMargin: 12
        Layout.rightMargin: 4
        classes: ["muted"]
        text: entry.modelData.FrameLabel
    }
}
