pragma ComponentBehavior: Bound
import QtQuick
import Orvella.Annotate
import Orvella.ViewModels
import Orvella.Views

// The working area under the top bar: the centre pages, one per view mode, each built once and
// only shown and hidden afterwards (so each keeps its scroll position), and the start page over
// them while there is nothing to show.
Item {
    id: workspace

    required property MainViewModel vm
    // The start page covers the centre: no results, no scan, and not a library view.
    readonly property bool showEmptyPlaceholder: !workspace.vm.HasResults && !workspace.vm.IsRunning
                                                 && workspace.vm.ViewMode < 5

    // The library pages share one model of their lists, which reloads a page as it is shown.
    readonly property LibraryViewModel library: LibraryViewModel {
        viewModel: workspace.vm
    }

    signal browseClicked()
    signal createEditClicked()

    objectName: "Workspace"

    Item {
        id: centre
        objectName: "PageHost"
        anchors.fill: parent

        // The frames: for now the screening table serves the frame, sheet and table views.
        ScreeningPage {
            objectName: "FramesPage"
            anchors.fill: parent
            vm: workspace.vm
            visible: workspace.vm.ViewMode >= 0 && workspace.vm.ViewMode <= 2
        }
        PendingPage {
            objectName: "ReportPage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 3
            title: "Night report"
            detail: "Frames through the night, what you kept, star sampling"
        }
        PendingPage {
            objectName: "SummaryPage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 4
            title: "Summary"
            detail: "What to move out and how much space it frees"
        }
        MosaicsView {
            objectName: "MosaicsPage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 5
            library: workspace.library
        }
        AnnotatePage {
            objectName: "AnnotatePage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 6
        }
        MyStacksView {
            objectName: "StacksPage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 7
            library: workspace.library
        }
        ProjectsView {
            objectName: "ProjectsPage"
            anchors.fill: parent
            visible: workspace.vm.ViewMode === 8
            library: workspace.library
        }
    }

    StartPage {
        anchors.fill: parent
        vm: workspace.vm
        visible: workspace.showEmptyPlaceholder
        onBrowseClicked: workspace.browseClicked()
        onCreateEditClicked: workspace.createEditClicked()
    }
}
