pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The My Stacks page: every stack the application made whose file is still there, newest first,
// narrowed by a segment (all, temporary, saved) and search words. A click shows a stack in the
// viewer; a right-click offers to show it, open it in the editor or show its folder.
Rectangle {
    id: page

    // The window's model runs the segment choice and the card click; the library holds the lists.
    required property MainViewModel vm
    required property LibraryViewModel library

    objectName: "MyStacksView"
    color: Theme.appBg

    component Segment: StyledToggleButton {
        id: segment
        property string word
        classes: ["seg"]
        font.pointSize: 8.625  // 11.5 px at 96 dpi
        Layout.minimumHeight: 24
        leftPadding: 10
        rightPadding: 10
        topPadding: 2
        bottomPadding: 2
        ToolTip.visible: segment.hovered && ToolTip.text !== ""
        ToolTip.delay: 600
        // The view model decides which segment is on; a click only asks for it.
        onClicked: page.vm.SetLibraryStackFilterCommand.execute(segment.word)
    }

    CodeMenu {
        id: cardMenu
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.topMargin: 14
        anchors.rightMargin: 18
        anchors.bottomMargin: 10
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            ColumnLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 1
                StyledText {
                    text: "My Stacks"
                    font.pixelSize: 17
                    font.weight: 600
                }
                StyledText {
                    objectName: "StacksNote"
                    classes: ["muted"]
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    text: page.library.LibraryStacksNote
                }
            }
            StyledBorder {
                classes: ["segment"]
                Layout.alignment: Qt.AlignVCenter
                padding: 1
                RowLayout {
                    spacing: 1
                    Segment {
                        objectName: "SegmentAll"
                        text: "All"
                        word: "all"
                        checked: page.library.LibraryShowsAll
                    }
                    Segment {
                        objectName: "SegmentTemporary"
                        text: "Temporary"
                        word: "temporary"
                        checked: page.library.LibraryShowsTemporary
                        ToolTip.text: "Stacks in the app's temporary folder: the newest are kept between runs, older ones are tidied away"
                    }
                    Segment {
                        objectName: "SegmentSaved"
                        text: "Saved"
                        word: "saved"
                        checked: page.library.LibraryShowsSaved
                        ToolTip.text: "Stacks kept in a Stacks folder next to their frames"
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            StyledTextBox {
                objectName: "StackSearch"
                Layout.preferredWidth: 240
                Layout.minimumHeight: 28
                Layout.alignment: Qt.AlignVCenter
                font.pixelSize: 12
                placeholderText: "Search target, filter, night…"
                text: page.library.LibraryStackSearch
                onTextEdited: page.library.LibraryStackSearch = text
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: scroller.availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Flow {
                objectName: "StackList"
                width: scroller.availableWidth
                spacing: 12
                Repeater {
                    model: page.library.LibraryStacks
                    LibraryCard {
                        id: stackTile
                        required property var modelData
                        objectName: "StackCard"
                        card: stackTile.modelData
                        width: 200
                        pictureHeight: 124
                        badgeSize: 9.5
                        lineSize: 10.5
                        titleMaximumWidth: 176
                        crop: true
                        picture: stackTile.modelData.Thumbnail
                        placeholder: "Making the preview…"
                        placeholderWorking: true
                        badge: stackTile.modelData.Badge
                        title: stackTile.modelData.Target
                        titleSuffix: stackTile.modelData.Filter
                        showChip: stackTile.modelData.HasFilter
                        chipColour: stackTile.modelData.FilterBrush
                        lines: [stackTile.modelData.Subtitle]
                        tip: stackTile.modelData.Tip
                        onClicked: page.vm.OpenRecentStackCommand.execute(stackTile.modelData)
                        onContextRequested: {
                            cardMenu.model = page.library.CardMenu(stackTile.modelData);
                            cardMenu.openAt(stackTile, 0, 0);
                        }
                    }
                }
            }
        }
    }
}
