import QtQuick
import QtQuick.Controls
import Orvella.Edit

// A border drawn from the editor window's own rules by class: "group" (a card), "group" with
// "unavailable", "badge", "current" (the history row on screen). A value set here wins over them.
Control {
    id: box

    property list<string> classes: []
    readonly property var look: EditorStyle.look("Border", box.classes)
    property real radius: box.look.cornerRadius !== undefined ? box.look.cornerRadius : 0
    default property alias content: box.contentItem

    readonly property var rulePadding: box.look.padding !== undefined
                                       ? box.look.padding : ({left: 0, top: 0, right: 0, bottom: 0})
    readonly property real thickness: box.look.borderThickness !== undefined ? box.look.borderThickness : 0

    implicitWidth: box.implicitContentWidth + box.leftPadding + box.rightPadding
    implicitHeight: box.implicitContentHeight + box.topPadding + box.bottomPadding
    leftPadding: box.thickness + box.rulePadding.left
    topPadding: box.thickness + box.rulePadding.top
    rightPadding: box.thickness + box.rulePadding.right
    bottomPadding: box.thickness + box.rulePadding.bottom
    opacity: box.look.opacity

    background: Rectangle {
        color: box.look.background !== undefined ? box.look.background : "transparent"
        border.color: box.look.borderColour !== undefined ? box.look.borderColour : "transparent"
        border.width: box.thickness
        radius: box.radius
    }
}
