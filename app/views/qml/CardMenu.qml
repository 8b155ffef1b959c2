pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The menu of a library card, opened below the card with its left edges lined up and scaled like
// the window. Each entry is {label, hint, action}: a click closes the menu, then runs the action.
ScaledFlyout {
    id: menu

    property var entries: []
    property real minimumWidth: 220

    objectName: "CardMenu"
    padding: 4

    function openBelow(anchor: Item, list: var, width: real) {
        menu.close();
        menu.parent = anchor;
        menu.x = 0;
        menu.y = anchor.height + 2;
        menu.minimumWidth = width;
        menu.entries = list;
        menu.open();
    }

    ColumnLayout {
        spacing: 1
        width: Math.max(menu.minimumWidth, implicitWidth)

        Repeater {
            model: menu.entries
            StyledButton {
                id: entry
                required property var modelData
                objectName: "CardMenuEntry"
                classes: ["menuitem"]
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 10
                    StyledText {
                        Layout.fillWidth: true
                        text: entry.modelData.label
                    }
                    StyledText {
                        visible: text !== ""
                        classes: ["muted"]
                        font.pixelSize: 11
                        text: entry.modelData.hint || ""
                    }
                }
                onClicked: {
                    const action = entry.modelData.action;
                    menu.close();
                    action();
                }
            }
        }
    }
}
