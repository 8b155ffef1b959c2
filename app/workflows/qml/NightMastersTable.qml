pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The masters of each night of a stack: one row per night with its flat, dark, dark flat and
// bias; "↑ Same" copies the night above, "Find…" looks for a night's masters in a folder.
ColumnLayout {
    id: table

    // The nights, NightMastersRow each, oldest first.
    property list<QtObject> rows

    signal findAsked(NightMastersRow row)

    spacing: 6

    // A master list: closed it shows the short text, open the whole one; both cut with an ellipsis.
    component NightBox: ComboBox {
        id: combo
        property var entries: []
        property MasterOption selected
        signal picked(MasterOption option)
        Layout.fillWidth: true
        model: combo.entries
        textRole: "ShortText"
        currentIndex: combo.entries.indexOf(combo.selected)
        onActivated: index => combo.picked(combo.entries[index] as MasterOption)
        ToolTip.text: combo.selected ? combo.selected.Display : ""
        ToolTip.visible: combo.hovered && ToolTip.text.length > 0
        delegate: Component {
            ItemDelegate {
                id: entry
                required property MasterOption modelData
                width: combo.width
                contentItem: Text {
                    text: entry.modelData.Display
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                }
            }
        }
        contentItem: Text {
            leftPadding: 8
            verticalAlignment: Text.AlignVCenter
            text: combo.displayText
            elide: Text.ElideRight
            color: Theme.textPrimary
        }
    }

    Repeater {
        model: table.rows
        delegate: RowLayout {
            id: night
            required property NightMastersRow modelData
            objectName: "NightRow"
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.preferredWidth: 150
                enabled: night.modelData.HasWarning
                spacing: 0
                ToolTip.text: night.modelData.Warning
                ToolTip.visible: night.modelData.HasWarning && labelHover.hovered
                HoverHandler { id: labelHover }
                RowLayout {
                    StyledText { text: night.modelData.Label; font.weight: Font.DemiBold }
                    StyledText {
                        text: "✓"
                        visible: night.modelData.IsDone
                        ToolTip.text: "This night's masters were set with Find or Same"
                    }
                }
                StyledText { text: night.modelData.Detail; classes: ["muted"] }
                StyledText {
                    text: night.modelData.WarningShort
                    visible: night.modelData.HasWarning
                    classes: ["warn"]
                }
                StyledText {
                    text: night.modelData.Note
                    visible: night.modelData.HasNote
                    classes: night.modelData.IsDone ? ["done"] : ["muted"]
                    elide: Text.ElideRight
                    Layout.maximumWidth: 150
                }
            }
            NightBox {
                entries: night.modelData.Flats
                selected: night.modelData.Flat
                onPicked: option => night.modelData.Flat = option
            }
            NightBox {
                entries: night.modelData.Darks
                selected: night.modelData.Dark
                onPicked: option => night.modelData.Dark = option
            }
            NightBox {
                entries: night.modelData.DarkFlats
                selected: night.modelData.DarkFlat
                onPicked: option => night.modelData.DarkFlat = option
            }
            NightBox {
                entries: night.modelData.Biases
                selected: night.modelData.Bias
                onPicked: option => night.modelData.Bias = option
            }
            StyledButton {
                text: "Find…"
                enabled: !night.modelData.IsFinding
                onClicked: table.findAsked(night.modelData)
            }
            StyledButton {
                objectName: "CopyPrevious"
                text: "↑ Same"
                enabled: night.modelData.CanCopyPrevious
                onClicked: night.modelData.copyPrevious()
            }
        }
    }
}
