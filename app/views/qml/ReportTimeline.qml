pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Reports

// The night as a timeline with one bar per frame, framed, and its legend under it. The selected
// bar and `selectedFrame` follow each other both ways.
Column {
    id: block

    required property NightReport report
    property int selectedFrame: -1

    signal frameSelected(int index)
    signal frameOpened(int index)

    spacing: 6

    Rectangle {
        width: block.width
        height: 242
        color: "transparent"
        border.color: Theme.colour("C_222A36")
        border.width: 1
        radius: 12
        clip: true

        NightRibbon {
            id: ribbon
            objectName: "ReportRibbon"
            x: 1
            y: 1
            width: parent.width - 2
            height: 240
            report: block.report
            selectedFrame: block.selectedFrame
            onSelectedFrameChanged: {
                if (ribbon.selectedFrame !== block.selectedFrame)
                    block.frameSelected(ribbon.selectedFrame);
            }
            onFrameOpened: index => block.frameOpened(index)

            HoverHandler {
                id: ribbonHover
            }
            ToolTip.visible: ribbonHover.hovered && ribbon.toolTip.length > 0
            ToolTip.delay: 400
            toolTip: "Click a frame, or use ←/→; double-click or Enter opens it. The background is the sky's darkness, from the Sun's position at the site."
            ToolTip.text: ribbon.toolTip
        }
    }

    // Items 16 apart, lines 2 apart: the line gap is the flow's spacing, the rest pads each entry.
    Flow {
        objectName: "ReportLegend"
        width: block.width
        spacing: 2

        ReportLegendEntry {
            text: "Kept"
            brush: Theme.colour("GoodBrush")
            gap: 14
        }
        Row {
            objectName: "RejectedFor"
            visible: block.report ? block.report.hasLosses : false
            spacing: 6
            rightPadding: 14
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                classes: ["muted"]
                text: "Rejected for"
                font.pointSize: 8.625  // 11.5 px at 96 dpi
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Repeater {
                    model: block.report ? block.report.rejectKinds : []
                    ReportLegendEntry {
                        required property var modelData
                        text: modelData.text
                        brush: modelData.brush
                    }
                }
            }
        }
        Item {
            implicitWidth: heightText.implicitWidth + 14
            implicitHeight: heightText.implicitHeight
            StyledText {
                id: heightText
                classes: ["muted"]
                text: "Height: FWHM"
                font.pointSize: 8.625  // 11.5 px at 96 dpi
                HoverHandler {
                    id: heightHover
                }
                ToolTip.visible: heightHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Bar height is the frame's star size (FWHM)"
            }
        }
        Row {
            spacing: 6
            rightPadding: 14
            HoverHandler {
                id: brightnessHover
            }
            ToolTip.visible: brightnessHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "Star brightness against the night's clear frames - dips are cloud or haze"
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 2
                color: Theme.colour("C_9FC3E6")
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                classes: ["muted"]
                text: "Brightness"
                font.pointSize: 8.625  // 11.5 px at 96 dpi
            }
        }
        ReportLegendEntry {
            id: altitudeEntry
            text: "Altitude"
            brush: Theme.colour("C_737C5CBF")
            HoverHandler {
                id: altitudeHover
            }
            ToolTip.visible: altitudeHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "The target's altitude through the night"
        }
    }
}
