import QtQuick
import QtQuick.Controls
import Orvella.Shell

// An action button of the left rail (Night, Settings, Guide): icon above its label.
StyledButton {
    id: button

    classes: ["side"]
    labelClasses: ["sidelabel"]
    ToolTip.visible: button.hovered && ToolTip.text !== ""
    ToolTip.delay: 600
}
