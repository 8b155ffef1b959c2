pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// A labelled list of named colours, each item a 12 × 12 swatch beside its name. `chosen` is the
// editor's ColourChoice; picking one hands the list's very item to `picked`.
RowLayout {
    id: row

    property string label
    property var model: []
    property var chosen
    readonly property var rowLook: EditorStyle.look("TextBlock", ["row"])
    readonly property ComboBox combo: combo
    readonly property int chosenIndex: {
        const hex = row.chosen ? row.chosen.Hex : "";
        for (let i = 0; i < row.model.length; ++i)
            if (row.model[i].Hex === hex)
                return i;
        return -1;
    }

    signal picked(var colour)

    spacing: 6
    Layout.fillWidth: true

    component Swatch: RowLayout {
        id: swatch
        property var colour
        property real fontSize: 12
        spacing: 6
        Rectangle {
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            Layout.alignment: Qt.AlignVCenter
            radius: 3
            border.width: 1
            border.color: Theme.colour("C_222A36")
            color: swatch.colour ? swatch.colour.Brush : "transparent"
        }
        StyledText {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            font.pixelSize: swatch.fontSize
            elide: Text.ElideRight
            text: swatch.colour ? swatch.colour.Name : ""
        }
    }

    StyledText {
        Layout.preferredWidth: 96
        Layout.maximumWidth: 96
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: row.rowLook.fontSize
        elide: Text.ElideRight
        text: row.label
    }
    ComboBox {
        id: combo
        objectName: row.objectName.length > 0 ? row.objectName + "Box" : ""
        Layout.fillWidth: true
        Layout.minimumHeight: 26
        font.pixelSize: 12
        model: row.model
        currentIndex: row.chosenIndex
        onActivated: index => row.picked(row.model[index])
        leftPadding: 8
        contentItem: Swatch {
            colour: row.chosenIndex >= 0 ? row.model[row.chosenIndex] : undefined
            fontSize: combo.font.pixelSize
        }
        delegate: ItemDelegate {
            id: item
            required property var modelData
            required property int index
            objectName: "colour_" + item.modelData.Name
            width: combo.width
            highlighted: combo.highlightedIndex === item.index
            contentItem: Swatch {
                colour: item.modelData
                fontSize: combo.font.pixelSize
            }
        }
        // At most 320 high; the list scrolls beyond.
        Component.onCompleted: combo.popup.height = Qt.binding(
            () => Math.min(combo.popup.contentItem.implicitHeight + combo.popup.topPadding + combo.popup.bottomPadding, 320))
    }
}
