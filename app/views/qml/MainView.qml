pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Settings
import Orvella.ViewModels
import Orvella.Edit
import Orvella.Views

// The main window's view: the left icon rail down the whole left edge; beside it the top bar,
// the workspace, the notice strip and the status bar; and over everything the overlays (guide,
// about card, crash report), later ones drawn above earlier ones.
Item {
    id: view

    required property MainViewModel vm
    // The same object seen as the shell's view model: about, crash report, version.
    readonly property ShellViewModel shell: view.vm as ShellViewModel
    property bool guideVisible: false
    property bool crashDismissed: false
    // The same view model untyped, for the dialog members its type information may not list yet.
    readonly property var dialogs: view.vm
    // The account box shows while this is set (the status bar's account button sets it).
    property bool accountVisible: false
    readonly property bool crashVisible: view.shell.CrashReportPath !== "" && !view.crashDismissed

    objectName: "MainView"
    focus: true

    // The settings window: one at a time, raised when asked for again, forgotten once closed.
    property var settingsWindow: null
    function openSettings() {
        if (view.settingsWindow) {
            view.settingsWindow.showNormal();
            view.settingsWindow.raise();
            view.settingsWindow.requestActivate();
            return;
        }
        // Placing is left to the window manager, which centres a transient window on its owner:
        // moving it ourselves left it unpainted on a bare X server.
        const place = {vm: view.vm, transientParent: view.Window.window};
        const made = settingsComponent.createObject(view, place);
        made.closing.connect(() => {
            view.settingsWindow = null;
            Qt.callLater(() => made.destroy());
        });
        view.settingsWindow = made;
        made.show();
    }
    Component {
        id: settingsComponent
        SettingsWindow {}
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: view.openSettings()
    }

    // The choosers are made only when asked for: a chooser kept in the tree builds its folder list
    // in the background and its rows can take the keyboard focus from the window.
    function openChooser(component: Component) {
        const made = component.createObject(view);
        made.accepted.connect(() => Qt.callLater(() => made.destroy()));
        made.rejected.connect(() => Qt.callLater(() => made.destroy()));
        made.open();
    }
    function browse() {
        view.openChooser(folderDialogComponent);
    }
    function createEdit() {
        view.openChooser(editFileDialogComponent);
    }
    // "Add multiple folders": the picker shows, listing its saved root; without a usable root the
    // root chooser opens over it.
    function addMultiple() {
        if (!view.vm.OpenFolderPicker())
            folderPicker.chooseRoot();
    }
    // The modal cards' keys, topmost first. While one of them shows, no main-window shortcut acts:
    // every key the card's own controls leave is used up here.
    function modalKey(event) {
        const escape = event.key === Qt.Key_Escape;
        const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
        if (view.crashVisible || view.shell.AboutVisible)
            return false;
        if (confirmDialog.shown) {
            if (escape)
                view.dialogs.CancelConfirmCommand.execute();
        } else if (accountBox.shown) {
            if (escape)
                view.accountVisible = false;
        } else if (folderPicker.shown) {
            folderPicker.handleKey(event);
        } else if (moveDialog.shown) {
            if (escape)
                view.vm.Moves.CancelMove();
        } else if (saveProfileDialog.shown) {
            if (escape)
                view.dialogs.CancelSaveProfileCommand.execute();
            else if (enter)
                view.dialogs.ConfirmSaveProfileCommand.execute();
        } else if (screeningOverlay.shown) {
            if (escape)
                view.dialogs.CloseScreeningCommand.execute();
        } else if (welcomeOverlay.shown && escape) {
            // Escape closes an open feature first; other keys keep their meaning.
            if (welcomeOverlay.hasFeature)
                view.dialogs.CloseWelcomeFeatureCommand.execute();
            else
                view.dialogs.DismissWelcomeCommand.execute();
        } else {
            return false;
        }
        return true;
    }
    // Esc closes the topmost overlay first: crash report, about card, guide.
    Keys.onPressed: event => {
        if (view.modalKey(event)) {
            event.accepted = true;
            return;
        }
        if (event.key === Qt.Key_Escape) {
            if (view.crashVisible)
                view.crashDismissed = true;
            else if (view.shell.AboutVisible)
                view.shell.CloseAboutCommand.execute();
            else if (view.guideVisible)
                view.guideVisible = false;
            else if (view.vm.IsRunning)
                view.vm.CancelCommand.execute();
            else if (view.vm.StackDialog.IsStacking)
                view.vm.StackDialog.Cancel();
            else
                return;
            event.accepted = true;
        } else if (view.crashVisible || view.shell.AboutVisible) {
            event.accepted = view.shell.AboutVisible;
        } else if (event.key === Qt.Key_F1) {
            view.guideVisible = !view.guideVisible;
            event.accepted = true;
        } else if ((event.modifiers & Qt.ControlModifier) && event.key >= Qt.Key_1 && event.key <= Qt.Key_9) {
            const words = ["single", "grid", "table", "report", "summary", "mosaics", "annotate", "stacks", "projects"];
            view.vm.SetViewCommand.execute(words[event.key - Qt.Key_1]);
            event.accepted = true;
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.appBg
    }

    // What the bindings cannot do: picks, sorting, drops, threshold drags, splitters, copies.
    MainViewController {
        id: controller
        objectName: "MainViewController"
        viewModel: view.vm
    }
    Component.onCompleted: controller.watchWindow(view.Window.window)
    Window.onWindowChanged: controller.watchWindow(view.Window.window)
    // Files dropped anywhere on the window open as the toolbar's Open would.
    DropArea {
        anchors.fill: parent
        onEntered: drag => {
            drag.accepted = controller.acceptsDrop(drag.urls);
            if (drag.accepted)
                drag.action = Qt.CopyAction;
        }
        onDropped: drop => {
            controller.openDropped(drop.urls);
            drop.accept(Qt.CopyAction);
        }
    }

    Component {
        id: folderDialogComponent
        FolderDialog {
            id: folderDialog
            title: "Choose a night's folder"
            onAccepted: {
                view.vm.ChooseFolder(folderDialog.selectedFolder);
                if (!view.vm.IsBusy)
                    view.vm.AnalyseCommand.execute();
            }
        }
    }
    Component {
        id: editFileDialogComponent
        FileDialog {
            id: editFileDialog
            title: "Choose a picture to edit"
            nameFilters: ["Pictures and stacks (*.fits *.fit *.fts *.tif *.tiff *.xisf)", "All files (*)"]
            onAccepted: EditorLauncher.OpenFile(editFileDialog.selectedFile)
        }
    }

    // The stack dialog: opened from Create → Stack…, it stays up while the stack builds.
    StackDialog {
        vm: view.vm
    }

    // The rail beside a column of top bar, workspace, notice strip and status bar. (A grid with the
    // rail spanning every row hands the rail's height out to the other rows and leaves the
    // workspace short.)
    RowLayout {
        id: root
        objectName: "RootGrid"
        anchors.fill: parent
        spacing: 0

        LeftRail {
            Layout.fillHeight: true
            vm: view.vm
            onGuideClicked: view.guideVisible = true
            onSettingsClicked: view.openSettings()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            TopBar {
                Layout.fillWidth: true
                vm: view.vm
                onBrowseClicked: view.browse()
                onCreateEditClicked: view.createEdit()
                onAddMultipleClicked: view.addMultiple()
            }
            Workspace {
                Layout.fillWidth: true
                Layout.fillHeight: true
                vm: view.vm
                controller: controller
                onBrowseClicked: view.browse()
                onCreateEditClicked: view.createEdit()
            }
            NoticeStrip {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                gapBrief: view.vm.CheckGapBrief
                gapNotice: view.vm.CheckGapNotice
                rigBrief: view.vm.MixedRigBrief
                rigNotice: view.vm.MixedRigNotice
            }
            StatusBar {
                Layout.fillWidth: true
                vm: view.vm
                onAccountClicked: view.accountVisible = true
            }
        }
    }

    // The modal cards, in drawing order: each draws above those before it.
    ScreeningOverlay {
        id: screeningOverlay
        anchors.fill: parent
        vm: view.vm
    }
    SaveProfileDialog {
        id: saveProfileDialog
        anchors.fill: parent
        vm: view.vm
    }
    MoveDialog {
        id: moveDialog
        anchors.fill: parent
        moves: view.vm.Moves
    }
    ConfirmDialog {
        id: confirmDialog
        anchors.fill: parent
        vm: view.vm
    }
    FolderPickerOverlay {
        id: folderPicker
        anchors.fill: parent
        picker: view.vm.FolderPicker
    }
    WelcomeOverlay {
        id: welcomeOverlay
        anchors.fill: parent
        vm: view.vm
    }
    AccountBox {
        id: accountBox
        anchors.fill: parent
        account: view.vm.Publish
        shown: view.accountVisible
        onCloseClicked: view.accountVisible = false
    }
    GuideOverlay {
        anchors.fill: parent
        visible: view.guideVisible
        onCloseClicked: view.guideVisible = false
        onAboutClicked: view.shell.OpenAboutCommand.execute()
    }
    AboutCard {
        anchors.fill: parent
        visible: view.shell.AboutVisible
        version: view.shell.Version
        onCloseClicked: controller.aboutBackdropPressed()
    }
    CrashOverlay {
        anchors.fill: parent
        visible: view.crashVisible
        reportPath: view.shell.CrashReportPath
        copyText: controller.copyReportText
        onCloseClicked: view.crashDismissed = true
        onCopyClicked: controller.copyCrashReport()
    }
}
