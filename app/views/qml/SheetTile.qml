import QtQuick
import Orvella.Shell
import Orvella.Views

// One tile of the contact sheet: the frame's thumbnail with its filter, the star profile, the
// name, the key figures and the verdict line. 196 wide with 3 around it: the sheet counts 202 a
// tile. A frame that gives no thumbnail (it could not be read, or its picture failed) shows a
// still "no preview" rather than a "rendering…" that would pulse for ever.
Item {
    id: tile

    required property int rowIndex
    required property color verdictForeground
    required property color filterBrush
    required property bool hasFilterColour
    required property string filterText
    required property var thumbnail
    required property bool isThumbnailLoaded
    required property bool noPreview
    required property var profile
    required property bool hasProfile
    required property bool profilePending
    required property bool showNoProfile
    required property string profileTip
    required property string shortName
    required property string tileStats
    required property bool hasTileStats
    required property string verdictText
    required property string reasonTagText
    required property string reasonsTip
    property MainViewController controller
    // The whole frame is shrunk to fit the picture area, its shape kept, so a square or tall
    // frame is not cut to a strip; a detail window has the area's shape and fills it.
    property bool wholeFrame: true
    // Among the picked frames; kept up to date from the controller's selection.
    property bool isSelected: false

    signal pressed()
    signal frameMenuRequested(int row)

    function updateSelected() {
        tile.isSelected = tile.controller !== null && tile.controller.selection.isRowSelected(tile.rowIndex);
    }
    onRowIndexChanged: tile.updateSelected()
    onControllerChanged: tile.updateSelected()
    Component.onCompleted: tile.updateSelected()
    Connections {
        target: tile.controller ? tile.controller.selection : null
        function onSelectionChanged() {
            tile.updateSelected();
        }
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    width: 202
    height: box.height + 6

    // The "selected" ring: an outer rectangle, so the tile's own background and border stay.
    Rectangle {
        objectName: "SelectedRing"
        anchors.fill: box
        anchors.margins: -2
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: tile.isSelected
        transform: Translate {
            y: hover.hovered ? -2 : 0
            Behavior on y {
                NumberAnimation { duration: 120 }
            }
        }
    }
    Rectangle {
        id: box
        objectName: "TileBox"
        x: 3
        y: 3
        width: 196
        height: column.implicitHeight + 3
        radius: 8
        color: Theme.colour("C_0E131B")
        border.width: 1.5
        border.color: tile.verdictForeground
        clip: true
        transform: Translate {
            y: hover.hovered ? -2 : 0
            Behavior on y {
                NumberAnimation { duration: 120 }
            }
        }

        Column {
            id: column
            x: 1.5
            y: 1.5
            width: parent.width - 3

            Rectangle {
                objectName: "FilterStrip"
                width: parent.width
                height: 4
                visible: tile.hasFilterColour
                color: tile.filterBrush
            }
            Rectangle {
                objectName: "PictureArea"
                width: parent.width
                height: 128
                color: Theme.colour("C_07090D")

                PictureItem {
                    objectName: "Thumbnail"
                    anchors.fill: parent
                    fill: !tile.wholeFrame
                    image: tile.isThumbnailLoaded ? tile.thumbnail : undefined
                }
                Rectangle {
                    objectName: "FilterBadge"
                    x: 6
                    y: 6
                    width: badgeText.implicitWidth + 12
                    height: badgeText.implicitHeight + 2
                    radius: 8
                    visible: tile.hasFilterColour
                    color: Theme.colour("C_CC0E131B")
                    border.width: 1
                    border.color: tile.filterBrush
                    Text {
                        id: badgeText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: tile.filterBrush
                        text: tile.filterText
                    }
                }
                StyledText {
                    objectName: "Rendering"
                    anchors.centerIn: parent
                    classes: ["muted", "working"]
                    visible: !tile.isThumbnailLoaded && !tile.noPreview
                    text: "rendering\u2026"
                }
                StyledText {
                    objectName: "NoPreview"
                    anchors.centerIn: parent
                    classes: ["muted"]
                    visible: !tile.isThumbnailLoaded && tile.noPreview
                    text: "no preview"
                }
            }
            Column {
                x: 9
                width: parent.width - 18
                topPadding: 6
                bottomPadding: 8
                spacing: 6

                ProfileBox {
                    objectName: "TileProfile"
                    width: 60
                    height: 60
                    radius: 6
                    border.width: 1
                    border.color: Theme.colour("C_1B212B")
                    barWhilePending: true
                    profile: tile.profile
                    hasProfile: tile.hasProfile
                    pending: tile.profilePending
                    showNone: tile.showNoProfile
                    tip: tile.profileTip
                }
                Column {
                    width: parent.width
                    spacing: 2

                    Text {
                        objectName: "TileName"
                        textFormat: Text.PlainText
                        width: parent.width
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.textPrimary
                        text: tile.shortName
                    }
                    Text {
                        objectName: "TileStats"
                        textFormat: Text.PlainText
                        width: parent.width
                        visible: tile.hasTileStats
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pointSize: 7.875  // 10.5 px at 96 dpi
                        color: Theme.colour("C_8B949E")
                        text: tile.tileStats
                    }
                    Text {
                        objectName: "TileVerdict"
                        width: parent.width
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.StyledText
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: tile.verdictForeground
                        text: "<font color=\"" + tile.verdictForeground + "\">\u25CF " + tile.escaped(tile.verdictText)
                              + "</font>&nbsp;&nbsp;<font color=\"" + Theme.warn + "\">"
                              + tile.escaped(tile.reasonTagText) + "</font>"
                        TipArea {
                            text: tile.reasonsTip
                        }
                    }
                }
            }
        }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    MouseArea {
        anchors.fill: box
        // Any button selects the tile; the right one also asks for the frame's menu.
        acceptedButtons: Qt.AllButtons
        onPressed: mouse => {
            tile.pressed();
            if (tile.controller)
                tile.controller.tilePressed(tile.rowIndex);
            if (mouse.button === Qt.RightButton)
                tile.frameMenuRequested(tile.rowIndex);
        }
        onDoubleClicked: mouse => {
            if (tile.controller && mouse.button === Qt.LeftButton)
                tile.controller.tileDoubleClicked(tile.rowIndex);
        }
    }
}
