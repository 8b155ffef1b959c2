import QtQuick
import Orvella.Shell

// A check box whose text is 11.5 px, a size between whole pixels that the styled check box's
// text cannot take; a long text may wrap inside its column.
StyledCheckBox {
    id: box

    property bool wraps: false

    contentItem: SizedText {
        pixels: 11.5
        text: box.text
        color: box.look.foreground
        leftPadding: box.indicator.width + box.spacing
        verticalAlignment: Text.AlignVCenter
        wrapMode: box.wraps ? Text.WordWrap : Text.NoWrap
    }
}
