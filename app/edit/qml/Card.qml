pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One foldable card of an inspector tab: the fold button with its arrow and title, header links
// beside it, and the body rows, shown while the card is open. A click on the header passes the
// fold key to the editor, which opens this card and folds the tab's others.
//
//     Card { vm: page.vm; foldKey: "stretch"; open: page.vm.StretchOpen; title: "STRETCH"
//            SliderRow { ... } }
EditorBorder {
    id: card

    required property EditorViewModel vm
    required property string foldKey
    property bool open: false
    property string title
    property string titleTip
    // The pointer is over a title that has a tooltip of its own.
    property bool titleHovered: false
    // A card of the Tools tab greys out while its tool cannot run.
    property bool unavailable: false
    // Link buttons and other header content, to the right of the fold button.
    property alias header: headerRow.data
    // Between the fold button and the header links.
    property int headerSpacing: 12
    default property alias body: bodyColumn.data

    classes: card.unavailable ? ["group", "unavailable"] : ["group"]
    // 4 between the rows, or 6 where a card asks for it.
    spacing: 4
    Layout.fillWidth: true

    ColumnLayout {
        spacing: card.spacing

        RowLayout {
            id: headerRow
            Layout.fillWidth: true
            spacing: card.headerSpacing

            StyledButton {
                objectName: "fold_" + card.foldKey
                classes: ["menuitem"]
                Layout.fillWidth: true
                leftPadding: 0
                rightPadding: 0
                topPadding: 2
                bottomPadding: 2
                ToolTip.text: "Click to open or fold; opening it folds the tab's other cards"
                // Over a title with a tooltip of its own, the title's shows instead.
                ToolTip.visible: hovered && !card.titleHovered
                ToolTip.delay: 600
                onClicked: card.vm.ToggleFold(card.foldKey)

                contentItem: Row {
                    spacing: 6
                    StyledText {
                        classes: ["muted"]
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.open ? "▾" : "▸"
                    }
                    StyledText {
                        objectName: "title_" + card.foldKey
                        classes: ["label"]
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.title
                        HoverHandler {
                            enabled: card.titleTip.length > 0
                            onHoveredChanged: card.titleHovered = hovered
                        }
                        ToolTip.text: card.titleTip
                        ToolTip.visible: card.titleHovered
                        ToolTip.delay: 600
                    }
                }
            }
        }

        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            visible: card.open
            spacing: card.spacing
        }
    }
}
