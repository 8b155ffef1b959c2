import QtQuick
import QtQuick.Shapes
import Orvella.Shell

// The small downward chevron of a button that opens a menu.
Item {
    id: chevron

    property color colour: Theme.textPrimary

    implicitWidth: 10
    implicitHeight: 10

    Shape {
        width: 24
        height: 24
        scale: 10 / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: chevron.colour
            strokeWidth: 2.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M 4 8 L 12 16 L 20 8" }
        }
    }
}
