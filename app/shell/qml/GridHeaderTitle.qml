import QtQuick
import Orvella.Shell

// The title of a StyledGridHeader: plain text, or a `colhead` button on a sortable column.
Item {
    id: title

    property string text: ""
    property bool sortable: false
    property bool alignRight: false
    property list<string> forcedStates: []
    signal clicked()

    implicitWidth: title.sortable ? button.implicitWidth : label.implicitWidth
    implicitHeight: title.sortable ? button.implicitHeight : label.implicitHeight

    StyledText {
        id: label
        anchors.fill: parent
        visible: !title.sortable
        text: title.text
        elide: Text.ElideRight
        horizontalAlignment: title.alignRight ? Text.AlignRight : Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
    StyledButton {
        id: button
        visible: title.sortable
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: title.alignRight ? undefined : parent.left
        anchors.right: title.alignRight ? parent.right : undefined
        classes: ["colhead"]
        forcedStates: title.forcedStates
        text: title.text
        onClicked: title.clicked()
    }
}
