pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// The screening page until the main view's own layout arrives: the folders to scan, the scan bar,
// the frame table with verdicts and reason tags, and the status line.
Rectangle {
    id: page

    required property MainViewModel vm

    objectName: "screeningPage"
    color: Theme.appBg

    FolderDialog {
        id: folderDialog
        title: "Choose a night's folder"
        onAccepted: page.vm.ChooseFolder(folderDialog.selectedFolder)
    }

    // A folder added to the list; the folders are then scanned without their subfolders.
    FolderDialog {
        id: addFolderDialog
        title: "Add a folder to the scan"
        onAccepted: page.vm.ApplyPickedFolderUrls([addFolderDialog.selectedFolder])
    }

    // The folders scanned lately, newest first, built afresh each time the menu opens.
    StyledMenu {
        id: recentMenu
        objectName: "recentMenu"
        width: 470

        StyledMenuItem {
            text: "No folders scanned yet"
            enabled: false
            visible: !page.vm.HasRecentFolders
            height: visible ? implicitHeight : 0
        }
        Instantiator {
            model: page.vm.RecentFolders
            // A refresh lets go of the old items before their entries go: an entry may be
            // without its item for a moment.
            delegate: StyledMenuItem {
                required property RecentFolderItem recentItem
                text: recentItem ? recentItem.Title + "  \u00B7  " + recentItem.Detail : ""
                ToolTip.visible: hovered
                ToolTip.text: recentItem ? recentItem.Location + "\n" + recentItem.Tip : ""
                onTriggered: page.vm.OpenRecent(recentItem)
            }
            onObjectAdded: (index, object) => recentMenu.insertItem(index + 1, object as StyledMenuItem)
            onObjectRemoved: (index, object) => recentMenu.removeItem(object as StyledMenuItem)
        }
        StyledMenu {
            id: forgetMenu
            title: "Forget"
            enabled: page.vm.HasRecentFolders

            Instantiator {
                model: page.vm.RecentFolders
                delegate: StyledMenuItem {
                    required property RecentFolderItem recentItem
                    text: recentItem ? recentItem.Title : ""
                    onTriggered: page.vm.ForgetRecent(recentItem)
                }
                onObjectAdded: (index, object) => forgetMenu.insertItem(index, object as StyledMenuItem)
                onObjectRemoved: (index, object) => forgetMenu.removeItem(object as StyledMenuItem)
            }
        }
    }

    AccountPopup {
        id: accountPopup
        account: page.vm.Publish
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            StyledTextBox {
                id: folderField
                objectName: "folderField"
                Layout.fillWidth: true
                placeholderText: "Folders to scan (separate several with ;)"
                text: page.vm.FolderPath
                onEditingFinished: page.vm.FolderPath = folderField.text
            }
            StyledButton {
                objectName: "browseButton"
                text: "Choose…"
                enabled: !page.vm.IsRunning
                onClicked: folderDialog.open()
            }
            StyledButton {
                objectName: "addFolderButton"
                text: "Add folder…"
                onClicked: addFolderDialog.open()
            }
            StyledButton {
                id: recentButton
                objectName: "recentButton"
                text: "Recent ▾"
                onClicked: {
                    page.vm.RefreshRecentFolders();
                    recentMenu.popup(recentButton, 0, recentButton.height);
                }
            }
            StyledCheckBox {
                objectName: "subfoldersBox"
                text: "Subfolders"
                checked: page.vm.ScanSubfolders
                onToggled: page.vm.ScanSubfolders = checked
            }
            StyledCheckBox {
                objectName: "metricsBox"
                text: "Metrics"
                checked: page.vm.CalculateMetrics
                onToggled: page.vm.CalculateMetrics = checked
            }
            StyledButton {
                objectName: "scanButton"
                classes: ["accent"]
                text: "Scan"
                enabled: !page.vm.IsBusy && page.vm.AnalyseCommand.canExecute && !page.vm.AnalyseCommand.running
                onClicked: {
                    page.vm.FolderPath = folderField.text;
                    page.vm.AnalyseCommand.execute();
                }
            }
            StyledButton {
                objectName: "cancelButton"
                text: "Cancel"
                enabled: page.vm.IsRunning && !page.vm.IsCancelling
                onClicked: page.vm.CancelCommand.execute()
            }
            StyledButton {
                objectName: "clearButton"
                text: "Clear"
                enabled: page.vm.ClearScanCommand.canExecute
                onClicked: page.vm.ClearScanCommand.execute()
            }
            StyledButton {
                objectName: "stackButton"
                text: "Stack…"
                enabled: page.vm.StackDialog.CanOpenStack
                onClicked: page.vm.StackDialog.Open(-1)
            }
            StyledButton {
                objectName: "accountButton"
                text: page.vm.Publish.IsSignedIn ? "Account" : "Sign in…"
                onClicked: accountPopup.open()
            }
        }

        // The scan bar.
        ColumnLayout {
            objectName: "scanBar"
            Layout.fillWidth: true
            visible: page.vm.IsBusy
            spacing: 4

            StyledText {
                objectName: "scanHeadline"
                text: page.vm.ScanHeadline
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 100
                value: page.vm.Progress
                indeterminate: !page.vm.ShowPercent
            }
            StyledText {
                classes: ["muted"]
                text: page.vm.ScanDetail
                visible: page.vm.ScanDetail !== ""
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            StyledText {
                objectName: "resultSummary"
                text: page.vm.ResultSummary
            }
            StyledText {
                classes: ["muted"]
                visible: page.vm.HasResults
                text: page.vm.GoodCount + " good · " + page.vm.BadCount + " rejected"
            }
            StyledText {
                classes: ["warn"]
                visible: page.vm.Notices.MixedRigBrief !== ""
                text: page.vm.Notices.MixedRigBrief
            }
            StyledText {
                classes: ["warn"]
                visible: page.vm.Notices.CheckGapBrief !== ""
                text: page.vm.Notices.CheckGapBrief
            }
        }

        StyledDataGrid {
            id: table
            objectName: "frameTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: page.vm.Rows
            // Each row's thumbnail and star profile, loaded as the row comes into view.
            leadingColumns: [
                {title: "", role: "Thumbnail", width: 78, picture: true},
                {title: "Profile", role: "Profile", width: 56, picture: true}
            ]
            rowHeight: 50
            sortColumn: page.vm.ViewerMode ? page.vm.ActiveSortIndex : page.vm.SortIndex
            sortDescending: page.vm.SortDescending
            columns: [
                {title: "Name", role: "ShortName", width: 260, sortable: true},
                {title: "Verdict", role: "VerdictText", width: 100, sortable: true},
                {title: "Trailing", role: "TrailPercent", width: 80, numeric: true, sortable: true},
                {title: "Angle", role: "TrailAngle", width: 70, numeric: true, sortable: true},
                {title: "FWHM", role: "FwhmCell", width: 80, numeric: true, sortable: true},
                {title: "Stars", role: "StarsCell", width: 70, numeric: true, sortable: true},
                {title: "Cloud glow", role: "CloudGlow", width: 90, numeric: true, sortable: true},
                {title: "Altitude", role: "Altitude", width: 80, numeric: true, sortable: true},
                {title: "Reasons", role: "ReasonsBrief", width: 420, sortable: true}
            ]
            onHeaderClicked: column => page.vm.SetSort(column, column === page.vm.SortIndex ? !page.vm.SortDescending : false)
        }

        StyledText {
            objectName: "statusLine"
            Layout.fillWidth: true
            elide: Text.ElideRight
            color: page.vm.StatusBrush
            text: page.vm.Status
        }
    }

    // The stack as it builds up, over the frame table.
    BuildUpPanel {
        anchors.fill: parent
        stacking: page.vm.Stacking
    }
    PlainStackDialog {
        stacking: page.vm.Stacking
    }
}
