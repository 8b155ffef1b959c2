import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A compact button inside a heads-up box: font 11, 22 high, padding 7, 1, 7, 1. `tip` is its
// tooltip; a disabled one needs a HoverTip around it to show it.
StyledButton {
    id: button

    property string tip: ""

    font.pixelSize: 11
    leftPadding: 7
    rightPadding: 7
    topPadding: 1
    bottomPadding: 1
    implicitHeight: 22
    // The theme's button label takes its size from the rules; the heads-up ones are 11.
    contentItem: HudLabel {
        text: button.text
    }
    ToolTip.visible: button.hovered && button.tip !== ""
    ToolTip.text: button.tip
    ToolTip.delay: 500
}
