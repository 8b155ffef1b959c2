import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A flyout that scales like the window: popups sit in the window's overlay, outside the Scaler,
// so the flyout measures its anchor's scale as it opens and scales its own content by it, never
// beyond 1600 by 1200.
Popup {
    id: flyout

    default property alias content: inner.data
    property real uiScale: 1

    padding: 8
    // Kept inside the window: a flyout that would pass its edge moves back in rather than being cut.
    margins: 6
    onAboutToShow: {
        const anchor = flyout.parent;
        flyout.uiScale = anchor ? Math.max(0.5, anchor.mapToItem(null, 1, 0).x - anchor.mapToItem(null, 0, 0).x) : 1;
        flyout.returnFocus = anchor ? anchor.Window.activeFocusItem : null;
    }
    // The keyboard goes back where it was when the flyout opened (the toolkit would leave it on
    // the window itself), unless what the flyout did has put it somewhere else.
    property Item returnFocus: null
    onClosed: {
        const back = flyout.returnFocus;
        flyout.returnFocus = null;
        const anchor = flyout.parent;
        if (!back || !back.visible || !anchor || !anchor.Window.window)
            return;
        // Still here, or handed to the window's content: nothing the flyout's action chose.
        const now = anchor.Window.activeFocusItem;
        let mine = now === null || !now.activeFocusOnTab;
        for (let at = now; at && !mine; at = at.parent)
            mine = at === flyout.contentItem;
        if (mine)
            back.forceActiveFocus(Qt.PopupFocusReason);
    }
    background: Rectangle {
        color: Theme.panelBg
        border.color: Theme.panelBorder
        radius: 8
    }
    // It takes the keyboard while open: Escape closes it, and Up and Down go from one of its
    // controls to the next, as in a menu (Enter or Space presses the one reached).
    focus: true
    function stepFocus(forward: bool) {
        const from = flyout.contentItem.Window.activeFocusItem;
        let next = from ? from.nextItemInFocusChain(forward) : null;
        for (let i = 0; next && i < 500; ++i) {
            let inside = false;
            for (let at = next; at && !inside; at = at.parent)
                inside = at === inner;
            if (inside && next.visible && next.enabled) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
            if (next === from)
                return;
            next = next.nextItemInFocusChain(forward);
        }
    }

    // The flyout takes the size of its one child: the scaled content, clipped to the limits.
    Item {
        focus: true
        Keys.onDownPressed: flyout.stepFocus(true)
        Keys.onUpPressed: flyout.stepFocus(false)
        implicitWidth: Math.min(1600, inner.childrenRect.width * flyout.uiScale)
        implicitHeight: Math.min(1200, inner.childrenRect.height * flyout.uiScale)
        clip: true
        Item {
            id: inner
            objectName: "FlyoutContent"
            width: childrenRect.width
            height: childrenRect.height
            transform: Scale { xScale: flyout.uiScale; yScale: flyout.uiScale }
        }
    }
}
