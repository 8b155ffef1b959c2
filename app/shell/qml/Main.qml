pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Shell

StyledWindow {
    id: window

    required property ShellViewModel vm
    required property App app
    // The page shown instead of the plain main view (a qrc: address), given by the application.
    property string page: ""

    objectName: "mainWindow"
    title: "Orvella"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    visible: false

    onClosing: window.app.OnClosing()
    // The control gallery: --gallery on the command line, or the menu entry of a debug build.
    property GalleryWindow gallery: null
    function openGallery() {
        if (!window.gallery)
            window.gallery = galleryComponent.createObject(window.contentItem) as GalleryWindow;
        window.gallery.show();
    }
    Component.onCompleted: {
        if (Theme.galleryOnStart)
            window.openGallery();
    }
    // The one Projects window belongs to the application's main page, like the Mosaic Stitcher:
    // the rail and the start page open the same window, whose cards open projects.
    function openProjects() {
        if (window.mainPage && window.mainPage.openProjects)
            window.mainPage.openProjects();
    }

    // The one Mosaic Stitcher window belongs to the application's main page, which every other
    // road to it (Create, the viewer, the library pages) takes too. (Untyped: the page is loaded
    // by address, so the lint cannot see its functions.)
    readonly property var mainPage: pageLoader.item
    function openMosaic() {
        if (window.mainPage && window.mainPage.openMosaic)
            window.mainPage.openMosaic([], false);
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "appMenu"
            title: "Orvella"
            MenuItem {
                objectName: "aboutItem"
                text: "About Orvella"
                onTriggered: window.app.OnAbout()
            }
            MenuItem {
                id: nightItem
                objectName: "nightVisionItem"
                text: "Night Vision (red)"
                checkable: true
                checked: window.vm.NightVisionSaved
                onTriggered: nightItem.checked = window.app.OnNightVision()
            }
            MenuItem {
                id: galleryItem
                objectName: "galleryItem"
                text: "Control Gallery"
                visible: Theme.debugBuild
                height: Theme.debugBuild ? galleryItem.implicitHeight : 0
                onTriggered: window.openGallery()
            }
        }
    }

    // Scales the whole main view: it lays itself out at the window size divided by the scale.
    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real uiScale: window.vm.UiScale > 0 ? window.vm.UiScale : 1
        width: parent.width / uiScale
        height: parent.height / uiScale
        transform: Scale { xScale: scaler.uiScale; yScale: scaler.uiScale }

        MainView {
            anchors.fill: parent
            vm: window.vm
            visible: window.page === ""
        }
        // The page of the application's main view model, when it has one.
        Loader {
            id: pageLoader
            objectName: "mainPage"
            anchors.fill: parent
            Component.onCompleted: {
                if (window.page !== "")
                    pageLoader.setSource(window.page, {vm: window.vm});
            }
        }
    }

    Component {
        id: galleryComponent
        GalleryWindow {}
    }

    // A page of the application brings its own about card.
    AboutPanel {
        vm: window.vm
        anchors.centerIn: parent
        visible: window.page === "" && window.vm.AboutVisible
    }
}
