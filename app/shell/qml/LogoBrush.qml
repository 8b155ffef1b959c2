import QtQuick
import Orvella.Shell

// Paints the program's logo over the whole item: scaled with its proportions kept until it covers
// the item, the overflow cut off; the top stays visible and the width is centred. Not shown in
// night vision.
Item {
    id: brush

    objectName: "logoBrush"
    clip: true

    Image {
        id: picture
        objectName: "logoPicture"
        anchors.fill: parent
        source: Theme.logo
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        horizontalAlignment: Image.AlignHCenter
        // Rasterised at the size it is painted, so the vector logo stays sharp.
        sourceSize.width: Math.ceil(Math.max(brush.width, brush.height * Theme.logoAspect))
        sourceSize.height: Math.ceil(Math.max(brush.height, brush.width / Theme.logoAspect))
        opacity: Theme.night ? 0 : 1
        smooth: true
    }
}
