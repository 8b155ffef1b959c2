import QtQuick

// A part of the window that is made the first time it shows and kept from then on, only hidden
// and shown again (a page keeps its scroll position and picks): the window opens without
// building pages and cards the user may never look at. The part fills the host. (Not a Loader:
// Qt 6.4's Loader refuses components bound to the file that declares them.)
Item {
    id: host

    // Whether the part is on screen now.
    property bool shown: false
    // What to make; its root fills its parent, the host.
    property Component component: null
    // The part, once made.
    property Item item: null

    function make() {
        if (host.shown && host.item === null && host.component !== null)
            host.item = host.component.createObject(host) as Item;
    }

    visible: host.shown
    onShownChanged: host.make()
    Component.onCompleted: host.make()
}
