import QtQuick
import Orvella.Shell

// The Reasons cell of the results table: the reason tags (an unreadable frame's read error) in the
// warning colour over the warning tags, each on its own line, with the reasons and notes as the tooltip.
FrameCell {
    id: cell

    // The tags, or the read error of an unreadable frame.
    required property string reasonsBrief
    required property string warningTagText
    required property bool hasReasonTags
    required property bool hasWarnings
    required property string reasonsTip

    // A tag already trimmed with "…" that the cell cuts right after it would end in "……": the
    // cell's cut is measured here and a doubled ellipsis said once.
    function fitted(metrics: TextMetrics): string {
        return metrics.elidedText.replace(/\u2026\u2026+$/, "\u2026");
    }
    TextMetrics {
        id: reasonFit
        font: reasonTags.font
        elide: Text.ElideRight
        elideWidth: reasonTags.width
        text: cell.reasonsBrief
    }
    TextMetrics {
        id: warningFit
        font: warningTags.font
        elide: Text.ElideRight
        elideWidth: warningTags.width
        text: cell.warningTagText
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 2
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        CellText {
            id: reasonTags
            objectName: "ReasonTags"
            width: parent.width
            visible: cell.hasReasonTags
            color: Theme.warn
            text: cell.fitted(reasonFit)
            TipArea {
                text: cell.reasonsTip
            }
        }
        CellText {
            id: warningTags
            objectName: "WarningTags"
            width: parent.width
            visible: cell.hasWarnings
            color: Theme.colour("C_7FB2D8")
            text: cell.fitted(warningFit)
            TipArea {
                text: cell.reasonsTip
            }
        }
    }
}
