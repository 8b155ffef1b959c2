import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A toggle whose check only mirrors a view-model flag: a click runs the command with its word,
// and the view model's answer moves the check. The click's own toggle is undone at once.
StyledToggleButton {
    id: toggle

    property bool flag: false
    property Command command: null
    property string parameter: ""

    checked: toggle.flag
    onToggled: {
        toggle.checked = Qt.binding(() => toggle.flag);
        if (toggle.command)
            toggle.command.execute(toggle.parameter);
    }
    ToolTip.visible: toggle.hovered && ToolTip.text !== ""
    ToolTip.delay: 600
}
