import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// One feature tile of the welcome card: icon, title, brief and "More ›" as its last line. A
// press asks for the feature's details.
StyledButton {
    id: card

    // A WelcomeFeature: Title, Brief, Icon (path data), Tint.
    required property var modelData
    // The tallest card of the panel: every cell takes the same size.
    property real cellHeight: 0

    signal showFeature(var feature)

    objectName: "FeatureCard"
    classes: ["feature"]
    ToolTip.text: "More about it"
    ToolTip.visible: card.hovered
    ToolTip.delay: 600
    onClicked: card.showFeature(card.modelData)

    implicitHeight: Math.max(card.look.minHeight, card.implicitContentHeight + card.topPadding + card.bottomPadding)
    height: Math.max(card.implicitHeight, card.cellHeight)

    contentItem: ColumnLayout {
        spacing: 0
        FeatureIcon {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            Layout.alignment: Qt.AlignLeft
            radius: 9
            inner: 18
            geometry: card.modelData.Icon
            tint: card.modelData.Tint
        }
        StyledText {
            Layout.fillWidth: true
            Layout.topMargin: 11
            Layout.bottomMargin: 5
            font.weight: Font.DemiBold
            font.pixelSize: 14
            wrapMode: Text.Wrap
            text: card.modelData.Title
        }
        StyledText {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
            font.pixelSize: 12
            lineHeight: 17
            lineHeightMode: Text.FixedHeight
            color: Theme.colour("C_AAB4C0")
            text: card.modelData.Brief
        }
        StyledText {
            Layout.topMargin: 10
            font.pixelSize: 11
            color: card.modelData.Tint
            text: "More \u203A"
        }
    }
}
