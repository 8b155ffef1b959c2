pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// "STARS FROM": the other colour pictures of the target the stars layer can come from, and a file.
// Made anew at each opening, below the clicked button. A popup lies outside the window's scaled
// tree, so it takes the window's UI scale itself.
Popup {
    id: menu

    required property EditorWindowController controller
    property real uiScale: 1
    property var choices: []

    objectName: "StarsFromMenu"
    padding: 4
    scale: menu.uiScale
    transformOrigin: Item.TopLeft

    // Opens below `button`, its left edge at the button's.
    function openBelow(button: Item) {
        menu.parent = button;
        menu.x = 0;
        menu.y = button.height;
        menu.choices = menu.controller.starsChoices();
        menu.open();
    }

    background: Rectangle {
        color: Theme.colour("C_0E131B")
        border.color: Theme.colour("C_222A36")
        border.width: 1
        radius: 6
    }

    ColumnLayout {
        spacing: 1

        StyledText {
            classes: ["label"]
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Layout.minimumWidth: 260 - 20
            text: "STARS FROM"
        }
        Repeater {
            model: menu.choices
            delegate: StyledButton {
                id: entry
                required property var modelData
                required property int index
                objectName: "StarsChoice" + entry.index
                classes: ["menuitem"]
                Layout.fillWidth: true
                Layout.maximumWidth: 420
                text: entry.modelData.label
                ToolTip.text: entry.modelData.detail
                ToolTip.visible: entry.hovered && entry.modelData.detail.length > 0
                ToolTip.delay: 600
                onClicked: {
                    menu.close();
                    menu.controller.starsFrom(entry.index);
                }
            }
        }
        StyledText {
            objectName: "NoStarsChoices"
            visible: menu.choices.length === 0
            classes: ["muted"]
            Layout.fillWidth: true
            Layout.maximumWidth: 420 - 20
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 2
            Layout.bottomMargin: 6
            wrapMode: Text.Wrap
            text: "No other color picture of this target can be made from its stacks."
        }
        StyledButton {
            objectName: "StarsFromFileEntry"
            classes: ["menuitem"]
            Layout.fillWidth: true
            text: "A file…"
            ToolTip.text: "A FITS, XISF or TIFF of the same field and size"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: {
                menu.close();
                menu.controller.starsFromFile();
            }
        }
    }
}
