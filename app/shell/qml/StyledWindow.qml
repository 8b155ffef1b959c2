import QtQuick
import QtQuick.Controls
import Orvella.Shell

// Every window of the program: the window rule's background, text colour and size, and the
// standard controls' dark palette, all from the theme and mapped for night vision.
ApplicationWindow {
    id: window

    StyleLook {
        id: windowLook
        kind: "Window"
    }

    color: windowLook.background
    font.family: Theme.fontFamily
    font.pixelSize: windowLook.fontSize

    // Fusion draws the controls no rule covers from this palette.
    palette.window: windowLook.background
    palette.windowText: windowLook.foreground
    palette.base: Theme.colour("C_0C1017")
    palette.alternateBase: Theme.panelBg
    palette.text: windowLook.foreground
    palette.button: Theme.colour("C_1A2029")
    palette.buttonText: windowLook.foreground
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.colour("C_FFFFFF")
    palette.light: Theme.colour("C_2A3340")
    palette.midlight: Theme.colour("C_232B38")
    palette.mid: Theme.colour("C_1A212C")
    palette.dark: Theme.colour("C_0A0D13")
    palette.shadow: Theme.colour("C_07090D")
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.panelBg
    palette.toolTipText: windowLook.foreground
    palette.link: Theme.info

    // No window opens larger than the screen's working area or past its edges: the window's own
    // size where it fits, else the whole area (a smaller minimum too, so the size can hold).
    function fitToScreen() {
        // The headless platform's stand-in screen is no working area.
        if (Qt.platform.pluginName === "offscreen")
            return;
        const areaWidth = Screen.desktopAvailableWidth;
        const areaHeight = Screen.desktopAvailableHeight;
        if (areaWidth <= 0 || areaHeight <= 0)
            return;
        if (window.minimumWidth > areaWidth)
            window.minimumWidth = areaWidth;
        if (window.minimumHeight > areaHeight)
            window.minimumHeight = areaHeight;
        if (window.width > areaWidth)
            window.width = areaWidth;
        if (window.height > areaHeight)
            window.height = areaHeight;
        const left = Screen.virtualX;
        const top = Screen.virtualY;
        if (window.x + window.width > left + areaWidth)
            window.x = Math.max(left, left + areaWidth - window.width);
        if (window.y + window.height > top + areaHeight)
            window.y = Math.max(top, top + areaHeight - window.height);
    }
    Component.onCompleted: window.fitToScreen()
    onVisibleChanged: {
        if (window.visible)
            window.fitToScreen();
    }
    onScreenChanged: window.fitToScreen()
}
