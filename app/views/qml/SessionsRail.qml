pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views
import Orvella.ViewModels

// The folders and targets rail left of the frames: the four-way layout segment, the folder
// grouping switch, "All" and the fold button; the search box with its clear button; the sessions
// as a tree over the view model's rail model (selection and folding both ways); and the hint.
Rectangle {
    id: rail

    required property MainViewModel vm
    // The stored stacks and saved projects the rail lists in those layouts, with their hint.
    property RailLists lists: null
    // Other stacks and projects lists in place of the rail's own (which need `lists`).
    property Component projectsList: null
    property Component stacksList: null
    // The windows the rail menu opens (workflows, revisit plan, stitcher).
    property OtherWindows windows: null
    // The lines picked with Ctrl or Shift clicks (the clicked line alone after a plain click); a
    // right-click on one of two or more picked lines opens the joined targets menu.
    property var picked: []

    // A picked line again un-picks it; a plain click keeps the clicked line alone.
    function pick(node: RailNode, add: bool) {
        const kept = [];
        let found = false;
        for (let i = 0; i < rail.picked.length; ++i) {
            if (rail.picked[i] === node)
                found = true;
            else if (add)
                kept.push(rail.picked[i]);
        }
        if (!add || !found)
            kept.push(node);
        rail.picked = kept;
    }
    function isPicked(node: RailNode): bool {
        for (let i = 0; i < rail.picked.length; ++i)
            if (rail.picked[i] === node)
                return true;
        return false;
    }
    // The tree's folding written back to the node of that row.
    function followTree(row: int, open: bool) {
        const node = rail.vm.Rail.RailTree.NodeAt(tree.modelIndex(Qt.point(0, row)));
        if (node && node.IsExpanded !== open)
            node.IsExpanded = open;
    }

    // A right-click on a node, at a point of the rail.
    signal nodeMenuRequested(RailNode node, point position)
    // A stack card's line was clicked: show that stack.
    signal stackOpenRequested(RecentStackCard card)
    // The combine button: the ticked stacks' files (none: pick files in the combiner).
    signal combineRequested(var files)
    // A project line: open it in the editor, or its menu at a point of `over`.
    signal projectOpenRequested(QtObject card)
    signal projectMenuRequested(QtObject card, Item over, point position)

    objectName: "SessionsRail"
    color: Theme.colour("C_0E131B")
    // A narrow rail cuts its header rather than drawing over the page beside it.
    clip: true
    width: rail.vm.Rail.RailWidth
    visible: rail.vm.Rail.ShowRail

    // The context menu of a line, built from the view model as it opens.
    onNodeMenuRequested: (node, position) => {
        nodeMenu.model = railMenus.nodeMenu(node, rail.picked);
        if (nodeMenu.model)
            nodeMenu.openAt(rail, position.x, position.y);
    }
    RailMenuHost {
        id: railMenus
        viewModel: rail.vm
        windows: rail.windows
    }
    CodeMenu {
        id: nodeMenu
        objectName: "RailMenu"
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colour("C_1B212B")
    }

    component Segment: StyledToggleButton {
        classes: ["seg"]
        font.pixelSize: 11
        topPadding: 1
        bottomPadding: 1
        leftPadding: 5
        rightPadding: 5
        // Checked only mirrors the view model: a click asks for the layout by its word.
        checkable: false
        ToolTip.visible: hovered
        ToolTip.delay: 600
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.topMargin: 10
        anchors.rightMargin: 7
        anchors.bottomMargin: 8
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.leftMargin: 4
            Layout.bottomMargin: 6
            spacing: 4
            Rectangle {
                objectName: "RailSegment"
                Layout.alignment: Qt.AlignLeft
                implicitWidth: segments.implicitWidth + 2
                implicitHeight: segments.implicitHeight + 2
                radius: 5
                color: Theme.colour("C_141A23")
                Row {
                    id: segments
                    x: 1
                    y: 1
                    spacing: 1
                    Segment {
                        objectName: "RailFolders"
                        text: "Folders"
                        onClicked: rail.vm.Rail.SetRailLayoutCommand.execute("folders")
                        checked: rail.vm.Rail.RailFoldersChecked
                        ToolTip.text: "Sessions by the folders they are saved in"
                    }
                    Segment {
                        objectName: "RailTargets"
                        text: "Targets"
                        onClicked: rail.vm.Rail.SetRailLayoutCommand.execute("targets")
                        checked: rail.vm.Rail.RailTargetsChecked
                        ToolTip.text: "By target (the OBJECT header, or the folder name where a frame has none), then filter, then night"
                    }
                    Segment {
                        objectName: "RailProjectsLayout"
                        text: "Projects"
                        onClicked: rail.vm.Rail.SetRailLayoutCommand.execute("projects")
                        checked: rail.vm.Rail.RailShowsProjects
                        ToolTip.text: "Pictures you kept as projects in the editor: open one again to carry on where you left off"
                    }
                    Segment {
                        objectName: "RailStacksLayout"
                        text: "Stacks"
                        onClicked: rail.vm.Rail.SetRailLayoutCommand.execute("stacks")
                        checked: rail.vm.Rail.RailShowsStacks
                        ToolTip.text: "Every stack the app has made, by target: click one to show it, tick several to make a color picture of them"
                    }
                }
            }
        }
        // The grouping switch, "All" and the fold button under the segment: a 244-wide rail
        // cannot hold them beside it.
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.leftMargin: 4
            Layout.bottomMargin: 6
            spacing: 4
            StyledToggleButton {
                objectName: "RailGrouping"
                classes: ["seg"]
                iconKey: "IconSubfolders"
                visible: rail.vm.Rail.RailFoldersChecked
                checked: rail.vm.Rail.SessionsAsTree
                onToggled: rail.vm.Rail.SessionsAsTree = checked
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Group the sessions by the folders they are in, and each target's night by filter. Off: one line per session."
            }
            Item {
                Layout.fillWidth: true
            }
            StyledButton {
                objectName: "RailAll"
                classes: ["link"]
                text: "All"
                visible: rail.vm.Rail.RailShowsSessions
                onClicked: rail.vm.Rail.ShowAllSessionsCommand.execute()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Show every session"
            }
            StyledButton {
                objectName: "RailFold"
                classes: ["tool", "fold"]
                iconKey: "IconFoldLeft"
                onClicked: rail.vm.Rail.ToggleRailCommand.execute()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Fold the folders and targets away - key ["
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.bottomMargin: 6
            implicitHeight: search.implicitHeight
            StyledTextBox {
                id: search
                objectName: "RailSearchBox"
                anchors.left: parent.left
                anchors.right: parent.right
                font.pixelSize: 12
                rightPadding: 26
                placeholderText: rail.vm.Rail.RailSearchHint
                text: rail.vm.Rail.RailSearch
                onTextEdited: rail.vm.Rail.RailSearch = search.text
                ToolTip.visible: hovered && search.text === ""
                ToolTip.delay: 600
                ToolTip.text: "Shows what has every word you type: a target, filter, night or folder (a project: its name or title). Esc clears it."
            }
            StyledButton {
                objectName: "RailSearchClear"
                classes: ["tool"]
                anchors.right: parent.right
                anchors.rightMargin: 3
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                font.pixelSize: 10
                topPadding: 1
                bottomPadding: 1
                leftPadding: 5
                rightPadding: 5
                visible: rail.vm.Rail.HasRailSearch
                onClicked: rail.vm.Rail.ClearRailSearchCommand.execute()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Clear the search"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            TreeView {
                id: tree
                objectName: "RailTree"
                anchors.fill: parent
                visible: rail.vm.Rail.RailShowsSessions
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: rail.vm.Rail.RailTree
                ScrollBar.vertical: ScrollBar {}
                onExpanded: (row, depth) => rail.followTree(row, true)
                onCollapsed: (row, recursively) => rail.followTree(row, false)
                // Tab reaches the lines; Up and Down move from one to the next, and the menu key
                // and Shift+F10 open the selected line's menu beside it.
                activeFocusOnTab: true
                function stepLine(delta: int) {
                    if (tree.rows <= 0)
                        return;
                    const selected = rail.vm.Rail.SelectedSession;
                    const at = selected ? tree.cellAtIndex(rail.vm.Rail.RailTree.IndexOf(selected)).y : -1;
                    const row = at < 0 ? (delta > 0 ? 0 : tree.rows - 1) : Math.max(0, Math.min(tree.rows - 1, at + delta));
                    const node = rail.vm.Rail.RailTree.NodeAt(tree.modelIndex(Qt.point(0, row)));
                    if (!node)
                        return;
                    rail.pick(node, false);
                    rail.vm.Rail.SelectedSession = node;
                    tree.positionViewAtRow(row, TableView.Contain);
                }
                Keys.onUpPressed: tree.stepLine(-1)
                Keys.onDownPressed: tree.stepLine(1)
                Keys.onPressed: event => {
                    const menuKey = event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier));
                    if (!menuKey || !rail.vm.Rail.SelectedSession)
                        return;
                    event.accepted = true;
                    rail.nodeMenuRequested(rail.vm.Rail.SelectedSession, tree.mapToItem(rail, 24, 24));
                }

                delegate: Rectangle {
                    id: cell

                    required property TreeView treeView
                    required property bool isTreeNode
                    required property bool expanded
                    required property int hasChildren
                    required property int depth
                    required property int row
                    required property RailNode node
                    readonly property bool selected: cell.node !== null && rail.vm.Rail.SelectedSession === cell.node
                    readonly property bool pickedLine: cell.node !== null && rail.picked.length > 1 && rail.isPicked(cell.node)
                    readonly property bool nodeExpanded: cell.node !== null && cell.node.IsExpanded
                    onNodeExpandedChanged: followLater.restart()

                    // Brings the tree's folding in step with the node's, which outlives rebuilds.
                    function follow() {
                        if (!cell.node || cell.hasChildren === 0 || cell.node.IsExpanded === cell.expanded)
                            return;
                        if (cell.node.IsExpanded)
                            cell.treeView.expand(cell.row);
                        else
                            cell.treeView.collapse(cell.row);
                    }

                    objectName: "RailTreeRow"
                    implicitWidth: tree.width
                    implicitHeight: content.implicitHeight + 6
                    color: cell.selected || cell.pickedLine ? Theme.colour("C_1E2A3C") : (hover.hovered ? Theme.colour("C_141A23") : "transparent")
                    radius: 4
                    // The keyboard's place: a ring round the selected line while the tree has the focus.
                    border.width: cell.selected && tree.activeFocus ? 1 : 0
                    border.color: Theme.colour("C_FFFFFF")

                    // Folding waits for the tree to finish laying out the row.
                    Component.onCompleted: followLater.restart()
                    TableView.onReused: followLater.restart()
                    Timer {
                        id: followLater
                        interval: 0
                        onTriggered: cell.follow()
                    }

                    HoverHandler {
                        id: hover
                    }
                    TapHandler {
                        id: leftTap
                        acceptedButtons: Qt.LeftButton
                        onTapped: {
                            const add = (leftTap.point.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0;
                            rail.pick(cell.node, add);
                            if (!add)
                                rail.vm.Rail.SelectedSession = cell.node;
                            tree.forceActiveFocus(Qt.MouseFocusReason);
                        }
                        onDoubleTapped: {
                            if (cell.hasChildren > 0)
                                cell.node.IsExpanded = !cell.node.IsExpanded;
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: eventPoint => rail.nodeMenuRequested(cell.node,
                                                                       cell.mapToItem(rail, eventPoint.position))
                    }
                    Chevron {
                        id: chevron
                        objectName: "RailExpander"
                        x: cell.depth * 12
                        anchors.verticalCenter: content.verticalCenter
                        width: 12
                        height: 12
                        visible: cell.hasChildren > 0
                        colour: Theme.textMuted
                        rotation: cell.expanded ? 0 : -90
                        TapHandler {
                            onTapped: cell.node.IsExpanded = !cell.expanded
                        }
                    }
                    RailNodeRow {
                        id: content
                        node: cell.node
                        x: cell.depth * 12 + 16
                        y: 3
                        width: cell.width - content.x
                    }
                }
            }
            RailProjectsList {
                anchors.fill: parent
                visible: rail.vm.Rail.RailShowsProjects && rail.lists !== null && rail.projectsList === null
                lists: rail.lists
                onProjectOpenRequested: card => rail.projectOpenRequested(card)
                onProjectMenuRequested: (card, over, position) => rail.projectMenuRequested(card, over, position)
            }
            RailStacksList {
                anchors.fill: parent
                visible: rail.vm.Rail.RailShowsStacks && rail.lists !== null && rail.stacksList === null
                lists: rail.lists
                onStackOpenRequested: card => rail.stackOpenRequested(card)
                onCombineRequested: files => rail.combineRequested(files)
            }
            Loader {
                anchors.fill: parent
                active: rail.vm.Rail.RailShowsProjects && rail.projectsList !== null
                sourceComponent: rail.projectsList
            }
            Loader {
                anchors.fill: parent
                active: rail.vm.Rail.RailShowsStacks && rail.stacksList !== null
                sourceComponent: rail.stacksList
            }
        }

        StyledText {
            id: railHint
            objectName: "RailHint"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.topMargin: 8
            Layout.rightMargin: 6
            classes: ["muted"]
            wrapMode: Text.Wrap
            text: rail.lists ? rail.lists.RailHint : rail.vm.Rail.RailHint
            visible: railHint.text !== ""
        }
    }
}
