import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// A centre page whose own content comes later: its name and what it will hold.
Rectangle {
    id: page

    property string title
    property string detail

    color: Theme.appBg

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 6
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["h1"]
            text: page.title
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["muted"]
            text: page.detail
        }
    }
}
