import QtQuick
import Orvella.Shell
import Orvella.Views

// The main viewer: the picture with the sky annotations and the split compare over it, and the
// zoom bar. Zoom and pan live in the viewport; the layers follow it.
HeroViewport {
    id: viewport

    property alias source: heroImage.source
    readonly property alias skyLayer: skyLayer
    readonly property alias splitOverlay: splitOverlay

    objectName: "HeroViewport"
    picture: heroImage

    Rectangle {
        anchors.fill: parent
        color: Theme.colour("C_07090D")
    }
    Image {
        id: heroImage
        objectName: "HeroImage"
        asynchronous: false
        cache: false
        smooth: true
    }
    SkyOverlay {
        id: skyLayer
        objectName: "SkyLayer"
        anchors.fill: parent
    }
    SplitLayer {
        id: splitOverlay
        objectName: "SplitOverlay"
        anchors.fill: parent
    }

    StyledBorder {
        objectName: "ZoomBar"
        classes: ["hud"]
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10

        Row {
            spacing: 4

            StyledButton {
                objectName: "ZoomOutButton"
                text: "−"
                onClicked: viewport.OnZoomOut()
            }
            StyledText {
                objectName: "ZoomLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: 48
                horizontalAlignment: Text.AlignHCenter
                text: viewport.zoomText
            }
            StyledButton {
                objectName: "ZoomInButton"
                text: "+"
                onClicked: viewport.OnZoomIn()
            }
            StyledButton {
                objectName: "ZoomFitButton"
                text: "Fit"
                onClicked: viewport.OnZoomFit()
            }
            StyledButton {
                objectName: "ZoomActualButton"
                text: "1:1"
                onClicked: viewport.OnZoomActual()
            }
        }
    }
}
