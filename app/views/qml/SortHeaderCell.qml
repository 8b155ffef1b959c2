import QtQuick
import Orvella.Shell
import Orvella.Views

// One column header of the frame tables: the title with the sort glyph the controller adds, a
// click that asks it to sort by the column (columns without a sort path stay inert), and, where
// the table allows it, a grip on the right edge that resizes the column.
Rectangle {
    id: header

    required property int column
    required property string display
    property MainViewController controller
    property SortHeaderModel headers
    // "left", "right" or "center".
    property string align: "left"
    property string tip: ""
    property bool resizable: false

    signal resized(int column, real width)

    implicitHeight: 30
    color: Theme.colour("C_141A23")
    clip: true

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colour("C_222A36")
    }
    Text {
        id: title
        objectName: "HeaderTitle"
        textFormat: Text.PlainText
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: header.align === "right" ? Text.AlignRight
                             : header.align === "center" ? Text.AlignHCenter : Text.AlignLeft
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: click.containsMouse && header.sorts ? Theme.colour("C_E6EDF3") : Theme.textMuted
        text: header.display
    }
    readonly property bool sorts: header.headers !== null && header.headers.sortPath(header.column) !== ""
    MouseArea {
        id: click
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: header.sorts ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (header.controller && header.headers)
                header.controller.sortRequested(header.headers.sortPath(header.column));
        }
    }
    TipArea {
        text: header.tip
    }
    MouseArea {
        objectName: "HeaderGrip"
        anchors.right: parent.right
        width: 6
        height: parent.height
        visible: header.resizable
        cursorShape: Qt.SizeHorCursor
        property real startX: 0
        property real startWidth: 0
        onPressed: mouse => {
            startX = mapToItem(null, mouse.x, 0).x;
            startWidth = header.width;
        }
        onPositionChanged: mouse => {
            if (pressed)
                header.resized(header.column, startWidth + mapToItem(null, mouse.x, 0).x - startX);
        }
    }
}
