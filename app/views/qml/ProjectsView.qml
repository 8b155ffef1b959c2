pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The Projects page: every saved project as a picture card with its name, save time and size. A
// click on a card's picture opens it in the editor; a right-click on the card offers to open it,
// to stitch a mosaic project's panels again, or to show its folder.
Rectangle {
    id: page

    required property LibraryViewModel library

    objectName: "ProjectsView"
    color: Theme.appBg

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
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 1
                StyledText {
                    text: "Projects"
                    font.pixelSize: 17
                    font.weight: 600
                }
                StyledText {
                    objectName: "ProjectsRootLine"
                    Layout.fillWidth: true
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    text: page.library.ProjectsRoot
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
                StyledButton {
                    objectName: "OpenRootButton"
                    text: "Open the folder"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "The folder the projects are kept in"
                    onClicked: page.library.OpenProjectsRoot()
                }
                StyledButton {
                    objectName: "RefreshButton"
                    text: "Refresh"
                    onClicked: page.library.RefreshLibraryProjects()
                }
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: scroller.availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 10

                StyledText {
                    objectName: "ProjectsEmpty"
                    visible: page.library.HasNoLibraryProjects
                    Layout.topMargin: 30
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: Math.min(460, scroller.availableWidth)
                    font.pointSize: 9.375  // 12.5 px at 96 dpi
                    color: Theme.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No projects yet. In the editor, Save as project… keeps a picture here (without its stars, the stars, its stacks and its settings), to open again and work on later."
                }
                Flow {
                    objectName: "ProjectList"
                    visible: page.library.HasLibraryProjects
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: page.library.LibraryProjects
                        LibraryCard {
                            id: projectTile
                            required property var modelData
                            objectName: "ProjectCard"
                            card: projectTile.modelData
                            width: 260
                            pictureHeight: 160
                            crop: true
                            wholeClickable: false
                            picture: projectTile.modelData.Thumbnail
                            badge: projectTile.modelData.Badge
                            title: projectTile.modelData.Name
                            titleSize: 12.5
                            badgeSize: 9.5
                            lineSize: 10.5
                            lines: [projectTile.modelData.SavedText, projectTile.modelData.SizeText]
                            tip: projectTile.modelData.Tip
                            captionLeft: 10
                            captionTop: 7
                            captionBottom: 9
                            onClicked: page.library.OpenProject(projectTile.modelData, true)
                            onContextRequested: {
                                cardMenu.model = page.library.CardMenu(projectTile.modelData);
                                cardMenu.openAt(projectTile, 0, 0);
                            }
                        }
                    }
                }
            }
        }
    }
}
