import QtQuick
import QtQuick.Shapes
import Orvella.Shell

// One icon of the set, drawn from its path data on the 24-unit grid: line icons stroked 2.1 units
// with round caps and joins, "FillIcon" ones filled.
Item {
    id: icon

    property string key: ""
    property color colour: Theme.textPrimary
    property real size: 16
    readonly property bool filled: icon.key.startsWith("FillIcon")

    implicitWidth: icon.size
    implicitHeight: icon.size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            strokeColor: icon.filled ? "transparent" : icon.colour
            strokeWidth: icon.filled ? 0 : 2.1
            fillColor: icon.filled ? icon.colour : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: Theme.icon(icon.key) }
        }
    }
}
