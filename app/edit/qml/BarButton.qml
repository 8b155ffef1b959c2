import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// A small button of an option bar, font 11, with its own tooltip.
StyledButton {
    id: button

    property string tip

    font.pixelSize: 11
    leftPadding: 7
    rightPadding: 7
    topPadding: 1
    bottomPadding: 1
    focusPolicy: Qt.NoFocus
    Layout.alignment: Qt.AlignVCenter
    ToolTip.text: button.tip
    ToolTip.visible: button.hovered && button.tip.length > 0
    ToolTip.delay: 600
}
