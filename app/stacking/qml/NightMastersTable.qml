pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking

// The masters of each night of a stack: a header, then one row per night with its flat, dark,
// dark flat and bias; "Find…" asks the host for a folder, "↑ Same" copies the night above.
ColumnLayout {
    id: table

    // The nights, a NightMastersRow each, oldest first; none shows the header alone.
    property var nights: []

    // "Find…" of a row: the host picks a folder and hands it to the row's findIn.
    signal findAsked(NightMastersRow row)

    spacing: 2

    // A master list of a cell: closed it shows the short text, open the whole one.
    component NightBox: ComboBox {
        id: combo
        property var entries: []
        property MasterOption selected
        signal picked(MasterOption option)
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: 28
        leftPadding: 8
        rightPadding: 8
        topPadding: 2
        bottomPadding: 2
        font.family: Theme.fontFamily
        font.pixelSize: 12
        model: combo.entries
        currentIndex: combo.entries.indexOf(combo.selected)
        onActivated: index => combo.picked(combo.entries[index] as MasterOption)
        ToolTip.text: combo.selected ? combo.selected.Display : ""
        ToolTip.visible: combo.hovered && ToolTip.text.length > 0
        delegate: Component {
            ItemDelegate {
                id: entry
                required property MasterOption modelData
                width: combo.popup.width
                contentItem: Text {
                    textFormat: Text.PlainText
                    // An entry a refill has just replaced reads as null until the list follows.
                    text: entry.modelData ? entry.modelData.Display : ""
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            leftPadding: 8
            verticalAlignment: Text.AlignVCenter
            text: combo.selected ? combo.selected.ShortText : ""
            elide: Text.ElideRight
            color: Theme.textPrimary
            font: combo.font
        }
        popup.width: Math.max(combo.width, 320)
    }
    component CellButton: StyledButton {
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: Math.max(28, implicitContentHeight + 4)
        leftPadding: 8
        rightPadding: 8
        topPadding: 2
        bottomPadding: 2
        font.pixelSize: 11
    }
    component HeaderText: StyledText {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        font.pixelSize: 11
        color: Theme.textMuted
    }

    RowLayout {
        objectName: "NightsHeader"
        Layout.fillWidth: true
        Layout.bottomMargin: 2
        spacing: 6
        StyledText {
            Layout.preferredWidth: 150
            text: "Night"
            font.pixelSize: 11
            color: Theme.textMuted
        }
        HeaderText { text: "Flat" }
        HeaderText { text: "Dark" }
        HeaderText { text: "Dark flat" }
        HeaderText { text: "Bias" }
        // As wide as the buttons of the rows below.
        Item { Layout.preferredWidth: table.buttonsWidth }
    }

    property real buttonsWidth: 0

    ColumnLayout {
        objectName: "Rows"
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: table.nights
            delegate: RowLayout {
                id: night
                required property NightMastersRow modelData
                objectName: "NightRow"
                Layout.fillWidth: true
                spacing: 6
                Item {
                    objectName: "NightCell"
                    Layout.preferredWidth: 150
                    Layout.alignment: Qt.AlignVCenter
                    implicitHeight: cell.implicitHeight
                    enabled: night.modelData.HasWarning
                    ToolTip.text: night.modelData.Warning
                    ToolTip.visible: night.modelData.HasWarning && cellHover.hovered
                    HoverHandler { id: cellHover }
                    ColumnLayout {
                        id: cell
                        width: parent.width
                        spacing: 0
                        RowLayout {
                            spacing: 6
                            StyledText {
                                objectName: "NightDone"
                                text: "✓"
                                visible: night.modelData.IsDone
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                color: Theme.good
                                HoverHandler { id: doneHover }
                                ToolTip.text: "This night's masters were set with Find or Same"
                                ToolTip.visible: doneHover.hovered
                            }
                            StyledText {
                                text: night.modelData.Label
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            StyledText {
                                Layout.alignment: Qt.AlignBottom
                                text: night.modelData.Detail
                                font.pixelSize: 11
                                color: Theme.textMuted
                            }
                        }
                        StyledText {
                            objectName: "NightWarning"
                            Layout.fillWidth: true
                            text: night.modelData.WarningShort
                            visible: night.modelData.HasWarning
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            color: Theme.warn
                        }
                        StyledText {
                            objectName: "NightNote"
                            Layout.fillWidth: true
                            text: night.modelData.Note
                            visible: night.modelData.HasNote
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            color: night.modelData.IsDone ? Theme.good : Theme.textMuted
                            HoverHandler { id: noteHover }
                            ToolTip.text: night.modelData.Note
                            ToolTip.visible: noteHover.hovered && night.modelData.HasNote
                        }
                    }
                }
                NightBox {
                    objectName: "NightFlat"
                    entries: night.modelData.Flats
                    selected: night.modelData.Flat
                    onPicked: option => night.modelData.Flat = option
                }
                NightBox {
                    objectName: "NightDark"
                    entries: night.modelData.Darks
                    selected: night.modelData.Dark
                    onPicked: option => night.modelData.Dark = option
                }
                NightBox {
                    objectName: "NightDarkFlat"
                    entries: night.modelData.DarkFlats
                    selected: night.modelData.DarkFlat
                    onPicked: option => night.modelData.DarkFlat = option
                }
                NightBox {
                    objectName: "NightBias"
                    entries: night.modelData.Biases
                    selected: night.modelData.Bias
                    onPicked: option => night.modelData.Bias = option
                }
                RowLayout {
                    id: buttons
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 4
                    onImplicitWidthChanged: table.buttonsWidth = Math.max(table.buttonsWidth, buttons.implicitWidth)
                    CellButton {
                        objectName: "FindNight"
                        text: "Find…"
                        enabled: !night.modelData.IsFinding
                        ToolTip.text: "Choose the folder of the masters this night was taken with (a set of flats, darks and biases): the night takes the ones there that suit it, its filter's flat nearest the night. The other nights stay as they are."
                        ToolTip.visible: hovered
                        onClicked: table.findAsked(night.modelData)
                    }
                    CellButton {
                        objectName: "CopyPrevious"
                        text: "↑ Same"
                        enabled: night.modelData.CanCopyPrevious
                        ToolTip.text: "The masters of the night above: the same dark, dark flat and bias, and the flat of this night's filter from the same set (folder) as the night above's flat."
                        ToolTip.visible: hovered
                        onClicked: night.modelData.copyPrevious()
                    }
                }
            }
        }
    }
}
