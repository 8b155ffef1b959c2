pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Shell

StyledWindow {
    id: window

    required property ShellViewModel vm
    required property App app

    objectName: "mainWindow"
    title: "Orvella"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    visible: false

    onClosing: window.app.OnClosing()
    // The control gallery: --gallery on the command line, or the menu entry of a debug build.
    Component.onCompleted: {
        if (Theme.galleryOnStart)
            galleryLoader.active = true;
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
                onTriggered: galleryLoader.active = true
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
        }
    }

    Loader {
        id: galleryLoader
        active: false
        sourceComponent: GalleryWindow {
            onClosing: galleryLoader.active = false
        }
    }

    AboutPanel {
        vm: window.vm
        anchors.centerIn: parent
    }
}
