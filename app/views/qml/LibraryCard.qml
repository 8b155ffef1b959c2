pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// One picture card of the library pages: the picture area (the picture whole or cropped to fill,
// a placeholder while there is none, a badge at the top right) over a caption of a title line and
// muted detail lines. A left click on the card (or only on its picture) and a context request
// (right button, Menu key, Shift+F10) are signals; the page acts on the card they carry.
Rectangle {
    id: tile

    // The card object the actions take: never a selection.
    required property QtObject card
    property real pictureHeight: 150
    property var picture: null
    property bool crop: false
    property string placeholder: ""
    property bool placeholderWorking: false
    property string badge: ""
    property real badgeSize: 10
    // The muted lines under the title, in pixels (between whole pixels too).
    property real lineSize: 11
    property bool badgeWarn: false
    property string title: ""
    property string titleSuffix: ""
    property color chipColour: "transparent"
    property bool showChip: false
    property real titleSize: 12
    // The widest the title may be; 0 or less: the caption's width.
    property real titleMaximumWidth: 0
    property list<string> lines: []
    property string tip: ""
    property real captionLeft: 9
    property real captionTop: 6
    property real captionBottom: 8
    // False: only the picture takes a left click (the Projects page).
    property bool wholeClickable: true

    signal clicked()
    signal contextRequested()

    width: 240
    implicitHeight: column.implicitHeight
    height: tile.implicitHeight
    radius: 8
    color: hover.hovered ? Theme.colour("C_151C27") : Theme.colour("C_11151D")
    border.width: 1
    border.color: Theme.colour("C_222A36")
    clip: true
    activeFocusOnTab: true

    HoverHandler {
        id: hover
        cursorShape: tile.wholeClickable ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    ToolTip.visible: hover.hovered && tile.tip !== ""
    ToolTip.delay: 600
    ToolTip.text: tile.tip

    TapHandler {
        acceptedButtons: Qt.LeftButton
        enabled: tile.wholeClickable
        onTapped: tile.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.contextRequested()
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            tile.contextRequested();
            event.accepted = true;
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            tile.clicked();
            event.accepted = true;
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Rectangle {
            id: area
            objectName: "PictureArea"
            Layout.fillWidth: true
            Layout.topMargin: 1
            Layout.leftMargin: 1
            Layout.rightMargin: 1
            implicitHeight: tile.pictureHeight
            color: Theme.colour("C_07090D")
            clip: true

            CardPicture {
                id: thumb
                objectName: "Thumbnail"
                anchors.fill: parent
                image: tile.picture
                crop: tile.crop
                visible: thumb.hasImage
            }
            StyledText {
                objectName: "Placeholder"
                anchors.centerIn: parent
                visible: !thumb.hasImage && tile.placeholder !== ""
                classes: tile.placeholderWorking ? ["muted", "working"] : ["muted"]
                font.pixelSize: 11
                text: tile.placeholder
            }
            Rectangle {
                objectName: "Badge"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                visible: tile.badge !== ""
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 2
                radius: 5
                color: Theme.colour("C_E60E131B")
                border.width: 1
                border.color: Theme.colour("C_2A3340")
                // A plain text, so the badge may take a size between whole pixels.
                Text {
                    id: badgeText
                    objectName: "BadgeText"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: tile.badgeSize * 0.75  // pixels at 96 dpi
                    font.weight: 600
                    color: tile.badgeWarn ? Theme.warn : Theme.colour("C_C9D3DD")
                    text: tile.badge
                }
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton
                enabled: !tile.wholeClickable
                onTapped: tile.clicked()
            }
            HoverHandler {
                enabled: !tile.wholeClickable
                cursorShape: Qt.PointingHandCursor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: tile.captionLeft
            Layout.rightMargin: tile.captionLeft
            Layout.topMargin: tile.captionTop
            Layout.bottomMargin: tile.captionBottom
            spacing: 1

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    visible: tile.showChip
                    implicitWidth: 4
                    implicitHeight: 12
                    radius: 2
                    color: tile.chipColour
                }
                // Plain texts, so the title and lines may take sizes between whole pixels.
                Text {
                    objectName: "CardTitle"
                    Layout.fillWidth: tile.titleSuffix === ""
                    Layout.maximumWidth: {
                        const room = tile.width - 2 * tile.captionLeft - (tile.showChip ? 10 : 0);
                        return tile.titleMaximumWidth > 0 ? Math.min(room, tile.titleMaximumWidth) : room;
                    }
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: tile.titleSize * 0.75  // pixels at 96 dpi
                    font.weight: 600
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                    text: tile.title
                }
                Text {
                    visible: tile.titleSuffix !== ""
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: tile.titleSize * 0.75
                    color: Theme.colour("C_AEB8C4")
                    elide: Text.ElideRight
                    text: tile.titleSuffix
                }
            }
            Repeater {
                model: tile.lines
                Text {
                    required property string modelData
                    objectName: "CardLine"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: tile.lineSize * 0.75
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    text: modelData
                }
            }
        }
    }
}
