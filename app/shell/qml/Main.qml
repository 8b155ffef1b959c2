pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Shell

ApplicationWindow {
    id: window

    required property ShellViewModel vm
    required property App app

    objectName: "mainWindow"
    title: "Orvella"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    visible: false
    color: Theme.appBg
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize

    // Fusion draws from this palette; every colour comes from the theme, already mapped for night vision.
    onClosing: window.app.OnClosing()

    palette.window: Theme.appBg
    palette.windowText: Theme.textPrimary
    palette.base: Theme.colour("C_0C1017")
    palette.alternateBase: Theme.panelBg
    palette.text: Theme.textPrimary
    palette.button: Theme.colour("C_1A2029")
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.colour("C_FFFFFF")
    palette.light: Theme.colour("C_2A3340")
    palette.midlight: Theme.colour("C_232B38")
    palette.mid: Theme.colour("C_1A212C")
    palette.dark: Theme.colour("C_0A0D13")
    palette.shadow: Theme.colour("C_07090D")
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.panelBg
    palette.toolTipText: Theme.textPrimary
    palette.link: Theme.info

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "appMenu"
            title: "Orvella"
            MenuItem {
                objectName: "aboutItem"
                text: "About Orvella"
                onTriggered: window.app.OnAbout()
            }
            MenuItem {
                id: nightItem
                objectName: "nightVisionItem"
                text: "Night Vision (red)"
                checkable: true
                checked: window.vm.NightVisionSaved
                onTriggered: nightItem.checked = window.app.OnNightVision()
            }
        }
    }

    // Scales the whole main view: it lays itself out at the window size divided by the scale.
    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real uiScale: window.vm.UiScale > 0 ? window.vm.UiScale : 1
        width: parent.width / uiScale
        height: parent.height / uiScale
        transform: Scale { xScale: scaler.uiScale; yScale: scaler.uiScale }

        MainView {
            anchors.fill: parent
            vm: window.vm
        }
    }

    AboutPanel {
        vm: window.vm
        anchors.centerIn: parent
    }
}
