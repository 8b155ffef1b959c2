import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A pop-up menu of StyledMenuItem entries on the panel colours of a flyout.
Menu {
    id: menu

    property list<string> classes: []
    readonly property StyleLook look: menuLook

    StyleLook {
        id: menuLook
        kind: "FlyoutPresenter"
        classes: menu.classes
    }

    padding: 4
    // The list inside a menu does not pass its entries' widths up: the menu takes its widest entry's.
    readonly property real widestEntry: {
        let widest = 0;
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i);
            if (entry) widest = Math.max(widest, entry.implicitWidth);
        }
        return widest;
    }
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, widestEntry + leftPadding + rightPadding)
    // A `scaled` flyout never grows past the rules' largest size.
    width: menuLook.maxWidth > 0 ? Math.min(menu.implicitWidth, menuLook.maxWidth) : menu.implicitWidth
    height: menuLook.maxHeight > 0 ? Math.min(menu.implicitHeight, menuLook.maxHeight) : menu.implicitHeight
    font.family: Theme.fontFamily
    font.pixelSize: menuLook.fontSize
    delegate: StyledMenuItem {}

    background: Rectangle {
        implicitWidth: 188
        color: Theme.panelBg
        border.color: Theme.panelBorder
        border.width: 1
        radius: 8
    }
}
