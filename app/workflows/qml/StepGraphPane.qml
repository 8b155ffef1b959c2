pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Workflows

// The chosen recipe's step graph, laid out for the area it has and centred in it at the graph's
// scale: a click chooses a step, a check box turns an optional one on or off, and the card a run
// works on is brought into view.
Rectangle {
    id: pane

    required property WorkflowViewModel vm
    // The run strip's carousel, told of progress alongside the running card.
    required property RunCarousel carousel

    // Each time a card was brought into view.
    signal cardBroughtIntoView()

    // Lays the graph out again for the area it has and refreshes the run display.
    function redraw() {
        const item = pane.vm.SelectedItem;
        if (!item)
            return;
        graph.AvailableWidth = Math.max(graphScroll.width - 6, 0);
        graph.AvailableHeight = Math.max(graphScroll.height - 6, 0);
        graph.Show(item, pane.vm.SelectedNodeId, pane.vm.ProgressKnown ? pane.vm.Progress : -1);
        pane.showRun();
    }
    // Progress and run state to the graph's running card and the run strip.
    function showRun() {
        const item = pane.vm.SelectedItem;
        if (!item)
            return;
        graph.UpdateProgress(pane.vm.ProgressKnown ? pane.vm.Progress : -1);
        if (!pane.vm.Busy) {
            pane.carousel.Stop();
            return;
        }
        pane.carousel.Update(item, pane.vm.ProgressKnown, pane.vm.Status, pane.vm.Progress);
    }
    function bringIntoView(x: real, y: real, w: real, h: real) {
        const s = graph.Scale;
        const left = graphZoom.x + x * s, top = graphZoom.y + y * s;
        const right = left + w * s, bottom = top + h * s;
        if (left < graphScroll.contentX)
            graphScroll.contentX = Math.max(left, 0);
        else if (right > graphScroll.contentX + graphScroll.width)
            graphScroll.contentX = Math.min(right - graphScroll.width, Math.max(graphScroll.contentWidth - graphScroll.width, 0));
        if (top < graphScroll.contentY)
            graphScroll.contentY = Math.max(top, 0);
        else if (bottom > graphScroll.contentY + graphScroll.height)
            graphScroll.contentY = Math.min(bottom - graphScroll.height, Math.max(graphScroll.contentHeight - graphScroll.height, 0));
        pane.cardBroughtIntoView();
    }
    Component.onCompleted: {
        // Every change of the steps or of the chosen step lays the graph out again; progress,
        // status and busy only refresh the running card and the run strip.
        pane.vm.GraphChanged.connect(pane.redraw);
        pane.vm.SelectedNodeIdChanged.connect(pane.redraw);
        pane.vm.SelectedItemChanged.connect(pane.redraw);
        pane.vm.ProgressChanged.connect(pane.showRun);
        pane.vm.ProgressKnownChanged.connect(pane.showRun);
        pane.vm.StatusChanged.connect(pane.showRun);
        pane.vm.BusyChanged.connect(pane.showRun);
        graph.NodeClicked.connect(id => pane.vm.SelectedNodeId = id);
        graph.NodeToggled.connect(id => pane.vm.Toggle(id));
        graph.CardToShow.connect((left, top, cardWidth, cardHeight) => Qt.callLater(pane.bringIntoView, left, top, cardWidth, cardHeight));
        pane.redraw();
    }

    objectName: "GraphArea"
    visible: !pane.vm.ShowReviewPane
    radius: 10
    color: Theme.colour("C_07090D")
    Flickable {
        id: graphScroll
        objectName: "GraphScroll"
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        contentWidth: Math.max(graphScroll.width, graph.width * graph.Scale)
        contentHeight: Math.max(graphScroll.height, graph.height * graph.Scale)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        onWidthChanged: {
            if (graph.Resized(graphScroll.width, graphScroll.height))
                pane.redraw();
        }
        onHeightChanged: {
            if (graph.Resized(graphScroll.width, graphScroll.height))
                pane.redraw();
        }
        // Centred in the area, at the graph's scale.
        Item {
            id: graphZoom
            objectName: "GraphZoom"
            width: graph.width * graph.Scale
            height: graph.height * graph.Scale
            x: Math.max((graphScroll.width - graphZoom.width) / 2, 0)
            y: Math.max((graphScroll.height - graphZoom.height) / 2, 0)
            StepGraph {
                id: graph
                scale: graph.Scale
                transformOrigin: Item.TopLeft
            }
        }
    }
}
