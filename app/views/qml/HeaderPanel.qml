pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The FITS header of the frame on screen, narrowed by a filter on keyword, value or comment,
// with the count of cards shown and a copy of them as text.
FloatingPanel {
    id: panel

    required property var viewer

    signal copyHeader()

    objectName: "HeaderPanel"
    title: "HEADER"
    width: 460
    onCloseClicked: panel.viewer.ToggleHeader()
    titleExtra: StyledText {
        objectName: "HeaderTitleText"
        classes: ["muted"]
        font.pixelSize: 11
        elide: Text.ElideRight
        text: panel.viewer.HeaderTitle
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        StyledTextBox {
            objectName: "HeaderFilterBox"
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            font.pixelSize: 12
            placeholderText: "Filter by keyword, value or comment"
            text: panel.viewer.HeaderFilter
            onTextEdited: panel.viewer.HeaderFilter = text
        }
        StyledText {
            objectName: "HeaderCountText"
            classes: ["muted"]
            font.pixelSize: 11
            text: panel.viewer.HeaderCountText
        }
    }
    ListView {
        id: cards
        objectName: "HeaderCards"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(520, contentHeight, Math.max(60, panel.maxHeight - 130))
        clip: true
        model: panel.viewer.HeaderShown
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: HeaderLineEntry {
            width: cards.width - 12
        }
    }
    StyledButton {
        objectName: "CopyHeaderButton"
        text: "Copy as text"
        font.pixelSize: 12
        onClicked: panel.copyHeader()
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: "Copy the cards shown (the filter applies) to the clipboard, one per line"
    }
}
