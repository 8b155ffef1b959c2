pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// The storage summary: which rejected frames can go and how much room that frees, target by
// target; the choice of which rejected frames count, the sortable column headers and the moves.
Item {
    id: page

    required property MainViewModel vm
    // The groups' list type is not known to the QML tools: read it untyped.
    readonly property var untypedVm: page.vm
    readonly property var headerKeys: ["target", "frames", "time", "frees", "action"]
    readonly property var headerWidths: [260, 230, 190, 100, 0]

    objectName: "SummaryPage"

    StyledText {
        objectName: "SummaryEmpty"
        anchors.centerIn: parent
        visible: page.vm.Summary.Storage === null
        color: Theme.colour("C_6B7683")
        font.pixelSize: 13
        text: "Scan a folder with Metrics on to see what can be removed."
    }

    Flickable {
        id: scroll
        objectName: "SummaryScroll"
        anchors.fill: parent
        visible: page.vm.Summary.Storage !== null
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 38
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 18
            width: scroll.width - 48
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                StyledText {
                    objectName: "SummaryHeadline"
                    Layout.fillWidth: true
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    text: page.vm.Summary.Storage ? page.vm.Summary.Storage.Headline : ""
                }
                StyledText {
                    Layout.fillWidth: true
                    color: Theme.colour("C_8B949E")
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    text: page.vm.Summary.Storage ? page.vm.Summary.Storage.Detail : ""
                }
            }
            RowLayout {
                spacing: 16
                StyledText {
                    id: moveOut
                    Layout.rightMargin: -6
                    classes: ["label"]
                    text: "MOVE OUT"
                    TipArea {
                        text: "Which of the rejected frames the buttons on this page move: the choice sets the counts above, the button beside it and each target's Move"
                    }
                }
                RowLayout {
                    spacing: 4
                    StyledToggleButton {
                        id: unusableOnly
                        objectName: "MoveUnusableOnly"
                        classes: ["seg"]
                        Layout.minimumHeight: 32
                        text: "Only unusable frames"
                        checked: page.vm.Summary.MovesUnusableOnly
                        onClicked: {
                            unusableOnly.checked = Qt.binding(() => page.vm.Summary.MovesUnusableOnly);
                            page.vm.Summary.SetSummaryMoveCommand.execute("unusable");
                        }
                        ToolTip.visible: unusableOnly.hovered
                        ToolTip.text: "No or few stars, trailed or double stars, heavy cloud, or rejected by you. These only hurt a stack."
                    }
                    StyledToggleButton {
                        id: allRejected
                        objectName: "MoveAllRejected"
                        classes: ["seg"]
                        Layout.minimumHeight: 32
                        text: "All rejected frames"
                        checked: page.vm.Summary.MovesWeakerAndUnusable
                        onClicked: {
                            allRejected.checked = Qt.binding(() => page.vm.Summary.MovesWeakerAndUnusable);
                            page.vm.Summary.SetSummaryMoveCommand.execute("all");
                        }
                        ToolTip.visible: allRejected.hovered
                        ToolTip.text: "Every rejected frame. Weaker ones (soft stars, bright sky, low altitude, light haze) still help a weighted stack, so keep them when a target is short of good data."
                    }
                }
                StyledButton {
                    id: moveButton
                    objectName: "SummaryMoveButton"
                    classes: ["accent"]
                    text: page.vm.Summary.Storage ? page.vm.Summary.Storage.MoveButtonText : ""
                    enabled: page.vm.Summary.MoveOutCommand.canExecute && page.vm.Summary.HasFramesToMove && !page.vm.IsRunning
                    onClicked: page.vm.Summary.MoveOutCommand.execute()
                    ToolTip.visible: moveButton.hovered
                    ToolTip.text: "Move them into a 'rejected' folder or another folder of your choice. Nothing is deleted: check them there, then delete them yourself."
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                spacing: 0
                Repeater {
                    model: 5
                    delegate: Item {
                        id: headerCell
                        required property int index
                        Layout.preferredWidth: page.headerWidths[headerCell.index]
                        Layout.fillWidth: headerCell.index === 4
                        Layout.preferredHeight: head.implicitHeight
                        StyledButton {
                            id: head
                            objectName: "SummaryHeader" + headerCell.index
                            classes: ["colhead"]
                            contentItem: StyledText {
                                classes: ["label"]
                                text: [page.vm.Summary.SummaryTargetHeader, page.vm.Summary.SummaryFramesHeader, page.vm.Summary.SummaryTimeHeader,
                                       page.vm.Summary.SummaryFreesHeader, page.vm.Summary.SummaryActionHeader][headerCell.index]
                            }
                            onClicked: page.vm.Summary.SortSummaryCommand.execute(page.headerKeys[headerCell.index])
                        }
                    }
                }
            }
            // A plain column: rows made while the page is hidden (a scan run from another view)
            // still stand one under the other when it shows.
            Column {
                id: groupRows
                Layout.fillWidth: true
                Layout.topMargin: -10
                spacing: 0
                Repeater {
                    model: page.untypedVm.Summary.SummaryGroups
                    delegate: SummaryGroupRow {
                        width: groupRows.width
                        vm: page.vm
                    }
                }
            }
        }
    }
}
