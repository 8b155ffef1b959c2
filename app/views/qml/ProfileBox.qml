import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A frame's star profile in its dark box: the picture, the "still coming" look while it is being
// made, or "-" when there is none. Exactly one of the three shows.
Rectangle {
    id: box

    property var profile
    property bool hasProfile: false
    property bool pending: false
    property bool showNone: false
    property string tip: ""
    // The results table shows "···" while pending, the contact sheet a small running bar.
    property bool barWhilePending: false

    color: Theme.colour("C_07090D")
    clip: true

    TipArea {
        text: box.tip
    }
    PictureItem {
        objectName: "ProfilePicture"
        anchors.fill: parent
        visible: box.hasProfile
        image: box.hasProfile ? box.profile : undefined
    }
    Text {
        objectName: "ProfileDots"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: box.pending && !box.barWhilePending
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.colour("C_3E4855")
        text: "\u00B7\u00B7\u00B7"
    }
    ProgressBar {
        objectName: "ProfileBar"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        height: 4
        padding: 0
        visible: box.pending && box.barWhilePending
        indeterminate: visible
    }
    StyledText {
        objectName: "ProfileNone"
        anchors.centerIn: parent
        visible: box.showNone
        classes: ["muted"]
        text: "-"
    }
}
