pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The run strip: the steps towards the result as cards, the running one large in the middle and
// the others smaller and fading to both sides; a card slides to its new place when the run moves
// on (only once it has been placed before).
Item {
    id: strip
    objectName: "Carousel"

    required property RunCarousel carousel

    implicitHeight: 142
    clip: true

    Repeater {
        model: strip.carousel
        delegate: Rectangle {
            id: card
            required property string stepId
            required property string stepLine
            required property string title
            required property string stateText
            required property color stateColour
            required property color borderColour
            required property color background
            required property bool isCurrent
            required property bool showProgress
            required property bool indeterminate
            required property double progressValue
            required property string detail
            required property var thumb
            required property double imageOpacity
            required property double translation
            required property double cardScale
            required property double cardOpacity
            required property int stacking
            required property bool animated
            objectName: "RunCard_" + card.stepId
            x: (strip.width - 380) / 2
            y: 12
            z: card.stacking
            width: 380
            height: 118
            radius: 12
            color: card.background
            border.color: card.borderColour
            border.width: 1.5
            opacity: card.cardOpacity
            transform: [
                Scale {
                    origin.x: 190
                    origin.y: 59
                    xScale: card.cardScale
                    yScale: card.cardScale
                    Behavior on xScale {
                        enabled: card.animated
                        NumberAnimation { duration: 550; easing.type: Easing.InOutCubic }
                    }
                    Behavior on yScale {
                        enabled: card.animated
                        NumberAnimation { duration: 550; easing.type: Easing.InOutCubic }
                    }
                },
                Translate {
                    x: card.translation
                    Behavior on x {
                        enabled: card.animated
                        NumberAnimation { duration: 550; easing.type: Easing.InOutCubic }
                    }
                }
            ]
            Behavior on opacity {
                enabled: card.animated
                NumberAnimation { duration: 450 }
            }
            // The running card's glow.
            Rectangle {
                visible: card.isCurrent
                anchors.fill: parent
                anchors.margins: -6
                z: -1
                radius: 18
                color: "transparent"
                border.width: 6
                border.color: Qt.rgba(0.89, 0.70, 0.25, 0.22)
            }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 140
                    Layout.fillHeight: true
                    radius: 7
                    clip: true
                    color: Theme.colour("#07090D")
                    PictureItem {
                        anchors.fill: parent
                        image: card.thumb
                        opacity: card.imageOpacity
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 4
                    Text {
                        objectName: "StepLine"
                        textFormat: Text.PlainText
                        text: card.stepLine
                        font.pixelSize: 10
                        font.letterSpacing: 1.2
                        color: Theme.colour("#8B949E")
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: card.title
                        font.pixelSize: 15
                        font.weight: 600
                        elide: Text.ElideRight
                        color: Theme.colour("C_C9D3DD")
                    }
                    Text {
                        objectName: "StateLine"
                        textFormat: Text.PlainText
                        text: card.stateText
                        font.pixelSize: 11
                        color: card.stateColour
                    }
                    ProgressBar {
                        visible: card.showProgress
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                        from: 0
                        to: 1
                        value: card.progressValue
                        indeterminate: card.indeterminate
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: card.detail !== ""
                        Layout.fillWidth: true
                        text: card.detail
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        color: Theme.colour("#8B949E")
                    }
                }
            }
        }
    }
}
