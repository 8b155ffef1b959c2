pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The main window's view: the left icon rail down the whole left edge; beside it the top bar,
// the workspace, the notice strip and the status bar; and over everything the overlays (guide,
// about card, crash report), later ones drawn above earlier ones.
Item {
    id: view

    required property MainViewModel vm
    // The same object seen as the shell's view model: about, crash report, version.
    readonly property ShellViewModel shell: view.vm as ShellViewModel
    // The guide and the account box follow the view model's flags both ways: the window's keys
    // set these, the view model's commands (the welcome card's links among them) set the flags.
    property bool guideVisible
    Binding on guideVisible {
        value: view.vm.Panels.GuideVisible
    }
    onGuideVisibleChanged: view.vm.Panels.GuideVisible = view.guideVisible
    // Set by the keys to close the crash notice.
    property bool crashDismissed: false
    onCrashDismissedChanged: {
        if (view.crashDismissed) {
            view.vm.Panels.CloseCrashCommand.execute();
            view.crashDismissed = false;
        }
    }
    // The same view model untyped, for the dialog members its type information may not list yet.
    readonly property var dialogs: view.vm
    // The account box shows while this is set (the status bar's account button sets it).
    property bool accountVisible
    Binding on accountVisible {
        value: view.vm.Panels.AccountVisible
    }
    onAccountVisibleChanged: view.vm.Panels.AccountVisible = view.accountVisible
    readonly property bool crashVisible: view.vm.Panels.CrashVisible

    objectName: "MainView"
    focus: true

    // The other windows (settings, plan, combiner, stitcher, workflows, editor, projects): one
    // of each where one is enough, brought forward when asked for again.
    OtherWindows {
        id: windows
        objectName: "OtherWindows"
        viewModel: view.vm
        owner: view.Window.window
        Component.onCompleted: windows.attachLibrary(workspacePane.library)
    }
    function openSettings() {
        windows.openSettings();
    }
    // The program menu's and the Create menu's road to the one Mosaic Stitcher.
    function openMosaic(files: list<string>, recipe: bool) {
        windows.openMosaic(files, recipe);
    }
    // The start page's "All projects…".
    function openProjects() {
        windows.openProjects();
    }
    // The system's pickers and what is done with their answers.
    MainPickers {
        id: pickers
        objectName: "MainPickers"
        viewModel: view.vm
        window: view.Window.window
        onFocusFolderList: folderPicker.focusList()
        onMasterChosen: (kind, path) => view.vm.StackDialog.AddMaster(kind, path)
    }
    // The viewer's Save menu and the report's share card.
    PictureSaver {
        id: saver
        objectName: "PictureSaver"
        viewModel: view.vm
        window: view.Window.window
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
        pickers.browse();
    }
    function openFile() {
        pickers.openFile();
    }
    function createEdit() {
        pickers.openInEditor();
    }
    // "Add multiple folders": the picker shows, listing its saved root; without a usable root the
    // root chooser opens over it.
    function addMultiple() {
        pickers.addMultiple();
    }
    // Every key of the window passes the keyboard map before the focused control: the cards'
    // keys topmost first (no main-window shortcut acts behind a card), then the main shortcuts.
    MainKeys {
        id: keys
        objectName: "MainKeys"
        viewModel: view.vm
        window: view.Window.window
        guideVisible: view.guideVisible
        crashVisible: view.crashVisible
        accountVisible: view.accountVisible
        welcomeFeature: welcomeOverlay.item ? (welcomeOverlay.item as WelcomeOverlay).hasFeature : false
        sheetColumns: controller.sheetColumns
        onSettingsRequested: view.openSettings()
        onGuideRequested: open => view.guideVisible = open
        onCrashClosed: view.crashDismissed = true
        onAccountClosed: view.accountVisible = false
        onBrowseRequested: view.browse()
        onOpenFileRequested: view.openFile()
        onFolderPickerKey: what => {
            if (what === "focus-list") {
                folderPicker.focusList();
            } else if (what === "toggle") {
                folderPicker.picker.ToggleChecked(folderPicker.selectedChoices());
            } else {
                // Quick buttons take Space, not Enter: the picker's Enter presses the focused one.
                const focused = view.Window.activeFocusItem as AbstractButton;
                if (focused)
                    focused.clicked();
            }
        }
    }

    // A press beside the text box being typed in gives the focus back to the view, so that the
    // window's keys act again.
    FocusHome {
        objectName: "FocusHome"
        window: view.Window.window
        home: view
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
            onGuideClicked: view.vm.Panels.OpenGuideCommand.execute()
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
                onOpenFileClicked: view.openFile()
                onCreateEditClicked: view.createEdit()
                onCreateColourClicked: windows.openCombine([])
                onAddMultipleClicked: view.addMultiple()
                onInspectorToggleClicked: workspacePane.inspectorFacts.ToggleInspectorCommand.execute()
            }
            Workspace {
                id: workspacePane
                Layout.fillWidth: true
                Layout.fillHeight: true
                vm: view.vm
                controller: controller
                otherWindows: windows
                panelHost: panelLayer
                onBrowseClicked: view.browse()
                onCreateEditClicked: view.createEdit()
                onCreateColourClicked: windows.openCombine([])
                onCombineStacksClicked: files => windows.openCombine(files)
                onSavePictureClicked: page => saver.savePicture(page)
                onCopyPictureClicked: page => saver.copyPicture(page)
                onSaveStackClicked: saver.saveStack()
                onEditClicked: windows.editShown()
                onMosaicClicked: windows.openMosaic([], false)
                onWorkflowsClicked: windows.openWorkflowsWithoutJoin("", [])
            }
            NoticeStrip {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                gapBrief: view.vm.Notices.HasCheckGaps ? view.vm.Notices.CheckGapBrief : ""
                gapNotice: view.vm.Notices.CheckGapNotice
                rigBrief: view.vm.Notices.HasMixedRigs ? view.vm.Notices.MixedRigBrief : ""
                rigNotice: view.vm.Notices.MixedRigNotice
                copiesBrief: view.vm.Notices.HasCopies ? view.vm.Notices.CopiesBrief : ""
                copiesNotice: view.vm.Notices.CopiesNotice
                notices: view.vm.Notices
                vm: view.vm
            }
            StatusBar {
                Layout.fillWidth: true
                vm: view.vm
                onAccountClicked: view.vm.Panels.OpenAccountCommand.execute()
            }
        }
    }

    // The viewer's four floating panels: over the rail, the top bar and the workspace, under every
    // modal card. Only the panels take the pointer; the layer itself lets it through.
    Item {
        id: panelLayer
        objectName: "PanelLayer"
        anchors.fill: parent
    }

    // The modal cards, in drawing order: each draws above those before it. Most are made the
    // first time they show and kept from then on (the window opens faster); the two that take
    // the focus as they appear are made at once.
    LazyHost {
        id: screeningOverlay
        anchors.fill: parent
        shown: view.vm.Rules.IsScreeningVisible
        component: Component {
            ScreeningOverlay {
                anchors.fill: parent
                vm: view.vm.Rules
                ai: view.vm.AiScore
            }
        }
    }
    SaveProfileDialog {
        id: saveProfileDialog
        anchors.fill: parent
        vm: view.vm.Rules
    }
    LazyHost {
        id: moveDialog
        anchors.fill: parent
        shown: view.vm.Moves.IsMoveVisible
        component: Component {
            MoveDialog {
                anchors.fill: parent
                moves: view.vm.Moves
            }
        }
    }
    LazyHost {
        id: confirmDialog
        anchors.fill: parent
        shown: view.vm.Confirmation.IsConfirmVisible
        component: Component {
            ConfirmDialog {
                anchors.fill: parent
                vm: view.vm.Confirmation
            }
        }
    }
    FolderPickerOverlay {
        id: folderPicker
        anchors.fill: parent
        picker: view.vm.FolderPicker
        onChooseRootClicked: pickers.chooseMultiRoot()
    }
    LazyHost {
        id: welcomeOverlay
        anchors.fill: parent
        shown: view.vm.Panels.WelcomeVisible
        component: Component {
            WelcomeOverlay {
                anchors.fill: parent
                vm: view.vm.Panels
                shell: view.shell
            }
        }
    }
    LazyHost {
        id: accountBox
        anchors.fill: parent
        shown: view.accountVisible
        component: Component {
            AccountBox {
                anchors.fill: parent
                account: view.vm.Publish
                shown: view.accountVisible
                onCloseClicked: view.vm.Panels.CloseAccountCommand.execute()
            }
        }
    }
    LazyHost {
        anchors.fill: parent
        shown: view.guideVisible
        component: Component {
            GuideOverlay {
                anchors.fill: parent
                visible: view.guideVisible
                onCloseClicked: view.vm.Panels.CloseGuideCommand.execute()
                onAboutClicked: view.shell.OpenAboutCommand.execute()
            }
        }
    }
    LazyHost {
        anchors.fill: parent
        shown: view.shell.AboutVisible
        component: Component {
            AboutCard {
                anchors.fill: parent
                visible: view.shell.AboutVisible
                version: view.shell.Version
                onCloseClicked: controller.aboutBackdropPressed()
            }
        }
    }
    // The stack dialog: opened by the stack buttons and menus; it stays up while a stack runs
    // without the build-up.
    LazyHost {
        anchors.fill: parent
        shown: view.vm.StackDialog !== null && view.vm.StackDialog.StackVisible
        component: Component {
            StackDialog {
                anchors.fill: parent
                vm: view.vm
                onFindMastersAsked: pickers.findMasters()
                onAddMasterAsked: kind => pickers.addMaster(kind)
                onChooseTemporaryFolderAsked: pickers.chooseTemporaryFolder()
                onFindNightAsked: row => pickers.findNightMasters(row)
            }
        }
    }
    LazyHost {
        anchors.fill: parent
        shown: view.crashVisible
        component: Component {
            CrashOverlay {
                anchors.fill: parent
                visible: view.crashVisible
                reportPath: view.vm.Panels.CrashReportPath
                title: view.vm.Panels.CrashTitle
                message: view.vm.Panels.CrashMessage
                copyText: controller.copyReportText
                onCloseClicked: view.vm.Panels.CloseCrashCommand.execute()
                onOpenFolderClicked: view.vm.Panels.OpenCrashFolderCommand.execute()
                onCopyClicked: controller.copyCrashReport()
            }
        }
    }
}
