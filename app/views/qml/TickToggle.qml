import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Orvella.Shell

// A heads-up toggle ("tick") that says its state with a small square box before its text: an
// outlined box while off, a filled accent square with a tick while on. Its face stays the plain
// toggle's unchecked face either way, with muted text.
HudButton {
    id: toggle

    checkable: true
    leftPadding: 6
    rightPadding: 8
    topPadding: 1
    bottomPadding: 1

    contentItem: RowLayout {
        spacing: 5

        Rectangle {
            objectName: "TickBox"
            implicitWidth: 12
            implicitHeight: 12
            Layout.alignment: Qt.AlignVCenter
            radius: 3
            border.width: 1
            border.color: toggle.checked ? Theme.accent : Theme.colour("C_39424F")
            color: toggle.checked ? Theme.accent : Theme.transparent

            Shape {
                objectName: "TickMark"
                anchors.fill: parent
                visible: toggle.checked
                ShapePath {
                    strokeColor: Theme.colour("C_FFFFFF")
                    strokeWidth: 1.6
                    fillColor: "transparent"
                    PathSvg {
                        path: "M2.5,6 L5,8.5 L9.5,3.5"
                    }
                }
            }
        }
        Text {
            objectName: "TickText"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignVCenter
            text: toggle.text
            color: toggle.checked ? Theme.textMuted : toggle.look.foreground
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }
    }
    // Checked, the face is the unchecked toggle's (lighter under the pointer); only the box changes.
    background: LookBox {
        look: toggle.look
        fill: !toggle.checked ? toggle.look.background
              : toggle.hovered ? Theme.colour("C_1B212B") : Theme.colour("C_151A23")
        stroke: toggle.checked ? Theme.colour("C_222A36") : toggle.look.borderColour
        Rectangle {
            objectName: "FocusRing"
            anchors.fill: parent
            anchors.margins: -2
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.colour("C_FFFFFF")
            visible: toggle.visualFocus
        }
    }
}
