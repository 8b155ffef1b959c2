import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A detail card's title, with its explanation as a tooltip.
Text {
    id: title
    textFormat: Text.PlainText

    property string tip

    bottomPadding: 4
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: Theme.textPrimary

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && title.tip !== ""
    ToolTip.delay: 600
    ToolTip.text: title.tip
}
