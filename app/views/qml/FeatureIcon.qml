import QtQuick
import QtQuick.Shapes
import Orvella.Shell

// A feature's outline icon in its bordered tile: the path (on the icons' 24-unit grid) scaled
// uniformly into the inner box and stroked in the feature's tint.
Rectangle {
    id: tile

    property string geometry
    property color tint: Theme.accent
    property real inner: 18

    color: Theme.colour("C_1A2029")
    border.color: Theme.colour("C_2A3340")
    border.width: 1

    StyleLook {
        id: pathLook
        kind: "Path"
        classes: ["icon"]
    }
    Shape {
        x: (tile.width - tile.inner) / 2
        y: (tile.height - tile.inner) / 2
        width: 24
        height: 24
        scale: tile.inner / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: tile.tint
            strokeWidth: pathLook.strokeThickness > 0 ? pathLook.strokeThickness : 1.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: tile.geometry }
        }
    }
}
