pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// Shows a menu built in code (a CodeMenuModel): at the pointer or below its anchor, scaled like
// the window at the moment it opens. An entry or side button closes the menu, then runs.
ScaledFlyout {
    id: menu

    property CodeMenuModel model: null

    objectName: "CodeMenu"
    padding: 4
    // Takes the keyboard while open, so Escape closes it.
    focus: true

    // At a point of `anchor` (the pointer), or below it with the left edges lined up.
    function openAt(anchor: Item, px: real, py: real) {
        menu.close();
        menu.parent = anchor;
        const below = !menu.model || !menu.model.atPointer;
        menu.x = below ? 0 : px;
        menu.y = below ? anchor.height + 2 : py;
        menu.open();
    }
    function choose(index: int, extra: int) {
        menu.close();
        if (menu.model)
            menu.model.run(index, extra);
    }

    ColumnLayout {
        spacing: menu.model ? menu.model.spacing : 1

        // Escape closes the open menu before the window's own keys see it.
        Shortcut {
            sequences: ["Escape"]
            enabled: menu.visible
            onActivated: menu.close()
        }
        width: {
            const wanted = Math.max(menu.model ? menu.model.minimumWidth : 220, implicitWidth);
            return menu.model && menu.model.maximumWidth > 0 ? Math.min(menu.model.maximumWidth, wanted) : wanted;
        }

        Repeater {
            model: menu.model ? menu.model.items : []
            ColumnLayout {
                id: line
                required property var modelData
                required property int index
                readonly property string kind: line.modelData.kind
                Layout.fillWidth: true
                spacing: 0

                Rectangle {
                    visible: line.kind === "separator"
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.panelBorder
                }
                StyledText {
                    visible: line.kind === "heading" || line.kind === "note"
                    Layout.fillWidth: true
                    Layout.maximumWidth: line.modelData.maxWidth > 0 ? line.modelData.maxWidth : 100000
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: line.modelData.top
                    bottomPadding: line.modelData.bottom
                    classes: line.kind === "heading" ? ["label"] : ["muted"]
                    wrapMode: line.modelData.wrap ? Text.Wrap : Text.NoWrap
                    elide: line.modelData.wrap ? Text.ElideNone : Text.ElideRight
                    maximumLineCount: line.modelData.wrap ? 100 : 1
                    text: line.modelData.label
                }
                RowLayout {
                    visible: line.kind === "entry"
                    Layout.fillWidth: true
                    spacing: 0
                    StyledButton {
                        objectName: "CodeMenuEntry"
                        classes: ["menuitem"]
                        Layout.fillWidth: true
                        text: line.modelData.label
                        ToolTip.visible: hovered && line.modelData.tip !== ""
                        ToolTip.delay: 600
                        ToolTip.text: line.modelData.tip
                        contentItem: RowLayout {
                            spacing: 0
                            StyledText {
                                Layout.fillWidth: true
                                text: (line.modelData.checked ? "● " : "") + line.modelData.label
                            }
                            StyledText {
                                visible: line.modelData.hint !== ""
                                Layout.leftMargin: 18
                                opacity: 0.55
                                text: line.modelData.hint
                            }
                        }
                        onClicked: menu.choose(line.index, -1)
                    }
                    Repeater {
                        model: line.modelData.extras
                        StyledButton {
                            id: side
                            required property var modelData
                            required property int index
                            objectName: "CodeMenuSideButton"
                            classes: ["menuitem"]
                            opacity: 0.85
                            text: side.modelData.label
                            ToolTip.visible: hovered && side.modelData.tip !== ""
                            ToolTip.delay: 600
                            ToolTip.text: side.modelData.tip
                            onClicked: menu.choose(line.index, side.index)
                        }
                    }
                }
            }
        }
    }
}
