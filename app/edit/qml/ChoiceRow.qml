import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One labelled choice: a combo box (`model`, `currentIndex`, written back through `activated`)
// or, with `textEntry`, a text box (`text`, written back through `edited`). Without a label the
// control still keeps the label's column free, so rows line up.
RowLayout {
    id: row

    property string label
    property string tip
    property var model: []
    property int currentIndex: 0
    property bool textEntry: false
    property string text
    property string placeholderText
    // The tooltip on the list itself, and the tallest its drop-down may grow (0: the toolkit's).
    property string comboTip
    property real popupMaxHeight: 0
    readonly property ComboBox combo: combo
    readonly property var rowLook: EditorStyle.look("TextBlock", ["row"])

    signal activated(int index)
    signal edited(string text)

    spacing: 6
    Layout.fillWidth: true

    StyledText {
        Layout.preferredWidth: 96
        Layout.maximumWidth: 96
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: row.rowLook.fontSize
        // A label longer than its column ("Second line font") takes a second line rather than
        // losing its last word.
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: row.label
        HoverHandler { id: labelHover }
        ToolTip.text: row.tip
        ToolTip.visible: row.tip.length > 0 && labelHover.hovered
    }
    ComboBox {
        id: combo
        objectName: row.objectName.length > 0 ? row.objectName + "Box" : ""
        visible: !row.textEntry
        Layout.fillWidth: true
        Layout.minimumHeight: 26
        font.pixelSize: 12
        model: row.model
        currentIndex: row.currentIndex
        onActivated: index => row.activated(index)
        ToolTip.text: row.comboTip
        ToolTip.visible: row.comboTip.length > 0 && combo.hovered
        ToolTip.delay: 600
        Component.onCompleted: {
            if (row.popupMaxHeight > 0)
                combo.popup.height = Qt.binding(() => Math.min(combo.popup.contentItem.implicitHeight + combo.popup.topPadding
                                                                + combo.popup.bottomPadding, row.popupMaxHeight));
        }
    }
    StyledTextBox {
        visible: row.textEntry
        Layout.fillWidth: true
        font.pixelSize: 12
        text: row.text
        placeholderText: row.placeholderText
        onTextEdited: row.edited(text)
    }
}
