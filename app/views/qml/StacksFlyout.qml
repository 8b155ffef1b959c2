pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The stacks popup under the tool strip's Stacks button: the stored stacks of the target on
// screen (or of every target, with a search), one row per session with a toggle per frame set
// (its context menu removes it) and a "✕" whose menu removes any of the row's stacks (a saved file
// is asked about first), the colour pictures the stored filter stacks allow, the comparison of the
// session's stacks, the mosaic stitcher and how to make a stack. The list is built afresh each
// time the popup opens.
ScaledFlyout {
    id: flyout

    required property MainViewModel vm
    readonly property StacksMenuModel menu: host.menu

    signal mosaicClicked()

    objectName: "StacksFlyout"
    onAboutToShow: host.rebuild()

    StacksMenuHost {
        id: host
        viewModel: flyout.vm
        onPicked: flyout.close()
    }

    component RemoveMenu: ScaledFlyout {
        id: removeMenu
        property var entries: []
        ColumnLayout {
            spacing: 1
            Repeater {
                model: removeMenu.entries
                delegate: StyledButton {
                    required property var modelData
                    Layout.fillWidth: true
                    classes: ["menuitem"]
                    text: modelData.text
                    onClicked: {
                        removeMenu.close();
                        flyout.menu.RemoveItem(modelData.item);
                    }
                }
            }
        }
    }

    ColumnLayout {
        spacing: 2
        width: Math.min(520, Math.max(380, implicitWidth))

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
            Layout.minimumHeight: 28
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            placeholderText: "Filter by target or filter\u2026"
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
                RowLayout {
                    visible: line.kind === "row"
                    Layout.fillWidth: true
                    spacing: 4
                    Flow {
                        Layout.fillWidth: true
                        spacing: 2
                        Repeater {
                            model: line.kind === "row" ? line.modelData.toggles : []
                            delegate: StyledToggleButton {
                                id: toggle
                                required property var modelData
                                objectName: "StackToggle"
                                classes: ["seg"]
                                font.pixelSize: 11
                                text: toggle.modelData.label
                                checked: toggle.modelData.checked
                                ToolTip.visible: hovered
                                ToolTip.text: toggle.modelData.tip
                                onClicked: flyout.menu.ShowItem(toggle.modelData.item)
                                // Its own context menu removes it.
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: toggleMenu.open()
                                }
                                RemoveMenu {
                                    id: toggleMenu
                                    objectName: "StackToggleMenu"
                                    y: toggle.height
                                    entries: [{text: toggle.modelData.removeLabel, item: toggle.modelData.item}]
                                }
                            }
                        }
                    }
                    StyledButton {
                        id: removeButton
                        objectName: "StackRemove"
                        Layout.alignment: Qt.AlignVCenter
                        Layout.leftMargin: 4
                        classes: ["tool"]
                        font.pixelSize: 11
                        leftPadding: 6
                        rightPadding: 6
                        topPadding: 1
                        bottomPadding: 1
                        text: "\u2715"
                        ToolTip.visible: hovered && !rowMenu.visible
                        ToolTip.text: "Remove a stack of this row"
                        onClicked: rowMenu.open()
                        RemoveMenu {
                            id: rowMenu
                            objectName: "StackRemoveMenu"
                            y: removeButton.height
                            entries: {
                                const out = [];
                                if (line.kind !== "row")
                                    return out;
                                const toggles = line.modelData.toggles;
                                const removals = line.modelData.removals;
                                for (let i = 0; i < toggles.length && i < removals.length; ++i)
                                    out.push({text: removals[i], item: toggles[i].item});
                                return out;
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
                        text: "Keep"
                        onClicked: flyout.menu.KeepFile()
                    }
                }
                StyledButton {
                    objectName: "StackColourEntry"
                    visible: line.kind === "colour"
                    Layout.fillWidth: true
                    classes: ["menuitem"]
                    text: line.modelData.text
                    contentItem: RowLayout {
                        spacing: 0
                        StyledText {
                            Layout.fillWidth: true
                            text: line.modelData.text
                        }
                        StyledText {
                            visible: line.modelData.detail !== ""
                            Layout.leftMargin: 18
                            opacity: 0.55
                            text: line.modelData.detail
                        }
                    }
                    ToolTip.visible: hovered && line.kind === "colour"
                    ToolTip.delay: 600
                    ToolTip.text: "Combined from the stacks of its filters - nothing is stacked again"
                    onClicked: flyout.menu.MakeColour(line.modelData.colour)
                }
            }
        }
        Rectangle {
            visible: host.canCompare
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.panelBorder
        }
        StyledButton {
            objectName: "StacksCompare"
            visible: host.canCompare
            Layout.fillWidth: true
            classes: ["menuitem"]
            text: "Compare this session's stacks"
            onClicked: host.compare()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.panelBorder
        }
        StyledButton {
            objectName: "StacksMosaic"
            Layout.fillWidth: true
            classes: ["menuitem"]
            text: "Mosaic Stitcher\u2026"
            contentItem: RowLayout {
                spacing: 0
                StyledText {
                    Layout.fillWidth: true
                    text: "Mosaic Stitcher\u2026"
                }
                StyledText {
                    Layout.leftMargin: 18
                    opacity: 0.55
                    text: "targets or files"
                }
            }
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Stitch multiple targets from your session list, stacks, or FITS/XISF files into a seamless wide-field mosaic"
            onClicked: {
                flyout.close();
                flyout.mosaicClicked();
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.panelBorder
        }
        Rectangle {
            objectName: "StacksHint"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 4
            Layout.bottomMargin: 6
            implicitHeight: hint.implicitHeight + 12
            color: "transparent"
            border.color: Theme.panelBorder
            radius: 6
            StyledText {
                id: hint
                x: 8
                y: 6
                width: parent.width - 16
                classes: ["muted"]
                wrapMode: Text.Wrap
                text: "To make a stack, right-click a session, filter or target in the list on the left. To stack frames you picked, select them (Ctrl or Shift) and right-click one."
            }
        }
    }
}
