pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The Mosaics page: every stitched mosaic as a picture card (a click opens it in the Mosaic
// Stitcher, a right-click offers to stitch it again, open its panels or take it off the list),
// then the saved projects of kind mosaic.
Rectangle {
    id: page

    required property LibraryViewModel library

    objectName: "MosaicsView"
    color: Theme.appBg

    // Asks the main window for the stitcher with `panels` added; `again` with a card asks for a
    // stored mosaic to be stitched again, which an open stitcher refuses until it is closed.
    function openMosaic(panels: list<string>, again: bool, card: QtObject) {
        page.library.mosaicRequested(panels, again, card);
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

        // The heading and "New mosaic…" on one line: the heading's width is given outright (not
        // left to the row layout), so its wrapped line measures its true height on the first
        // visit and the button keeps its place at the top right.
        Item {
            objectName: "MosaicsHeader"
            Layout.fillWidth: true
            implicitHeight: Math.max(heading.implicitHeight, newMosaic.implicitHeight)
            ColumnLayout {
                id: heading
                anchors.left: parent.left
                anchors.right: newMosaic.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                StyledText {
                    text: "Mosaics"
                    font.pixelSize: 17
                    font.weight: 600
                }
                StyledText {
                    objectName: "MosaicsIntro"
                    Layout.fillWidth: true
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    text: "Every mosaic you stitch is remembered here: click one to open it in the Mosaic Stitcher and stitch it again."
                }
            }
            StyledButton {
                id: newMosaic
                objectName: "NewMosaicButton"
                classes: ["accent"]
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(130, implicitWidth)
                text: "New mosaic…"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Open the Mosaic Stitcher with no panels"
                onClicked: page.openMosaic([], false, null)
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
                    objectName: "MosaicsEmpty"
                    visible: page.library.HasNoMosaics
                    Layout.topMargin: 30
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: scroller.availableWidth
                    font.pointSize: 9.375  // 12.5 px at 96 dpi
                    color: Theme.textMuted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No mosaics yet. Stitch one with New mosaic…, or from Create at the top left; it is listed here when it is done."
                }
                StyledText {
                    objectName: "StitchedLabel"
                    visible: page.library.HasMosaicCards
                    classes: ["label"]
                    text: "STITCHED"
                }
                Flow {
                    objectName: "MosaicList"
                    visible: page.library.HasMosaicCards
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: page.library.MosaicCards
                        LibraryCard {
                            id: mosaicTile
                            required property var modelData
                            objectName: "MosaicCard"
                            card: mosaicTile.modelData
                            width: 240
                            pictureHeight: 150
                            badgeSize: 9.5
                            lineSize: 10.5
                            picture: mosaicTile.modelData.Thumbnail
                            placeholder: "No preview"
                            badge: mosaicTile.modelData.Badge
                            badgeWarn: mosaicTile.modelData.HasMissing
                            title: mosaicTile.modelData.Title
                            lines: [mosaicTile.modelData.Subtitle]
                            tip: mosaicTile.modelData.Tip
                            onClicked: page.openMosaic(mosaicTile.modelData.Panels, true, mosaicTile.modelData)
                            onContextRequested: {
                                cardMenu.model = page.library.CardMenu(mosaicTile.modelData);
                                cardMenu.openAt(mosaicTile, 0, 0);
                            }
                        }
                    }
                }
                StyledText {
                    objectName: "SavedProjectsLabel"
                    visible: page.library.HasMosaicProjects
                    Layout.topMargin: 10
                    classes: ["label"]
                    text: "SAVED AS PROJECTS"
                }
                Flow {
                    objectName: "MosaicProjectList"
                    visible: page.library.HasMosaicProjects
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: page.library.MosaicProjects
                        LibraryCard {
                            id: projectTile
                            required property var modelData
                            objectName: "MosaicProjectCard"
                            card: projectTile.modelData
                            width: 240
                            pictureHeight: 150
                            badgeSize: 9.5
                            lineSize: 10.5
                            picture: projectTile.modelData.Thumbnail
                            badge: "Project"
                            title: projectTile.modelData.Name
                            lines: [projectTile.modelData.SavedText]
                            tip: projectTile.modelData.Tip
                            onClicked: page.library.OpenProject(projectTile.modelData, true)
                        }
                    }
                }
            }
        }
    }
}
