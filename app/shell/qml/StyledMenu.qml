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
