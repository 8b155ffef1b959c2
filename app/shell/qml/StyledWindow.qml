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
    // reaches the screen (a window with "visible: true" shows before Component.onCompleted), so the
    // window manager maps it at its fitted size.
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

    // Every control's ToolTip.text is shown by this one tip the engine shares, placed and sized as
    // the standard control theme does it: where the pointer stopped, 20 below it (above its control
    // when the window has no room below), at most 320 wide with its text wrapped, and gone as soon
    // as anything is pressed, so a tip never hides what its control's click opens (a tip below its
    // control covered the line under it; one wider than the window ran off its edge). A tip shown
    // without the pointer on the window opens below its control.
    // Tips name files, folders and header values, so it draws its text plain: a tag in a name is
    // shown as written.
    readonly property real tipMaximumWidth: 320
    readonly property real tipPointerGap: 20
    // Where the pointer was, in window coordinates, when the tip last opened here; x < 0 for none.
    property point tipPointer: Qt.point(-1, -1)
    function placeTip(tip: ToolTip): point {
        const control = tip.parent;
        if (!control)
            return Qt.point(0, 0);
        if (window.tipPointer.x < 0)
            return Qt.point((control.width - tip.width) / 2, control.height + 4);
        const at = control.mapFromItem(null, window.tipPointer.x, window.tipPointer.y);
        const bottom = window.tipPointer.y + window.tipPointerGap + tip.height;
        return Qt.point(at.x, bottom <= window.height - tip.bottomMargin ? at.y + window.tipPointerGap : -tip.height - 4);
    }
    TextMetrics {
        id: tipText
        font: tipPointerWatch.ToolTip.toolTip.font
        text: tipPointerWatch.ToolTip.toolTip.text
    }
    Item {
        id: tipPointerWatch
        Component.onCompleted: {
            const tip = ToolTip.toolTip;
            if (tip.contentItem && tip.contentItem["textFormat"] !== undefined)
                tip.contentItem["textFormat"] = Text.PlainText;
        }
    }
    // The tip is shared by every window: the window it opens in places it, so a closed dialog's
    // bindings never hold it. It moves from control to control without closing.
    Connections {
        target: tipPointerWatch.ToolTip.toolTip
        function onAboutToShow() {
            window.takeTip();
        }
        function onParentChanged() {
            window.takeTip();
        }
    }
    function takeTip() {
        const tip = tipPointerWatch.ToolTip.toolTip;
        if (!ScreenFit.isIn(tip.parent, window))
            return;
        window.tipPointer = ScreenFit.pointerIn(window);
        tip.closePolicy = Popup.CloseOnEscape | Popup.CloseOnPressOutside;
        // From the text's own unwrapped width: the tip's implicit width follows its wrapped text,
        // so a width bound to it loops once a long text has wrapped.
        tip.width = Qt.binding(() => Math.min(Math.ceil(tipText.advanceWidth) + tip.leftPadding + tip.rightPadding,
                                              window.tipMaximumWidth));
        tip.x = Qt.binding(() => window.placeTip(tip).x);
        tip.y = Qt.binding(() => window.placeTip(tip).y);
    }
    onScreenChanged: window.fitToScreen()
}
