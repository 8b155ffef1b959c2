import QtQuick
import Orvella.Shell

// A compact toggle inside a heads-up box ("hudtoggle"): primary text on a dark face, the accent
// around it while checked.
HudButton {
    id: toggle

    checkable: true
    background: Rectangle {
        radius: 4
        color: toggle.checked ? Theme.colour("C_151A23") : Theme.colour("C_1A2029")
        border.width: 1
        border.color: toggle.checked ? Theme.colour("AccentBrush") : Theme.colour("C_2A3340")
    }
}
