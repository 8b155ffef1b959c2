pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// What the centre shows while there is nothing to screen: the invitation to open a folder, the
// start actions that need no scan, and the folders scanned lately, over the star field.
Rectangle {
    id: page

    required property MainViewModel vm
    // The rail's lists hold the start gallery's projects and stacks; the library opens them.
    property RailLists lists: null
    property LibraryViewModel library: null
    // The program's window: it holds the way to the Mosaic Stitcher.
    readonly property var hostWindow: page.Window.window

    signal browseClicked()
    signal createEditClicked()
    signal createColourClicked()

    objectName: "StartPage"
    color: Theme.appBg

    // One of three equal cells.
    component StartButton: StyledButton {
        id: start
        property string title
        property string detail
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        Layout.leftMargin: 5
        Layout.rightMargin: 5
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        ToolTip.visible: start.hovered && ToolTip.text !== ""
        ToolTip.delay: 600
        clip: true
        background: Rectangle {
            color: start.hovered && start.enabled ? Theme.colour("C_1B212B") : Theme.colour("C_141A23")
            border.color: Theme.colour("C_222A36")
            radius: 8
        }
        // In a cell narrower than its words the title and the line under it wrap.
        contentItem: ColumnLayout {
            spacing: 2
            StyledText {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                wrapMode: Text.Wrap
                text: start.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            StyledText {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                wrapMode: Text.Wrap
                classes: ["muted"]
                text: start.detail
                font.pixelSize: 11
            }
        }
    }

    StarField {
        anchors.fill: parent
    }

    // Scrolls up and down only, never sideways.
    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, stack.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroll.width
            height: scroll.contentHeight

            ColumnLayout {
                id: stack
                anchors.centerIn: parent
                width: Math.min(960, parent.width - 56)
                spacing: 18

                // The invitation. Where the badge, the words and the button leave the words too
                // narrow to read, the button goes under the words, and in a narrower page the
                // badge goes above them.
                GridLayout {
                    id: invitation
                    objectName: "StartInvitation"
                    columns: stack.width >= 52 + 16 + 260 + 16 + 160 ? 3 : stack.width >= 52 + 16 + 200 ? 2 : 1
                    Layout.maximumWidth: 760
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    columnSpacing: 16
                    rowSpacing: 10
                    Rectangle {
                        Layout.row: 0
                        Layout.column: 0
                        Layout.rowSpan: invitation.columns === 2 ? 2 : 1
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 26
                        color: Theme.colour("C_141A23")
                        border.color: Theme.colour("C_222A36")
                        Icon {
                            anchors.centerIn: parent
                            key: "IconFolder"
                            size: 26
                            colour: Theme.accent
                        }
                    }
                    // The text column takes what the badge and the button leave.
                    Item {
                        Layout.row: invitation.columns === 1 ? 1 : 0
                        Layout.column: invitation.columns === 1 ? 0 : 1
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: invitationText.implicitWidth
                        implicitHeight: invitationText.implicitHeight
                        clip: true
                    ColumnLayout {
                        id: invitationText
                        width: parent.width
                        spacing: 3
                        StyledText {
                            objectName: "StartInvitationTitle"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            wrapMode: Text.Wrap
                            text: "Open a folder of frames"
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                        }
                        StyledText {
                            objectName: "StartInvitationText"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            wrapMode: Text.Wrap
                            color: Theme.colour("C_9AA6B4")
                            font.pixelSize: 12
                            lineHeight: 17
                            lineHeightMode: Text.FixedHeight
                            text: "Orvella scores every light frame on its pixels and shows you which to keep. Frames are never deleted; moving them is always your choice."
                        }
                    }
                    }
                    StyledButton {
                        objectName: "StartChooseButton"
                        classes: ["accent"]
                        Layout.row: invitation.columns === 3 ? 0 : invitation.columns === 2 ? 1 : 2
                        Layout.column: invitation.columns === 3 ? 2 : invitation.columns === 2 ? 1 : 0
                        Layout.alignment: invitation.columns === 3 ? Qt.AlignVCenter : Qt.AlignLeft | Qt.AlignVCenter
                        Layout.minimumWidth: 160
                        text: "Choose a folder…"
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Choose a folder (Ctrl+O)"
                        onClicked: page.browseClicked()
                    }
                }

                // The start actions: one under the other where three side by side cannot show
                // their words.
                GridLayout {
                    objectName: "StartActions"
                    columns: stack.width >= 3 * 180 ? 3 : 1
                    Layout.maximumWidth: 760
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    columnSpacing: 0
                    rowSpacing: 8
                    StartButton {
                        title: "Color picture from stacks"
                        detail: "Stack files from anywhere"
                        ToolTip.text: "LRGB, RGB, HOO or SHO from stack files: FITS, XISF or TIFF, made here or in APP, PixInsight or Siril"
                        onClicked: page.createColourClicked()
                    }
                    StartButton {
                        objectName: "StartMosaicButton"
                        title: "Mosaic"
                        detail: "Panels from files"
                        ToolTip.text: "Mosaic Stitcher: stack files or pictures as panels of one wide field"
                        // The program's window holds the way to the one stitcher, as Create's entry does.
                        onClicked: {
                            const host = page.hostWindow;
                            if (host && host.openMosaic)
                                host.openMosaic();
                        }
                    }
                    StartButton {
                        objectName: "StartEditButton"
                        title: "Open in the editor"
                        detail: "A stack or linear picture"
                        ToolTip.text: "A FITS, XISF or TIFF file straight in the editor"
                        onClicked: page.createEditClicked()
                    }
                }

                // The gallery: the saved projects or the stacks made lately.
                ColumnLayout {
                    id: gallery
                    objectName: "StartGallery"
                    readonly property bool showsStacks: page.lists !== null && page.lists.StartShowsStacks
                    Layout.maximumWidth: 940
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.lists !== null
                    spacing: 10
                    // The stacks are read once the gallery shows them.
                    onShowsStacksChanged: if (gallery.showsStacks && page.lists) page.lists.RefreshRailStacks()
                    Component.onCompleted: if (gallery.showsStacks && page.lists) page.lists.RefreshRailStacks()
                    // The switch, the hint and the link; one under the other in a narrow page.
                    GridLayout {
                        Layout.fillWidth: true
                        columns: gallery.width >= 440 ? 3 : 1
                        columnSpacing: 12
                        rowSpacing: 4
                        StyledBorder {
                            objectName: "StartGallerySwitch"
                            classes: ["segment"]
                            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                            padding: 1
                            RowLayout {
                                spacing: 1
                                StyledToggleButton {
                                    objectName: "StartProjectsToggle"
                                    classes: ["seg"]
                                    font.pixelSize: 11
                                    implicitHeight: 22
                                    leftPadding: 9
                                    rightPadding: 9
                                    topPadding: 1
                                    bottomPadding: 1
                                    text: "Projects"
                                    checked: !gallery.showsStacks
                                    ToolTip.visible: hovered
                                    ToolTip.delay: 600
                                    ToolTip.text: "Pictures you kept as projects in the editor"
                                    onClicked: {
                                        page.vm.SetStartGalleryCommand.execute("projects");
                                        checked = Qt.binding(() => !gallery.showsStacks);
                                    }
                                }
                                StyledToggleButton {
                                    objectName: "StartStacksToggle"
                                    classes: ["seg"]
                                    font.pixelSize: 11
                                    implicitHeight: 22
                                    leftPadding: 9
                                    rightPadding: 9
                                    topPadding: 1
                                    bottomPadding: 1
                                    text: "Recent stacks"
                                    checked: gallery.showsStacks
                                    ToolTip.visible: hovered
                                    ToolTip.delay: 600
                                    ToolTip.text: "The stacks you made lately"
                                    onClicked: {
                                        page.vm.SetStartGalleryCommand.execute("stacks");
                                        checked = Qt.binding(() => gallery.showsStacks);
                                    }
                                }
                            }
                        }
                        StyledText {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            elide: Text.ElideRight
                            classes: ["muted"]
                            font.pixelSize: 11
                            text: gallery.showsStacks ? "Click a stack to view it enlarged with sky annotations"
                                                      : "Click a project to open it in the editor"
                        }
                        StyledButton {
                            objectName: "StartAllProjects"
                            visible: !gallery.showsStacks
                            classes: ["link"]
                            text: "All projects…"
                            font.pixelSize: 11
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "Previews, sizes and folders of every project"
                            onClicked: {
                                const host = page.hostWindow;
                                if (host && host.openProjects)
                                    host.openProjects();
                            }
                        }
                    }
                    StyledText {
                        objectName: "StartProjectsHint"
                        Layout.fillWidth: true
                        visible: page.lists !== null && page.lists.ShowStartProjectsHint
                        classes: ["muted"]
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: "No projects yet. In the editor, Save as project… keeps a picture to open again here."
                    }
                    StyledText {
                        objectName: "StartNoStacks"
                        Layout.fillWidth: true
                        visible: gallery.showsStacks && stackTiles.count === 0
                        classes: ["muted"]
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: "No recent stacks yet."
                    }
                    // The galleries' cards wrap in a block centred on the page. They wrap at the
                    // page's column, which the page sets: their own section's width follows what they
                    // take, so a first pass laid in one row would hold the section that wide.
                    WrapLayout {
                        objectName: "StartProjectsWrap"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: implicitWidth
                        itemSpacing: 10
                        lineSpacing: 10
                        availableWidth: Math.min(940, stack.width)
                        visible: !gallery.showsStacks
                        Repeater {
                            model: page.lists ? page.lists.StartProjects : []
                            delegate: LibraryCard {
                                id: projectTile
                                required property var modelData
                                objectName: "StartProjectCard"
                                card: projectTile.modelData
                                width: 176
                                pictureHeight: 104
                                crop: true
                                picture: projectTile.modelData.Thumbnail
                                badge: projectTile.modelData.Badge
                                badgeSize: 9.5
                                title: projectTile.modelData.Name
                                lines: [projectTile.modelData.SavedText]
                                tip: projectTile.modelData.Tip
                                onClicked: if (page.library) page.library.OpenProject(projectTile.modelData, true)
                            }
                        }
                    }
                    WrapLayout {
                        objectName: "StartStacksWrap"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: implicitWidth
                        itemSpacing: 10
                        lineSpacing: 10
                        availableWidth: Math.min(940, stack.width)
                        visible: gallery.showsStacks
                        Repeater {
                            id: stackTiles
                            model: page.lists ? page.lists.StartStacks : []
                            delegate: LibraryCard {
                                id: stackTile
                                required property var modelData
                                objectName: "StartStackCard"
                                card: stackTile.modelData
                                width: 176
                                pictureHeight: 104
                                crop: true
                                picture: stackTile.modelData.Thumbnail
                                placeholder: "Loading stack…"
                                placeholderWorking: true
                                badge: stackTile.modelData.Badge
                                badgeSize: 9.5
                                title: stackTile.modelData.Target
                                titleMaximumWidth: 150
                                showChip: stackTile.modelData.HasFilter
                                chipColour: stackTile.modelData.FilterBrush
                                lines: [stackTile.modelData.Subtitle]
                                tip: stackTile.modelData.Tip
                                onClicked: page.vm.OpenRecentStackCommand.execute(stackTile.modelData)
                                Component.onCompleted: page.lists.LoadStartThumbnail(stackTile.modelData)
                            }
                        }
                    }
                }

                // The folders scanned lately.
                ColumnLayout {
                    id: recentFolders
                    objectName: "StartRecent"
                    Layout.maximumWidth: 920
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.vm.HasRecentFolders
                    spacing: 10
                    RowLayout {
                        Layout.leftMargin: 4
                        spacing: 8
                        StyledText { classes: ["label"]; text: "RECENT FOLDERS" }
                        StyledText { classes: ["muted"]; font.pixelSize: 11; text: "Click a location to scan it right away" }
                    }
                    WrapLayout {
                        objectName: "StartRecentWrap"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: implicitWidth
                        itemSpacing: 10
                        lineSpacing: 10
                        availableWidth: Math.min(920, stack.width)
                        Repeater {
                            model: page.vm.RecentFolders
                            delegate: RecentFolderCard {
                                vm: page.vm
                                width: Math.min(implicitWidth, stack.width)
                            }
                        }
                    }
                }
            }
        }
    }
}
