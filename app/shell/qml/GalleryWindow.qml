import QtQuick
import QtQuick.Controls
import Orvella.Shell

// The control gallery in a window of its own.
StyledWindow {
    id: window

    objectName: "galleryWindow"
    title: "Orvella: control gallery"
    width: Math.min(1500, gallery.implicitWidth + 20)
    height: 900
    visible: true

    ScrollView {
        anchors.fill: parent
        contentWidth: gallery.implicitWidth
        contentHeight: gallery.implicitHeight

        Gallery {
            id: gallery
            width: Math.max(gallery.implicitWidth, window.width)
            height: gallery.implicitHeight
        }
    }
}
