import QtQuick
import QtQuick.Layouts

// The Frame cell of the results table: the filter bar and the short name; the verdict has a
// column of its own.
FrameCell {
    id: cell

    required property string nameTip
    required property color filterBrush
    required property string filterText
    required property string shortName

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
            objectName: "ShortName"
            Layout.fillWidth: true
            text: cell.shortName
        }
    }
}
