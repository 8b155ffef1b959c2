import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Edit

// One editor window on one picture; closing it lets the editor go.
ApplicationWindow {
    id: window

    required property EditorViewModel vm

    width: 1400
    height: 900
    visible: true
    title: window.vm.Title + " · Orvella"
    color: Theme.appBg
    palette.window: Theme.appBg
    palette.windowText: Theme.textPrimary

    onClosing: window.destroy()

    EditorPage {
        anchors.fill: parent
        vm: window.vm
    }
}
