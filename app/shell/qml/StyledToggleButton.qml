import QtQuick
import Orvella.Shell

// A two-state button with the toggle rules ("seg", "tab", "blink", "side"...).
StyledButton {
    checkable: true
}
