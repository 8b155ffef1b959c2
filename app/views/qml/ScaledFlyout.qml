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
    }
    background: Rectangle {
        color: Theme.panelBg
        border.color: Theme.panelBorder
        radius: 8
    }
    // The flyout takes the size of its one child: the scaled content, clipped to the limits.
    Item {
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
