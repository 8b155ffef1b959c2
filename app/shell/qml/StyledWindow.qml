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

    // No window opens larger than the screen's working area or past its edges, the frame the
    // window manager adds included: the window's own size where it fits, else the whole area (a
    // smaller minimum too, so the size can hold). It is fitted as it is about to show, before it
    // reaches the screen (a window with "visible: true" shows before Component.onCompleted): one
    // resized once on screen stayed black under the software renderer.
    function fitToScreen() {
        ScreenFit.fit(window);
    }
    readonly property bool fitsWhenShown: ScreenFit.fitWhenShown(window)
    // A window whose size follows its content is laid out before it shows.
    property bool sizedByContent: false

    // Gives a window that cannot be resized by hand a new height: its limits are widened before
    // the height changes and pinned to it after, as a window manager holds a shown window to
    // its limits (bound to the height, the old limits could still hold when the height came).
    function holdHeight(contentHeight: real) {
        if (!(contentHeight > 0))
            return;
        const height = Math.ceil(contentHeight);  // a whole pixel row more rather than one cut
        window.minimumHeight = Math.min(window.minimumHeight, height);
        window.maximumHeight = Math.max(window.maximumHeight, height);
        window.height = height;
        window.minimumHeight = height;
        window.maximumHeight = height;
    }

    // Tips open below their control, as desktop tips do: above it they covered the caption or
    // hint over the control. The window keeps a tip near its bottom edge inside it.
    // Every control's ToolTip.text is shown by this one tip the engine shares. Tips name files,
    // folders and header values, so it draws its text plain: a tag in a name is shown as written.
    Item {
        Component.onCompleted: {
            const tip = ToolTip.toolTip;
            tip.y = Qt.binding(() => tip.parent ? tip.parent.height + 4 : 0);
            if (tip.contentItem && tip.contentItem["textFormat"] !== undefined)
                tip.contentItem["textFormat"] = Text.PlainText;
        }
    }
    onScreenChanged: window.fitToScreen()
}
