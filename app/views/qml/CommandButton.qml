import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A button that runs a view-model command (with `parameter`), enabled as the command allows and
// disabled while an asynchronous one runs; `tip` is its tooltip.
StyledButton {
    id: button

    property var command: null
    property var parameter: undefined
    property string tip

    enabled: button.command !== null && button.command !== undefined && button.command.canExecute !== false
             && button.command.running !== true
    onClicked: button.command.execute(button.parameter)
    ToolTip.text: button.tip
    ToolTip.visible: button.hovered && button.tip.length > 0
    ToolTip.delay: 600
}
