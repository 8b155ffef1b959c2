import QtQuick
import Orvella.Shell

// A check box whose text is 11.5 px; a long text may wrap inside its column.
StyledCheckBox {
    id: box

    property bool wraps: false

    font.pointSize: 8.625  // 11.5 px at 96 dpi
    Component.onCompleted: {
        const label = box.contentItem as Text;
        if (label && box.wraps)
            label.wrapMode = Text.WordWrap;
    }
}
