pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One card of the Tools tab: a single fold button carrying the arrow, the title and the tool's
// badge (shown folded too), and the body, shown while the card is open. The five cards fold as one
// group through the editor.
EditorBorder {
    id: card

    required property EditorViewModel vm
    required property string foldKey
    property bool open: false
    property string title
    property string badge
    // Dimmed while the tool cannot run; it still opens and folds.
    property bool unavailable: false
    default property alias body: bodyColumn.data

    classes: card.unavailable ? ["group", "unavailable"] : ["group"]
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 6

        StyledButton {
            objectName: "fold_" + card.foldKey
            classes: ["menuitem"]
            Layout.fillWidth: true
            leftPadding: 0
            rightPadding: 0
            topPadding: 2
            bottomPadding: 2
            ToolTip.text: "Click to fold or unfold"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: card.vm.ToggleFold(card.foldKey)

            contentItem: RowLayout {
                spacing: 6
                Item {
                    Layout.preferredWidth: 14
                    Layout.fillHeight: true
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        classes: ["muted"]
                        font.pixelSize: 12
                        visible: card.open
                        text: "▾"
                    }
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        classes: ["muted"]
                        font.pixelSize: 12
                        visible: !card.open
                        text: "▸"
                    }
                }
                StyledText {
                    classes: ["label"]
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    elide: Text.ElideRight
                    text: card.title
                }
                EditorBorder {
                    objectName: "badge_" + card.foldKey
                    classes: ["badge"]
                    Layout.alignment: Qt.AlignVCenter
                    Text {
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.pointSize: 7.875  // 10.5 px at 96 dpi
                        text: card.badge
                    }
                }
            }
        }

        ColumnLayout {
            id: bodyColumn
            objectName: "body_" + card.foldKey
            Layout.fillWidth: true
            visible: card.open
            spacing: 6
        }
    }
}
