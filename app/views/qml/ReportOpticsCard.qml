pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// "Tilt and spacing": the night's star-size map with the stretch sticks over it, the advice, and
// the recent nights of the same camera to see whether a change helped.
ReportCard {
    id: card

    property OpticsView optics: null

    visible: card.optics !== null

    component Head: StyledText {
        id: head
        property string tip
        classes: ["label"]
        HoverHandler {
            id: headHover
        }
        ToolTip.visible: headHover.hovered && head.tip !== ""
        ToolTip.delay: 600
        ToolTip.text: head.tip
    }

    RowLayout {
        width: parent.width
        spacing: 22

        Column {
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            Layout.alignment: Qt.AlignTop
            spacing: 6

            ReportCardTitle {
                text: "Tilt and spacing"
                tip: "How star size and shape change across the field - the rig's question rather than the sky's"
            }
            Item {
                width: 300
                height: map.implicitHeight
                FwhmMapView {
                    id: map
                    objectName: "OpticsMap"
                    width: 300
                    height: map.implicitHeight
                    optics: card.optics
                }
                FieldSticks {
                    anchors.fill: map
                    enabled: false
                    optics: card.optics
                }
            }
            StyledText {
                objectName: "OpticsCaption"
                width: 300
                classes: ["muted"]
                wrapMode: Text.Wrap
                font.pointSize: 8.625  // 11.5 px at 96 dpi
                text: card.optics ? card.optics.caption : ""
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10

            Column {
                objectName: "OpticsNotes"
                width: parent.width
                topPadding: 26
                Repeater {
                    model: card.optics ? card.optics.notes : []
                    OpticsNoteLine {
                        width: parent.width
                    }
                }
            }
            Column {
                objectName: "OpticsNights"
                width: parent.width
                spacing: 4
                visible: card.optics ? card.optics.hasNights : false

                Text {
                    id: nightsTitle
                    textFormat: Text.PlainText
                    topPadding: 4
                    bottomPadding: 2
                    text: card.optics ? card.optics.nightsTitle : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    HoverHandler {
                        id: titleHover
                    }
                    ToolTip.visible: titleHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: "The same camera at the same pixel scale: see whether a change to the tilt plate or the spacing helped"
                }
                Row {
                    bottomPadding: 2
                    Head {
                        width: 130
                        text: "Night"
                    }
                    Head {
                        width: 70
                        text: "Frames"
                    }
                    Head {
                        width: 150
                        text: "Tilt"
                        tip: "How much larger the stars are on one side than on the opposite side, and which side"
                    }
                    Head {
                        width: 120
                        text: "Corners"
                        tip: "Corner stars against the centre's: + larger, − smaller"
                    }
                    Head {
                        text: "Corner stretch"
                        tip: "How much longer than wide the corner stars are, towards the centre or sideways"
                    }
                }
                Repeater {
                    model: card.optics ? card.optics.nights : []
                    OpticsNightLine {}
                }
            }
        }
    }
}
