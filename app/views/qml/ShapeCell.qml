import QtQuick

// The Shape cell of the results table: the frame's star profile, 36 by 36.
FrameCell {
    id: cell

    required property var profile
    required property bool hasProfile
    required property bool profilePending
    required property bool showNoProfile
    required property string profileTip

    ProfileBox {
        objectName: "ShapeBox"
        anchors.centerIn: parent
        width: 36
        height: 36
        radius: 4
        profile: cell.profile
        hasProfile: cell.hasProfile
        pending: cell.profilePending
        showNone: cell.showNoProfile
        tip: cell.profileTip
    }
}
