import QtQuick
import QtQuick.Layouts

// The Frame cell of the frame list: filter bar, verdict mark, list name and the hand-set mark.
FrameCell {
    id: cell

    required property string nameTip
    required property color filterBrush
    required property string filterText
    required property string verdictMark
    required property bool hasListMark
    required property string verdictTip
    required property color verdictForeground
    required property string listName
    required property bool isManual

    TipArea {
        text: cell.nameTip
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        spacing: 0

        Rectangle {
            objectName: "FilterBar"
            Layout.preferredWidth: 4
            Layout.preferredHeight: 16
            Layout.rightMargin: 6
            radius: 2
            color: cell.filterBrush
            TipArea {
                text: cell.filterText
            }
        }
        CellText {
            objectName: "VerdictMark"
            Layout.preferredWidth: 14
            Layout.rightMargin: 6
            visible: cell.hasListMark
            horizontalAlignment: Text.AlignHCenter
            font.weight: Font.Bold
            color: cell.verdictForeground
            text: cell.verdictMark
            TipArea {
                text: cell.verdictTip
            }
        }
        CellText {
            objectName: "ListName"
            Layout.fillWidth: true
            text: cell.listName
        }
        CellText {
            objectName: "ManualMark"
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            visible: cell.isManual
            font.pixelSize: 11
            color: cell.verdictForeground
            text: "\u270E"
            TipArea {
                text: "Verdict set by you (U goes back to the checks)"
            }
        }
    }
}
