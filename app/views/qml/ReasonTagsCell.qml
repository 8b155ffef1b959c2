import QtQuick
import Orvella.Shell

// The Reasons cell of the results table: the reason tags in the warning colour over the warning
// tags, each on its own line, with the reasons and notes as the tooltip.
FrameCell {
    id: cell

    required property string reasonTagText
    required property string warningTagText
    required property bool hasReasonTags
    required property bool hasWarnings
    required property string reasonsTip

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 2
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        CellText {
            objectName: "ReasonTags"
            width: parent.width
            visible: cell.hasReasonTags
            color: Theme.warn
            text: cell.reasonTagText
            TipArea {
                text: cell.reasonsTip
            }
        }
        CellText {
            objectName: "WarningTags"
            width: parent.width
            visible: cell.hasWarnings
            color: Theme.colour("C_7FB2D8")
            text: cell.warningTagText
            TipArea {
                text: cell.reasonsTip
            }
        }
    }
}
