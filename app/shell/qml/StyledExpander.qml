import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// An expandable section: a header line that folds the content in and out.
Item {
    id: expander

    property string title: ""
    property bool expanded: false
    default property alias content: body.data
    readonly property StyleLook look: expanderLook

    StyleLook {
        id: expanderLook
        kind: "Expander"
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: expanderLook.background
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 6

        RowLayout {
            spacing: 6
            StyledButton {
                classes: ["fold"]
                iconKey: expander.expanded ? "IconFoldLeft" : "IconFoldRight"
                rotation: expander.expanded ? -90 : 0
                onClicked: expander.expanded = !expander.expanded
            }
            StyledText {
                classes: ["section"]
                text: expander.title
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            id: body
            visible: expander.expanded
            Layout.fillWidth: true
        }
    }
}
