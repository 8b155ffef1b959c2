pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// Every styled control in every state, for checking the theme by eye: run with --gallery (and
// --night for the night palette), or open it from the application menu of a debug build.
Item {
    id: gallery

    readonly property var buttonKinds: [
        {classes: [], text: "Button", icon: ""},
        {classes: ["accent"], text: "Stack", icon: "IconStack"},
        {classes: ["danger"], text: "Delete", icon: ""},
        {classes: ["stop"], text: "Stop", icon: "FillIconStop"},
        {classes: ["nextstep"], text: "Next step", icon: ""},
        {classes: ["link"], text: "Show in folder", icon: ""},
        {classes: ["link", "good"], text: "12 good", icon: ""},
        {classes: ["link", "warn"], text: "3 borderline", icon: ""},
        {classes: ["link", "bad"], text: "2 rejected", icon: ""},
        {classes: ["colhead"], text: "FWHM", icon: ""},
        {classes: ["rowmove"], text: "Keep", icon: ""},
        {classes: ["rowmove", "warn"], text: "Reject", icon: ""},
        {classes: ["rowlink"], text: "frame_0042.fits", icon: ""},
        {classes: ["tool"], text: "", icon: "IconSettings"},
        {classes: ["icon"], text: "", icon: "IconHelp"},
        {classes: ["fold"], text: "", icon: "IconFoldLeft"},
        {classes: ["menuitem"], text: "Menu entry", icon: ""},
        {classes: ["recent"], text: "/data/2026-12-16", icon: "IconRecent"},
        {classes: ["side"], text: "Frames", icon: "IconGrid"}
    ]
    readonly property var toggleKinds: [
        {classes: [], text: "Toggle", icon: ""},
        {classes: ["blink"], text: "Blink", icon: ""},
        {classes: ["tab"], text: "Tab", icon: ""},
        {classes: ["seg"], text: "Seg", icon: ""},
        {classes: ["seg", "view"], text: "", icon: "IconSingle"},
        {classes: ["side"], text: "Report", icon: "IconReport"}
    ]
    readonly property var buttonStates: [
        {name: "normal", forced: [], enabled: true, checked: false},
        {name: "pointer over", forced: ["pointerover"], enabled: true, checked: false},
        {name: "disabled", forced: [], enabled: false, checked: false}
    ]
    readonly property var toggleStates: [
        {name: "off", forced: [], enabled: true, checked: false},
        {name: "pointer over", forced: ["pointerover"], enabled: true, checked: false},
        {name: "checked", forced: [], enabled: true, checked: true},
        {name: "checked, over", forced: ["pointerover"], enabled: true, checked: true},
        {name: "disabled", forced: [], enabled: false, checked: false},
        {name: "disabled, checked", forced: [], enabled: false, checked: true}
    ]
    readonly property var textClasses: [[], ["muted"], ["warn"], ["h1"], ["section"], ["label"], ["metric"], ["working"]]

    objectName: "gallery"
    implicitWidth: page.implicitWidth + 40
    implicitHeight: page.implicitHeight + 40

    Rectangle {
        anchors.fill: parent
        color: Theme.appBg
    }

    ColumnLayout {
        id: page
        x: 20
        y: 20
        spacing: 14

        StyledText {
            classes: ["h1"]
            text: "Control gallery: " + (Theme.night ? "night vision" : "day")
        }

        // Text classes, and text that takes its look from the control around it.
        StyledBorder {
            classes: ["card"]
            padding: 14
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 6
                StyledText {
                    classes: ["section"]
                    text: "Text"
                }
                RowLayout {
                    spacing: 18
                    Repeater {
                        model: gallery.textClasses
                        delegate: StyledText {
                            required property var modelData
                            classes: modelData
                            text: (modelData.length ? modelData.join(" ") : "plain") + " 0123.45"
                        }
                    }
                }
            }
        }

        // Push buttons: every class in every state.
        StyledBorder {
            classes: ["card"]
            padding: 14
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 6
                StateHeader {
                    title: "Buttons"
                    names: gallery.buttonStates
                    firstWidth: 110
                    cellWidth: 170
                }
                Repeater {
                    model: gallery.buttonKinds
                    delegate: ButtonRow {}
                }
            }
        }

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            // Toggle buttons: every class in every state.
            StyledBorder {
                classes: ["card"]
                padding: 14
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    spacing: 6
                    StateHeader {
                        title: "Toggle buttons"
                        names: gallery.toggleStates
                        firstWidth: 70
                        cellWidth: 110
                    }
                    Repeater {
                        model: gallery.toggleKinds
                        delegate: ToggleRow {}
                    }
                }
            }

            StyledButton {
                classes: ["feature"]
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignTop
                text: "Feature: screen a night"
                iconKey: "IconScreening"
            }
            StyledButton {
                classes: ["feature"]
                forcedStates: ["pointerover"]
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignTop
                text: "Feature, pointer over"
                iconKey: "IconMosaic"
            }
        }

        // Containers.
        StyledBorder {
            classes: ["card"]
            padding: 14
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 10
                StyledText {
                    classes: ["section"]
                    text: "Containers"
                }
                RowLayout {
                    spacing: 14
                    StyledBorder {
                        classes: ["chip"]
                        StyledText { text: "Ha 3 nm" }
                    }
                    StyledBorder {
                        classes: ["chip", "quiet"]
                        StyledText { text: "quiet chip" }
                    }
                    Repeater {
                        model: [
                            {classes: ["tile"], forced: [], text: "tile"},
                            {classes: ["tile"], forced: ["pointerover"], text: "tile, pointer over"},
                            {classes: ["tile", "selected"], forced: [], text: "tile, selected"}
                        ]
                        delegate: StyledBorder {
                            id: tile
                            required property var modelData
                            classes: tile.modelData.classes
                            forcedStates: tile.modelData.forced
                            Layout.preferredWidth: 150
                            Layout.preferredHeight: 70
                            StyledText {
                                text: tile.modelData.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                    StyledBorder {
                        classes: ["segment"]
                        RowLayout {
                            spacing: 0
                            StyledToggleButton {
                                classes: ["seg"]
                                text: "Frames"
                                checked: true
                            }
                            StyledToggleButton {
                                classes: ["seg"]
                                text: "Nights"
                            }
                            StyledToggleButton {
                                classes: ["seg"]
                                forcedStates: ["pointerover"]
                                text: "Targets"
                            }
                        }
                    }
                    Repeater {
                        model: [["viewglow"], ["viewglow", "pulse"]]
                        delegate: Item {
                            id: glowHost
                            required property var modelData
                            implicitWidth: views.implicitWidth
                            implicitHeight: views.implicitHeight
                            StyledBorder {
                                id: views
                                classes: ["segment", "views"]
                                RowLayout {
                                    spacing: 0
                                    StyledToggleButton {
                                        classes: ["seg", "view"]
                                        iconKey: "IconSingle"
                                        checked: true
                                    }
                                    StyledToggleButton {
                                        classes: ["seg", "view"]
                                        iconKey: "IconGrid"
                                    }
                                    StyledToggleButton {
                                        classes: ["seg", "view"]
                                        iconKey: "IconTable"
                                    }
                                }
                            }
                            StyledBorder {
                                anchors.fill: views
                                classes: glowHost.modelData
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            // Text inputs, check boxes and an expandable section.
            StyledBorder {
                classes: ["card"]
                padding: 14
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    spacing: 8
                    StyledText {
                        classes: ["section"]
                        text: "Inputs"
                    }
                    StyledTextBox {
                        placeholderText: "Target name"
                    }
                    StyledTextBox {
                        text: "M 31 Andromeda"
                    }
                    StyledTextBox {
                        text: "disabled"
                        enabled: false
                    }
                    StyledCheckBox {
                        text: "Include subfolders"
                    }
                    StyledCheckBox {
                        text: "Pointer over"
                        forcedStates: ["pointerover"]
                    }
                    StyledCheckBox {
                        text: "Measure stars"
                        checked: true
                    }
                    StyledCheckBox {
                        text: "disabled"
                        enabled: false
                    }
                    StyledExpander {
                        title: "Expander, folded"
                        Layout.fillWidth: true
                        StyledText { text: "hidden" }
                    }
                    StyledExpander {
                        title: "Expander, open"
                        expanded: true
                        Layout.fillWidth: true
                        StyledText {
                            classes: ["muted"]
                            text: "Content of the section"
                        }
                    }
                }
            }

            // A list with a selected entry and one under the pointer.
            StyledBorder {
                classes: ["card"]
                padding: 14
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    spacing: 8
                    StyledText {
                        classes: ["section"]
                        text: "List"
                    }
                    StyledList {
                        id: list
                        Layout.preferredWidth: 200
                        Layout.preferredHeight: list.contentHeight
                        currentIndex: 1
                        model: ["M 31", "NGC 7000", "IC 1805", "M 42", "Sh2-129"]
                        delegate: StyledListItem {
                            required property string modelData
                            required property int index
                            width: ListView.view.width
                            text: modelData
                            highlighted: ListView.isCurrentItem
                            forcedStates: index === 3 ? ["pointerover"] : []
                        }
                    }
                }
            }

            // The data grid: header (sortable titles, one under the pointer) and cells.
            StyledBorder {
                classes: ["card"]
                padding: 14
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    spacing: 8
                    StyledText {
                        classes: ["section"]
                        text: "Data grid"
                    }
                    StyledDataGrid {
                        sortColumn: 2
                        hoveredHeader: 3
                        columns: [
                            {title: "File", role: "file", width: 150, sortable: true},
                            {title: "Filter", role: "filter", width: 60},
                            {title: "FWHM", role: "fwhm", width: 70, numeric: true, sortable: true},
                            {title: "Stars", role: "stars", width: 70, numeric: true, sortable: true},
                            {title: "SNR", role: "snr", width: 70, numeric: true}
                        ]
                        model: ListModel {
                            ListElement { file: "light_0001.fits"; filter: "Ha"; fwhm: "2.41"; stars: 1184; snr: "41.7" }
                            ListElement { file: "light_0002.fits"; filter: "Ha"; fwhm: "2.38"; stars: 1211; snr: "42.3" }
                            ListElement { file: "light_0003.fits"; filter: "OIII"; fwhm: "3.10"; stars: 874; snr: "18.0" }
                            ListElement { file: "light_0004.fits"; filter: "OIII"; fwhm: "11.90"; stars: 97; snr: "6.5" }
                        }
                    }
                }
            }

            // Menu entries in every state on a flyout panel, and a real menu.
            StyledBorder {
                classes: ["card"]
                padding: 14
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    spacing: 8
                    StyledText {
                        classes: ["section"]
                        text: "Menu"
                    }
                    Rectangle {
                        implicitWidth: entries.implicitWidth + 8
                        implicitHeight: entries.implicitHeight + 8
                        color: Theme.panelBg
                        border.color: Theme.panelBorder
                        radius: 8
                        Column {
                            id: entries
                            x: 4
                            y: 4
                            StyledMenuItem { text: "Open folder…" }
                            StyledMenuItem {
                                text: "Pointer over"
                                forcedStates: ["pointerover"]
                            }
                            StyledMenuItem {
                                text: "Night Vision (red)"
                                checkable: true
                                checked: true
                            }
                            StyledMenuItem {
                                text: "Disabled"
                                enabled: false
                            }
                        }
                    }
                    StyledButton {
                        id: menuButton
                        text: "Open the menu"
                        onClicked: menu.popup(menuButton, 0, menuButton.height)
                    }
                    StyledMenu {
                        id: menu
                        classes: ["scaled"]
                        StyledMenuItem { text: "About Orvella" }
                        StyledMenuItem {
                            text: "Night Vision (red)"
                            checkable: true
                        }
                    }
                }
            }
        }

        // Every icon of the set in tool buttons; the second row under the pointer.
        StyledBorder {
            classes: ["card"]
            padding: 14
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 6
                StyledText {
                    classes: ["section"]
                    text: "Icons"
                }
                Repeater {
                    model: [[], ["pointerover"]]
                    delegate: Flow {
                        id: iconRow
                        required property var modelData
                        spacing: 2
                        Layout.fillWidth: true
                        Repeater {
                            model: Theme.iconKeys
                            delegate: StyledButton {
                                required property string modelData
                                classes: ["tool"]
                                forcedStates: iconRow.modelData
                                iconKey: modelData
                            }
                        }
                    }
                }
            }
        }
    }

    // A section title, then one column title per state.
    component StateHeader: ColumnLayout {
        id: header
        property string title
        property var names: []
        property real firstWidth
        property real cellWidth
        spacing: 6
        StyledText {
            classes: ["section"]
            text: header.title
        }
        RowLayout {
            spacing: 14
            Item {
                Layout.preferredWidth: header.firstWidth
            }
            Repeater {
                model: header.names
                delegate: StyledText {
                    required property var modelData
                    classes: ["label"]
                    text: modelData.name.toUpperCase()
                    Layout.preferredWidth: header.cellWidth
                }
            }
        }
    }

    component ButtonRow: RowLayout {
        id: buttonRow
        required property var modelData
        spacing: 14
        StyledText {
            classes: ["muted"]
            text: buttonRow.modelData.classes.length ? buttonRow.modelData.classes.join(".") : "(none)"
            Layout.preferredWidth: 110
        }
        Repeater {
            model: gallery.buttonStates
            delegate: Item {
                id: cell
                required property var modelData
                Layout.preferredWidth: 170
                implicitHeight: sample.implicitHeight
                StyledButton {
                    id: sample
                    anchors.left: parent.left
                    width: sample.look.horizontalAlignment === "Stretch" ? parent.width : sample.implicitWidth
                    classes: buttonRow.modelData.classes
                    text: buttonRow.modelData.text
                    iconKey: buttonRow.modelData.icon
                    labelClasses: buttonRow.modelData.classes.indexOf("side") >= 0 ? ["sidelabel"] : []
                    forcedStates: cell.modelData.forced
                    enabled: cell.modelData.enabled
                }
            }
        }
    }

    component ToggleRow: RowLayout {
        id: toggleRow
        required property var modelData
        spacing: 14
        StyledText {
            classes: ["muted"]
            text: toggleRow.modelData.classes.length ? toggleRow.modelData.classes.join(".") : "(none)"
            Layout.preferredWidth: 70
        }
        Repeater {
            model: gallery.toggleStates
            delegate: Item {
                id: cell
                required property var modelData
                Layout.preferredWidth: 110
                implicitHeight: sample.implicitHeight
                StyledToggleButton {
                    id: sample
                    classes: toggleRow.modelData.classes
                    text: toggleRow.modelData.text
                    iconKey: toggleRow.modelData.icon
                    labelClasses: toggleRow.modelData.classes.indexOf("side") >= 0 ? ["sidelabel"] : []
                    forcedStates: cell.modelData.forced
                    enabled: cell.modelData.enabled
                    checked: cell.modelData.checked
                }
            }
        }
    }
}
