pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Combine

// One listed stack: its filter's colour bar, name and detail, the role chooser and "✕".
Item {
    id: entry

    required property CombineFileRow row
    // The window's view model is idle: rows can change.
    property bool idle: true

    signal removeClicked(CombineFileRow row)

    implicitHeight: layout.implicitHeight + 8

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 10

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 4
            implicitHeight: 30
            radius: 2
            color: entry.row.Bar
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            StyledText {
                Layout.fillWidth: true
                font.pixelSize: 13
                font.weight: 600
                elide: Text.ElideRight
                text: entry.row.Name
                HoverHandler {
                    id: nameHover
                }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: entry.row.Path
            }
            StyledText {
                Layout.fillWidth: true
                classes: ["muted"]
                font.pixelSize: 11
                elide: Text.ElideRight
                text: entry.row.Detail
            }
        }
        ComboBox {
            objectName: "combineRole"
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: 120
            Layout.minimumHeight: 28
            font.pixelSize: 12
            enabled: entry.idle
            model: entry.row.RoleNames
            currentIndex: entry.row.RoleIndex
            onActivated: index => entry.row.RoleIndex = index
            ToolTip.visible: hovered
            ToolTip.text: "The filter this stack is"
        }
        StyledButton {
            objectName: "combineRemove"
            Layout.alignment: Qt.AlignVCenter
            classes: ["tool"]
            text: "✕"
            enabled: entry.idle
            ToolTip.visible: hovered
            ToolTip.text: "Take it off this list (the file is not touched)"
            onClicked: entry.removeClicked(entry.row)
        }
    }
}
