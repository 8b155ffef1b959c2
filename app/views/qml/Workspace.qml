pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Annotate
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The working area under the top bar: the centre pages, one per view mode, each built once and
// only shown and hidden afterwards (so each keeps its scroll position), and the start page over
// them while there is nothing to show.
Item {
    id: workspace

    required property MainViewModel vm
    // The main view's controller: picks, header sorts, the sheet's columns.
    property MainViewController controller
    // The other windows the rail's menu opens.
    property OtherWindows otherWindows: null
    // The main view's layer the viewer's floating panels move in (none: this workspace).
    property Item panelHost: null
    // The start page covers the centre: no results, no scan, no stack on its own, not a library view.
    readonly property bool showEmptyPlaceholder: workspace.vm.ShowEmptyPlaceholder
    // The frames list shows in the single-frame view, not beside a stack opened on its own.
    readonly property bool showFramesPane: workspace.vm.ShowFramesPane

    // The library pages share one model of their lists, which reloads a page as it is shown. It
    // and the rail's lists take the window's model as a plain object: they read only its features
    // (vm.Stacking, vm.Rail) and its status line.
    readonly property LibraryViewModel library: LibraryViewModel {
        viewModel: workspace.vm as QtObject
    }

    // The rail's stored stacks and saved projects.
    readonly property RailLists railLists: RailLists {
        viewModel: workspace.vm as QtObject
    }

    signal browseClicked()
    // The rail's combine button: the ticked stacks' files.
    signal combineStacksClicked(var files)
    signal createEditClicked()
    signal createColourClicked()
    // The frame viewer's buttons the main view answers; `page` holds the picture and its marks.
    signal savePictureClicked(Item page)
    signal copyPictureClicked(Item page)
    signal saveStackClicked()
    signal editClicked()
    signal mosaicClicked()
    signal workflowsClicked()

    objectName: "Workspace"

    // The frame menu of the contact sheet and the results table at the pointer (the frames list
    // has its own); the row under the pointer has been picked already when it was not.
    FrameMenus {
        id: frameMenus
        viewModel: workspace.vm
        controller: workspace.controller
    }
    CodeMenu {
        id: frameMenu
        objectName: "FrameMenu"
    }
    function openFrameMenu(row: int, over: Item) {
        frameMenu.model = frameMenus.frameMenu(row);
        if (!frameMenu.model)
            return;
        const at = frameMenus.pointerIn(over);
        frameMenu.openAt(over, at.x, at.y);
    }

    // Column 0: the folders and targets rail with its drag handle, or the thin strip standing in
    // for the folded rail, or nothing (no frames, or a page without the rail).
    Item {
        id: railColumn
        objectName: "RailColumn"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: sessionsRail.visible ? sessionsRail.width : railStrip.visible ? railStrip.width : 0

        Rectangle {
            id: railStrip
            objectName: "RailStrip"
            width: 30
            height: railColumn.height
            visible: workspace.vm.Rail.ShowRailStrip
            color: Theme.colour("C_0E131B")
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.colour("C_1B212B")
            }
            StyledButton {
                id: railUnfold
                objectName: "RailUnfoldButton"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                classes: ["tool", "fold"]
                iconKey: "IconFoldRight"
                ToolTip.visible: railUnfold.hovered
                ToolTip.delay: 600
                ToolTip.text: "Show the folders and targets - key ["
                onClicked: workspace.vm.Rail.ToggleRailCommand.execute()
            }
        }

        // The folders and targets rail narrows the frames to a folder, target, filter or night.
        SessionsRail {
            id: sessionsRail
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // The drag handle over its right edge moves the controller's width.
            width: workspace.controller ? workspace.controller.railWidth : workspace.vm.Rail.RailWidth
            vm: workspace.vm
            lists: workspace.railLists
            windows: workspace.otherWindows
            onStackOpenRequested: card => workspace.vm.OpenRecentStackCommand.execute(card)
            onCombineRequested: files => workspace.combineStacksClicked(files)
            onProjectOpenRequested: card => workspace.library.OpenProject(card, true)
            onProjectMenuRequested: (card, over, position) => {
                railProjectMenu.model = workspace.library.RailProjectMenu(card);
                if (railProjectMenu.model)
                    railProjectMenu.openAt(over, position.x, position.y);
            }
        }

        // Drawn over the rail's right edge: it only takes the pointer, showing nothing.
        SplitterHandle {
            objectName: "RailSplitter"
            anchors.right: sessionsRail.right
            width: 5
            height: railColumn.height
            visible: workspace.vm.Rail.ShowRail
            color: "#00FFFFFF"
            controller: workspace.controller
            which: MainViewController.RailSplitter
        }
    }
    CodeMenu {
        id: railProjectMenu
    }

    // Columns 1 and 2: the frames list and its drag handle, in the single-frame view of listed
    // frames (not beside a stack opened on its own).
    Item {
        id: framesColumn
        objectName: "FramesColumn"
        anchors.left: railColumn.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: framesColumn.visible ? framesList.width + listSplitter.width : 0
        visible: workspace.showFramesPane

        FramesList {
            id: framesList
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: framesList.implicitWidth
            vm: workspace.vm
            controller: workspace.controller
        }
        SplitterHandle {
            id: listSplitter
            objectName: "ListSplitter"
            anchors.left: framesList.right
            width: 6
            height: framesColumn.height
            color: Theme.colour("C_1B212B")
            controller: workspace.controller
            which: MainViewController.ListSplitter
        }
    }

    // Column 3: the page of the view mode.
    Item {
        id: centre
        objectName: "PageHost"
        anchors.left: framesColumn.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: inspectorColumn.left

        FrameViewerPage {
            id: framesPage
            objectName: "FramesPage"
            onSaveMenuPicture: workspace.savePictureClicked(framesPage)
            onSaveMenuCopy: workspace.copyPictureClicked(framesPage)
            onSaveMenuStack: workspace.saveStackClicked()
            onEditClicked: workspace.editClicked()
            onMosaicClicked: workspace.mosaicClicked()
            onWorkflowsClicked: workspace.workflowsClicked()
            anchors.fill: parent
            vm: workspace.vm
            controller: workspace.controller
            panelHost: workspace.panelHost ? workspace.panelHost : workspace
            panelLimit: workspace
            visible: workspace.vm.ViewMode === 0
        }
        // The other pages are made on their first showing and kept from then on (a page keeps its
        // scroll position and picks): the window opens faster.
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 1
            component: Component {
                ContactSheetPage {
                    id: sheetPage
                    anchors.fill: parent
                    onFrameMenuRequested: row => workspace.openFrameMenu(row, sheetPage)
                    vm: workspace.vm
                    controller: workspace.controller
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 2
            component: Component {
                ResultsPage {
                    id: resultsPage
                    anchors.fill: parent
                    onFrameMenuRequested: row => workspace.openFrameMenu(row, resultsPage)
                    vm: workspace.vm
                    controller: workspace.controller
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 3
            component: Component {
                NightReportPage {
                    anchors.fill: parent
                    objectName: "ReportPage"
                    vm: workspace.vm
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 4
            component: Component {
                SummaryPage {
                    anchors.fill: parent
                    vm: workspace.vm
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 5
            component: Component {
                MosaicsView {
                    anchors.fill: parent
                    objectName: "MosaicsPage"
                    library: workspace.library
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 6
            component: Component {
                AnnotatePage {
                    anchors.fill: parent
                    objectName: "AnnotatePage"
                    vm: workspace.vm.Annotate as AnnotateViewModel
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 7
            component: Component {
                MyStacksView {
                    anchors.fill: parent
                    objectName: "StacksPage"
                    vm: workspace.vm
                    library: workspace.library
                }
            }
        }
        LazyHost {
            anchors.fill: parent
            shown: workspace.vm.ViewMode === 8
            component: Component {
                ProjectsView {
                    anchors.fill: parent
                    objectName: "ProjectsPage"
                    library: workspace.library
                }
            }
        }
    }

    // What the inspector shows and whether it is open (the top bar's toggle folds it too).
    readonly property InspectorFacts inspectorFacts: inspectorColumn.facts

    // The inspector at the right of the frame views and the report; nothing in the others.
    InspectorColumn {
        id: inspectorColumn
        objectName: "InspectorColumn"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        vm: workspace.vm
        controller: workspace.controller
    }

    // Over the centre, above its pages.
    StartPage {
        anchors.fill: centre
        vm: workspace.vm
        lists: workspace.railLists
        library: workspace.library
        visible: workspace.showEmptyPlaceholder
        onBrowseClicked: workspace.browseClicked()
        onCreateEditClicked: workspace.createEditClicked()
        onCreateColourClicked: workspace.createColourClicked()
    }
}
