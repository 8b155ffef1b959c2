pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The stacks popup under the tool strip's Stacks button: the stored stacks of the target on
// screen (or of every target, with a search), one row per session with a toggle per frame set,
// "✕" to remove one (a saved file is asked about first), and the colour pictures the stored
// filter stacks allow. The list is built afresh each time the popup opens.
ScaledFlyout {
    id: flyout

    required property MainViewModel vm
    readonly property StacksMenuModel menu: host.menu

    objectName: "StacksFlyout"
    onAboutToShow: host.rebuild()

    StacksMenuHost {
        id: host
        viewModel: flyout.vm
        onPicked: flyout.close()
    }

    ColumnLayout {
        spacing: 2
        width: Math.max(360, implicitWidth)

        RowLayout {
            Layout.fillWidth: true
            StyledText {
                objectName: "StacksHeader"
                Layout.fillWidth: true
                classes: ["label"]
                text: flyout.menu ? flyout.menu.HeaderText : ""
            }
            StyledButton {
                objectName: "StacksShowAll"
                visible: flyout.menu !== null && flyout.menu.ToggleVisible
                classes: ["link"]
                text: flyout.menu ? flyout.menu.ToggleText : ""
                onClicked: flyout.menu.FlipShowAll()
            }
        }
        StyledTextBox {
            objectName: "StacksSearch"
            Layout.fillWidth: true
            visible: flyout.menu !== null && flyout.menu.SearchVisible
            placeholderText: "Search stacks"
            onTextEdited: flyout.menu.Search = text
        }
        Repeater {
            objectName: "StacksLines"
            model: flyout.menu ? flyout.menu.Lines : []
            // Each line shows the one part of its kind.
            delegate: ColumnLayout {
                id: line
                required property var modelData
                readonly property string kind: line.modelData.kind
                Layout.fillWidth: true
                Layout.leftMargin: line.kind === "row" ? line.modelData.leftMargin - 10 : 0
                spacing: 1

                StyledText {
                    visible: line.kind === "note"
                    classes: ["muted"]
                    text: line.modelData.text
                }
                StyledText {
                    visible: line.kind === "target" || line.kind === "colourHeading"
                    classes: ["label"]
                    topPadding: line.kind === "colourHeading" ? 6 : 2
                    text: line.kind === "target" ? line.modelData.text + "  \u00B7  " + line.modelData.detail
                                                 : line.modelData.text
                }
                StyledText {
                    visible: line.kind === "row"
                    text: line.modelData.text
                    font.weight: 600
                }
                StyledText {
                    visible: line.kind === "row" && text !== ""
                    classes: ["muted"]
                    text: line.modelData.detail
                }
                Flow {
                    visible: line.kind === "row"
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: line.kind === "row" ? line.modelData.toggles : []
                        delegate: Row {
                            id: toggle
                            required property var modelData
                            spacing: 0
                            StyledToggleButton {
                                objectName: "StackToggle"
                                classes: ["seg"]
                                text: toggle.modelData.label
                                checked: toggle.modelData.checked
                                ToolTip.visible: hovered
                                ToolTip.text: toggle.modelData.tip
                                onClicked: flyout.menu.ShowItem(toggle.modelData.item)
                            }
                            StyledButton {
                                objectName: "StackRemove"
                                classes: ["link"]
                                text: "\u2715"
                                ToolTip.visible: hovered
                                ToolTip.text: toggle.modelData.removeLabel
                                onClicked: flyout.menu.RemoveItem(toggle.modelData.item)
                            }
                        }
                    }
                }
                RowLayout {
                    visible: line.kind === "confirm"
                    StyledText {
                        Layout.fillWidth: true
                        text: line.modelData.text
                        wrapMode: Text.Wrap
                    }
                    StyledButton {
                        objectName: "StackDeleteFile"
                        text: "Delete"
                        onClicked: flyout.menu.ConfirmDelete()
                    }
                    StyledButton {
                        objectName: "StackKeepFile"
                        text: "Keep file"
                        onClicked: flyout.menu.KeepFile()
                    }
                }
                StyledButton {
                    objectName: "StackColourEntry"
                    visible: line.kind === "colour"
                    Layout.fillWidth: true
                    classes: ["menuitem"]
                    text: line.modelData.text + "  \u00B7  " + line.modelData.detail
                    onClicked: flyout.menu.MakeColour(line.modelData.colour)
                }
            }
        }
    }
}
