import QtQuick
import QtQuick.Shapes
import Orvella.Shell

// One icon of the set, drawn from its path data on the 24-unit grid inside a scaling box: line
// icons stroked, "FillIcon" ones filled, in the text colour of the nearest enclosing button
// unless a colour is given. The box is 16 units, larger in view toggles and side-rail buttons.
Item {
    id: icon

    property string key: ""
    readonly property bool filled: icon.key.startsWith("FillIcon")
    property color colour: icon.filled ? pathLook.fill : pathLook.stroke
    property real size: boxLook.width > 0 ? boxLook.width : 16
    readonly property StyleLook look: boxLook

    StyleLook {
        id: boxLook
        kind: "Viewbox"
        classes: ["icon"]
    }

    implicitWidth: icon.size
    implicitHeight: icon.size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft

        StyleLook {
            id: pathLook
            kind: "Path"
            classes: [icon.filled ? "iconfill" : "icon"]
        }

        ShapePath {
            strokeColor: icon.filled ? "transparent" : icon.colour
            strokeWidth: icon.filled ? 0 : pathLook.strokeThickness
            fillColor: icon.filled ? icon.colour : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: Theme.icon(icon.key) }
        }
    }
}
