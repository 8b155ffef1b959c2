import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A toggle button whose checked state is the editor's, not the button's: it draws with the toggle
// rules ("seg"), and after every click its state is bound again to `on`, so clicking a chosen
// button leaves it chosen and only the code that sets `on` moves it.
StyledToggleButton {
    id: toggle

    property bool on: false
    property string tip

    checked: toggle.on
    focusPolicy: Qt.NoFocus
    ToolTip.text: toggle.tip
    ToolTip.visible: toggle.hovered && toggle.tip.length > 0
    ToolTip.delay: 600
    onClicked: toggle.checked = Qt.binding(() => toggle.on)
}
