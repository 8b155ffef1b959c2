import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// One line of a feature's details on the welcome card: a bullet and the wrapped text.
RowLayout {
    id: bullet

    required property string modelData

    spacing: 0

    StyledText {
        Layout.preferredWidth: 18
        Layout.alignment: Qt.AlignTop
        Layout.bottomMargin: 10
        color: Theme.colour("C_8B96A3")
        lineHeight: 20
        lineHeightMode: Text.FixedHeight
        text: "\u2022"
    }
    StyledText {
        Layout.fillWidth: true
        Layout.bottomMargin: 10
        wrapMode: Text.Wrap
        lineHeight: 20
        lineHeightMode: Text.FixedHeight
        color: Theme.colour("C_C9D3DD")
        text: bullet.modelData
    }
}
