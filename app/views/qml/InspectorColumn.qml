import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The workspace's right-hand column: the splitter and the open inspector, or the folded strip;
// nothing in the summary and library views, where the centre reaches the window's edge.
Item {
    id: column

    required property MainViewModel vm
    // The main view's controller keeps the width and drags the splitter; 292 without one.
    property MainViewController controller: null
    readonly property bool shown: column.vm.ViewMode >= 0 && column.vm.ViewMode <= 3
    readonly property bool showDock: column.shown && inspectorFacts.inspectorVisible
    readonly property bool showStrip: column.shown && !inspectorFacts.inspectorVisible
    readonly property InspectorFacts facts: inspectorFacts

    width: column.showDock ? 6 + dock.width : column.showStrip ? 30 : 0
    visible: column.shown

    InspectorFacts {
        id: inspectorFacts
        objectName: "InspectorFacts"
        viewModel: column.vm as QtObject
        viewMode: column.vm.ViewMode
        goodCount: column.vm.GoodCount
        badCount: column.vm.BadCount
    }

    SplitterHandle {
        objectName: "InspectorSplitter"
        width: 6
        height: column.height
        visible: column.showDock
        color: Theme.colour("C_1B212B")
        controller: column.controller
        which: MainViewController.InspectorSplitter
    }

    Rectangle {
        objectName: "InspectorStrip"
        width: 30
        height: column.height
        visible: column.showStrip
        color: Theme.colour("C_0E131B")
        Rectangle {
            width: 1
            height: parent.height
            color: Theme.colour("C_1B212B")
        }
        StyledButton {
            id: unfold
            objectName: "InspectorUnfoldButton"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            classes: ["tool", "fold"]
            iconKey: "IconFoldLeft"
            ToolTip.visible: unfold.hovered
            ToolTip.delay: 600
            ToolTip.text: "Show the inspector: star profile and measurements - key ]"
            onClicked: inspectorFacts.ToggleInspectorCommand.execute()
        }
    }

    Inspector {
        id: dock
        objectName: "InspectorDock"
        x: 6
        width: column.controller ? column.controller.inspectorWidth : 292
        height: column.height
        visible: column.showDock
        vm: column.vm
        facts: inspectorFacts
    }
}
