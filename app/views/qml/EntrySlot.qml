import QtQuick
import Orvella.Shell

// One item of a drop-down, drawn by its entry template when there is one (a repeater hands the
// template its modelData), else as plain text cut with "…".
Item {
    id: slot

    property Component entry: null
    property var item: null
    property string text
    property int pixelSize: 12

    implicitHeight: Math.max(18, plain.implicitHeight, drawn.count > 0 && drawn.itemAt(0) ? drawn.itemAt(0).implicitHeight : 0)

    StyledText {
        id: plain
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        elide: Text.ElideRight
        font.pixelSize: slot.pixelSize
        visible: slot.entry === null
        text: slot.text
    }
    Repeater {
        id: drawn
        model: slot.entry !== null && slot.item !== null ? [slot.item] : []
        delegate: slot.entry
        onItemAdded: (index, made) => {
            made.anchors.verticalCenter = slot.verticalCenter;
            made.width = Qt.binding(() => slot.width);
        }
    }
}
