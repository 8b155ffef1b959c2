pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.ViewModels

// The left icon rail: the nine views (projects, the five frame views inside the glow box, the
// library views) and at its foot Night, Settings and Guide. Each view toggle mirrors the view
// model's view mode; a click asks for the view by its word.
Rectangle {
    id: rail

    required property MainViewModel vm
    readonly property ShellViewModel shell: rail.vm as ShellViewModel
    // The view model's flag of each view, by view number.
    readonly property list<bool> viewFlags: [rail.vm.IsSingleView, rail.vm.IsGridView, rail.vm.IsTableView, rail.vm.IsReportView,
        rail.vm.IsSummaryView, rail.vm.IsMosaicsView, rail.vm.IsAnnotateView, rail.vm.IsStacksView, rail.vm.IsProjectsView]
    // Whether the glow marks the five frame views (after a scan, until a view is chosen).
    readonly property bool viewsPulse: rail.vm.Summary.ViewsPulse

    signal settingsClicked()
    signal guideClicked()

    objectName: "LeftRail"
    color: Theme.colour("C_0A0D13")
    implicitWidth: Math.max(views.implicitWidth, footGroup.implicitWidth) + 1

    component ViewToggle: MirrorToggle {
        id: viewToggle
        required property int mode
        classes: ["side"]
        labelClasses: ["sidelabel"]
        flag: rail.viewFlags[mode] === true
        command: rail.vm.SetViewCommand
        Layout.fillWidth: true
        onFlagChanged: {
            if (viewToggle.flag)
                views.reveal(viewToggle);
        }
        onActiveFocusChanged: {
            if (viewToggle.activeFocus)
                views.reveal(viewToggle);
        }
    }
    component Line: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: 1
        color: Theme.colour("C_1B212B")
    }

    // The one-pixel line between the rail and the main area.
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colour("C_1B212B")
    }

    // The views from the top, above Night, Settings and Guide. In a window too low for every
    // button (a small screen, a large interface size) the views scroll under the foot group, each
    // keeping its full height: the wheel or a drag moves them, a bar at the edge shows where they
    // are, and the view chosen or reached by the keyboard is brought into sight.
    Flickable {
        id: views
        objectName: "RailViews"
        anchors.left: parent.left
        anchors.top: parent.top
        width: rail.width - 1
        height: Math.min(views.contentHeight, footGroup.y)
        implicitWidth: Math.max(projectsGroup.implicitWidth, frameViewsGroup.implicitWidth, libraryGroup.implicitWidth)
        contentWidth: views.width
        contentHeight: libraryGroup.y + libraryGroup.implicitHeight
        readonly property bool scrolls: views.contentHeight > footGroup.y + 0.5
        interactive: views.scrolls
        clip: views.scrolls
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {
            objectName: "RailViewsBar"
            policy: views.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 4
            padding: 0
            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: Theme.colour("C_2A3340")
            }
            background: null
        }

        // Scrolls the views just enough to show `item` whole.
        function reveal(item: Item) {
            if (!views.scrolls || !item)
                return;
            const top = item.mapToItem(views.contentItem, 0, 0).y;
            const bottom = top + item.height;
            if (top < views.contentY)
                views.contentY = Math.max(0, top);
            else if (bottom > views.contentY + views.height)
                views.contentY = Math.min(views.contentHeight - views.height, bottom - views.height);
        }

        ColumnLayout {
            id: projectsGroup
            y: 8
            width: parent.width
            height: projectsGroup.implicitHeight
            spacing: 2

            ViewToggle {
                objectName: "railProjects"
                mode: 8
                parameter: "projects"
                iconKey: "IconFolder"
                text: "Projects"
                ToolTip.text: "Projects: the pictures and mosaics saved from the editor, to open and work on again (Ctrl+9)"
            }
            Line {
                objectName: "railProjectsLine"
                Layout.topMargin: 6
            }
        }
        Item {
            id: frameViewsGroup
            y: projectsGroup.y + projectsGroup.height + 8
            width: parent.width
            height: frameViews.implicitHeight
            implicitWidth: frameViews.implicitWidth

            // The glow: a square outline with the theme's violet shadow round the frame views
            // while they wait to be looked at. The theme gives its colours, shadow and reach; its
            // corners stay square.
            StyleLook {
                id: glowLook
                kind: "Border"
                classes: rail.viewsPulse ? ["viewglow", "pulse"] : ["viewglow"]
            }
            StyleBox {
                id: glow
                objectName: "ViewsGlow"
                anchors.fill: parent
                anchors.margins: -glow.overhang
                margin: glowLook.margin
                stroke: glowLook.borderColour
                borderThickness: glowLook.borderThickness
                cornerRadius: Qt.vector4d(0, 0, 0, 0)
                boxShadow: glowLook.boxShadow
                opacity: glowLook.opacity
                visible: rail.viewsPulse
            }
            ColumnLayout {
                id: frameViews
                anchors.fill: parent
                spacing: 2
                ViewToggle {
                    objectName: "railSingle"
                    mode: 0
                    parameter: "single"
                    iconKey: "IconSingle"
                    text: "Frame"
                    ToolTip.text: "Frame: one frame at a time, large (Ctrl+1)"
                }
                ViewToggle {
                    objectName: "railGrid"
                    mode: 1
                    parameter: "grid"
                    iconKey: "IconGrid"
                    text: "Sheet"
                    ToolTip.text: "Contact sheet: all the frames side by side, rejected ones outlined in red (Ctrl+2)"
                }
                ViewToggle {
                    objectName: "railTable"
                    mode: 2
                    parameter: "table"
                    iconKey: "IconTable"
                    text: "Table"
                    ToolTip.text: "Table: every frame's measurements, sortable (Ctrl+3)"
                }
                ViewToggle {
                    objectName: "railReport"
                    mode: 3
                    parameter: "report"
                    iconKey: "IconReport"
                    text: "Report"
                    ToolTip.text: "Night report: frames through the night, what you kept, star sampling (Ctrl+4)"
                }
                ViewToggle {
                    objectName: "railSummary"
                    mode: 4
                    parameter: "summary"
                    iconKey: "IconSummary"
                    text: "Summary"
                    ToolTip.text: "Summary: what to move out and how much space it frees (Ctrl+5)"
                }
            }
        }
        ColumnLayout {
            id: libraryGroup
            y: frameViewsGroup.y + frameViewsGroup.height
            width: parent.width
            height: libraryGroup.implicitHeight
            spacing: 2

            Line {
                objectName: "railLibraryLine"
                Layout.topMargin: 8
                Layout.bottomMargin: 8
            }
            ViewToggle {
                objectName: "railMosaics"
                mode: 5
                parameter: "mosaics"
                iconKey: "IconMosaic"
                text: "Mosaics"
                ToolTip.text: "Mosaics: every mosaic stitched, to open and stitch again (Ctrl+6)"
            }
            ViewToggle {
                objectName: "railAnnotate"
                mode: 6
                parameter: "annotate"
                iconKey: "IconSky"
                text: "Annotate"
                ToolTip.text: "Annotate: name what is in a picture from its place on the sky, and save it (Ctrl+7)"
            }
            ViewToggle {
                objectName: "railStacks"
                mode: 7
                parameter: "stacks"
                iconKey: "IconStack"
                text: "My Stacks"
                ToolTip.text: "My Stacks: every stack the app has made, temporary and saved (Ctrl+8)"
            }
        }
    }
    // The foot group stands on the rail's own colour, so no part of a view scrolled under it
    // shows through (drawn paths do not always keep to a clipped area).
    Rectangle {
        anchors.left: parent.left
        anchors.top: footGroup.top
        anchors.bottom: parent.bottom
        width: rail.width - 1
        visible: views.scrolls
        color: rail.color
    }
    ColumnLayout {
        id: footGroup
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: rail.width - 1
        spacing: 0

        RailButton {
            objectName: "railNight"
            Layout.fillWidth: true
            iconKey: "IconMoon"
            text: "Night"
            ToolTip.text: rail.vm.Panels.NightVisionTip
            onClicked: rail.shell.ToggleNightVisionCommand.execute()
        }
        RailButton {
            objectName: "railSettings"
            Layout.fillWidth: true
            iconKey: "IconSettings"
            text: "Settings"
            ToolTip.text: "Settings: interface size, FITS viewer, temporary folder, stacking, RC-Astro (Ctrl+,)"
            onClicked: rail.settingsClicked()
        }
        RailButton {
            objectName: "railGuide"
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            iconKey: "IconHelp"
            text: "Guide"
            ToolTip.text: "Guide: how to use the app and what the tags mean (F1)"
            onClicked: rail.guideClicked()
        }
    }
}
