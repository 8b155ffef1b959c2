pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// One node of the sessions rail: a folder icon on folders, the filter's colour chip on a single
// session, the label (semibold on folder and target headings), the stack and project marks with
// their notes as tips, and the muted line of frame counts. It keeps no state of its own.
ColumnLayout {
    id: row

    required property RailNode node

    objectName: "RailNodeRow"
    spacing: 1

    RowLayout {
        Layout.fillWidth: true
        Layout.rightMargin: 6
        spacing: 6
        Icon {
            objectName: "RailFolderIcon"
            Layout.alignment: Qt.AlignVCenter
            size: 12
            key: "IconFolder"
            colour: Theme.textMuted
            visible: (row.node?.IsFolder ?? false)
        }
        Rectangle {
            objectName: "RailFilterChip"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 4
            implicitHeight: 12
            radius: 2
            color: row.node?.FilterBrush ?? "transparent"
            visible: (row.node?.HasFilterColour ?? false)
        }
        HoverTip {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: label.implicitHeight
            tip: (row.node?.Label ?? "")
            StyledText {
                id: label
                objectName: "RailNodeLabel"
                width: parent.width
                classes: (row.node?.IsHeading ?? false) ? ["folder"] : []
                font.pixelSize: 12
                font.weight: (row.node?.IsHeading ?? false) ? 600 : label.look.fontWeight
                elide: Text.ElideRight
                text: (row.node?.Label ?? "")
            }
        }
        HoverTip {
            objectName: "RailStackMark"
            Layout.alignment: Qt.AlignVCenter
            visible: (row.node?.HasStack ?? false)
            opacity: (row.node?.StackOpacity ?? 1)
            tip: (row.node?.StackNote ?? "")
            Icon {
                size: 12
                key: "IconStack"
                colour: Theme.accentHover
            }
        }
        HoverTip {
            objectName: "RailProjectMark"
            Layout.alignment: Qt.AlignVCenter
            visible: (row.node?.HasProject ?? false)
            tip: (row.node?.ProjectNote ?? "")
            Icon {
                size: 12
                key: "IconEdited"
                colour: Theme.good
            }
        }
    }
    StyledText {
        objectName: "RailNodeCounts"
        classes: ["muted"]
        font.pixelSize: 11
        text: (row.node?.Counts ?? "")
    }
}
