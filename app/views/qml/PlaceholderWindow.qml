import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// A window whose own page is still to come: its title and one line saying so, at the UI scale.
StyledWindow {
    id: window

    required property string heading
    property real uiScale: 1

    objectName: "PlaceholderWindow"
    title: "Orvella · " + window.heading
    width: 560 * window.uiScale
    height: 320 * window.uiScale

    ColumnLayout {
        anchors.centerIn: parent
        scale: window.uiScale
        spacing: 10
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            text: window.heading
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            text: "This window comes with a later version of Orvella."
            color: Theme.textMuted
        }
    }
}
