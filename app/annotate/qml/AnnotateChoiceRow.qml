pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// A setting row with a drop-down list: the label (86 wide, with its tooltip) and the list, filling
// the rest. Colour lists draw a swatch before each name.
RowLayout {
    id: row

    property string label: ""
    property string tip: ""
    // A tooltip on the list itself rather than on the label.
    property string boxTip: ""
    property var model: []
    property int currentIndex: -1
    // The swatch colour of each entry (the colour lists), or none.
    property var swatches: null
    property int popupHeight: 360

    signal activated(int index)

    spacing: 0

    StyledText {
        Layout.preferredWidth: 86
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 12
        text: row.label
        HoverHandler {
            id: labelHover
        }
        ToolTip.visible: row.tip !== "" && labelHover.hovered
        ToolTip.text: row.tip
    }
    ComboBox {
        id: box
        objectName: row.objectName.length > 0 ? row.objectName + "Box" : ""
        Layout.fillWidth: true
        Layout.minimumHeight: 26
        font.pixelSize: 12
        model: row.model
        currentIndex: row.currentIndex
        onActivated: index => row.activated(index)
        ToolTip.visible: row.boxTip !== "" && box.hovered
        ToolTip.text: row.boxTip
        popup.height: Math.min(box.popup.contentItem.implicitHeight + 2, row.popupHeight)
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property string modelData
            width: box.width
            highlighted: box.highlightedIndex === entry.index
            contentItem: Row {
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.swatches !== null
                    width: 12
                    height: 12
                    radius: 3
                    border.width: 1
                    border.color: Theme.colour("C_222A36")
                    color: row.swatches !== null ? row.swatches[entry.index] : "transparent"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 12
                    color: Theme.textPrimary
                    text: entry.modelData
                }
            }
        }
    }
}
