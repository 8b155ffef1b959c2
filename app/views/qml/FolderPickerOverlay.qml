pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// Adding many session folders at once: every folder with frames under a chosen root, narrowed by
// a filter, ticked by pointer or keyboard, and handed back to the view model. A press on the
// backdrop does nothing; Escape cancels, Enter adds (a focused button takes Enter itself).
ModalOverlay {
    id: overlay

    required property FolderPickerViewModel picker
    // The same picker untyped: its folder list is a plain list of objects.
    readonly property var listing: overlay.picker
    readonly property bool shown: overlay.picker.IsVisible
    // The list's selected rows (indices into Folders), in the order they were selected.
    property var selection: []

    objectName: "FolderPickerOverlay"
    visible: overlay.shown
    cardWidth: 640
    cardHeight: 560

    // "Choose root…": the main view asks for the folder that holds the sessions, lists it and then
    // hands the keyboard to the list.
    signal chooseRootClicked()

    // Into the list at its selected row (the first when none is), kept in view; an empty list
    // leaves nothing to pick, so the filter takes the keys.
    function focusList() {
        if (list.count === 0) {
            filter.forceActiveFocus();
            return;
        }
        if (overlay.selection.length === 0)
            overlay.select(0, false);
        list.positionViewAtIndex(list.currentIndex, ListView.Contain);
        list.forceActiveFocus();
    }
    function focusFilter() {
        filter.forceActiveFocus();
    }
    // Shift extends the selection from the row it started at; otherwise the row alone is selected.
    property int anchorRow: -1
    function select(index, extend) {
        if (index < 0 || index >= list.count)
            return;
        if (extend && overlay.anchorRow >= 0) {
            const from = Math.min(overlay.anchorRow, index), to = Math.max(overlay.anchorRow, index);
            const next = [];
            for (let i = from; i <= to; ++i)
                next.push(i);
            overlay.selection = next;
        } else {
            overlay.anchorRow = index;
            overlay.selection = [index];
        }
        list.currentIndex = index;
    }
    function selectedChoices() {
        const folders = overlay.folders;
        return overlay.selection.filter(i => i >= 0 && i < folders.length).map(i => folders[i]);
    }
    function inside(item, ancestor) {
        for (let at = item; at; at = at.parent)
            if (at === ancestor)
                return true;
        return false;
    }
    // The picker's own keys; returns whether the key was used.
    function handleKey(event) {
        const focused = overlay.Window.activeFocusItem;
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            // A focused button takes Enter as a press.
            if (focused && typeof focused.clicked === "function" && "checkable" in focused) {
                focused.clicked();
                return true;
            }
            if (overlay.picker.HasSelection) {
                overlay.picker.AcceptCommand.execute(undefined);
                return true;
            }
            return false;
        }
        if (event.key === Qt.Key_Escape) {
            overlay.picker.CancelCommand.execute(undefined);
            return true;
        }
        if (event.key === Qt.Key_Space && overlay.inside(focused, list) && !(focused instanceof CheckBox)) {
            overlay.picker.ToggleChecked(overlay.selectedChoices());
            return true;
        }
        if (event.key === Qt.Key_Down && overlay.inside(focused, filter)) {
            overlay.focusList();
            return true;
        }
        return false;
    }

    onShownChanged: {
        overlay.selection = [];
        if (overlay.shown)
            focusLater.restart();
    }
    // A new list (filter or listing) starts with nothing selected.
    readonly property var folders: overlay.listing.Folders
    onFoldersChanged: {
        overlay.selection = [];
        overlay.anchorRow = -1;
    }

    Timer {
        id: focusLater
        interval: 0
        onTriggered: overlay.folders.length > 0 ? overlay.focusList() : overlay.focusFilter()
    }
    ColumnLayout {
        id: body
        x: 20
        y: 20
        width: overlay.card.width - 40
        height: overlay.card.height - 40
        spacing: 12
        Keys.onPressed: event => event.accepted = overlay.handleKey(event)

        StyledText {
            text: "Add multiple folders"
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            StyledText {
                Layout.alignment: Qt.AlignVCenter
                Layout.rightMargin: 10
                classes: ["label"]
                text: "ROOT"
            }
            PathLabel {
                objectName: "FolderPickerRoot"
                Layout.alignment: Qt.AlignVCenter
                path: overlay.picker.RootPath
                HoverHandler { id: rootHover }
                ToolTip.text: overlay.picker.RootPath
                ToolTip.visible: rootHover.hovered && overlay.picker.RootPath.length > 0
                ToolTip.delay: 500
            }
            StyledButton {
                objectName: "ChooseRootButton"
                Layout.leftMargin: 8
                text: "Choose root\u2026"
                onClicked: overlay.chooseRootClicked()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            StyledTextBox {
                id: filter
                objectName: "FolderPickerFilter"
                Layout.fillWidth: true
                Layout.minimumHeight: 30
                placeholderText: "Filter, e.g. M31  or  2026-09"
                text: overlay.picker.Filter
                onTextEdited: overlay.picker.Filter = filter.text
            }
            CommandButton {
                objectName: "TickShownButton"
                Layout.leftMargin: 8
                text: "Tick shown"
                command: overlay.picker.SelectShownCommand
                parameter: "all"
            }
            CommandButton {
                objectName: "ClearShownButton"
                Layout.leftMargin: 6
                text: "Clear shown"
                command: overlay.picker.SelectShownCommand
                parameter: "none"
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "transparent"
            border.color: Theme.colour("C_1B212B")
            border.width: 1
            radius: 6
            ListView {
                id: list
                objectName: "FolderPickerList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                model: overlay.folders
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Keys.onUpPressed: event => overlay.select(Math.max(0, list.currentIndex - 1), (event.modifiers & Qt.ShiftModifier) !== 0)
                Keys.onDownPressed: event => overlay.select(Math.min(list.count - 1, list.currentIndex + 1), (event.modifiers & Qt.ShiftModifier) !== 0)
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool picked: overlay.selection.indexOf(row.index) >= 0
                    width: ListView.view.width
                    height: entry.implicitHeight + 6
                    color: row.picked ? Theme.colour("C_2A3340") : rowHover.hovered ? Theme.colour("C_1A212C") : "transparent"
                    HoverHandler { id: rowHover }
                    TapHandler {
                        onTapped: (point, button) => {
                            overlay.select(row.index, (point.modifiers & Qt.ShiftModifier) !== 0);
                            list.forceActiveFocus();
                        }
                    }
                    FolderEntry {
                        id: entry
                        x: 6
                        width: parent.width - 12
                        anchors.verticalCenter: parent.verticalCenter
                        modelData: row.modelData
                    }
                }
            }
            StyledText {
                objectName: "FolderPickerMessage"
                anchors.fill: parent
                anchors.margins: 20
                classes: ["muted"]
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: overlay.picker.Message
                visible: text.length > 0
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            ColumnLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                StyledText {
                    objectName: "FolderPickerSummary"
                    classes: ["muted"]
                    text: overlay.picker.SelectionSummary
                }
                StyledText {
                    classes: ["muted"]
                    font.pixelSize: 11
                    text: "\u2191/\u2193 move \u00B7 Shift extends \u00B7 Space ticks \u00B7 Enter adds \u00B7 Esc closes"
                }
            }
            Item {
                Layout.fillWidth: true
            }
            CommandButton {
                objectName: "FolderPickerCancel"
                text: "Cancel"
                command: overlay.picker.CancelCommand
            }
            CommandButton {
                objectName: "FolderPickerAccept"
                Layout.leftMargin: 8
                classes: ["accent"]
                text: "Add folders"
                command: overlay.picker.AcceptCommand
                enabled: overlay.picker.HasSelection
            }
        }
    }
}
