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

    // The first line, placed by hand: the rail's rows are reused for other nodes while hidden,
    // and a row layout there kept the places of the node before (a folder icon over its label,
    // or a filter row indented as if it had the icon).
    Item {
        id: line
        readonly property bool folder: row.node?.IsFolder ?? false
        readonly property bool chip: row.node?.HasFilterColour ?? false
        readonly property bool stack: row.node?.HasStack ?? false
        readonly property bool project: row.node?.HasProject ?? false
        readonly property real spacing: 6
        readonly property real labelX: (line.folder ? 12 + line.spacing : 0) + (line.chip ? 4 + line.spacing : 0)
        readonly property real marksWidth: (line.stack ? 12 + line.spacing : 0) + (line.project ? 12 + line.spacing : 0)
        Layout.fillWidth: true
        Layout.rightMargin: 6
        implicitHeight: Math.max(12, labelTip.implicitHeight)

        Icon {
            objectName: "RailFolderIcon"
            x: 0
            anchors.verticalCenter: parent.verticalCenter
            size: 12
            key: "IconFolder"
            colour: Theme.textMuted
            visible: line.folder
        }
        Rectangle {
            objectName: "RailFilterChip"
            x: line.folder ? 12 + line.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: 12
            radius: 2
            color: row.node?.FilterBrush ?? "transparent"
            visible: line.chip
        }
        HoverTip {
            id: labelTip
            x: line.labelX
            width: Math.max(0, line.width - line.labelX - line.marksWidth)
            anchors.verticalCenter: parent.verticalCenter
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
            x: labelTip.x + labelTip.width + line.spacing
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            visible: line.stack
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
            x: labelTip.x + labelTip.width + line.spacing + (line.stack ? 12 + line.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            visible: line.project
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
