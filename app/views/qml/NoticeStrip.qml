pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// The thin strip of the last scan's notices and the star database's prompt between the workspace
// and the status bar, each on one line: the setup and duplicate briefs are cut with an ellipsis,
// the gap brief is never cut and pushes what follows it; Details holds the whole texts. With
// nothing to say it takes no height.
Rectangle {
    id: strip

    // The notices of the last scan: a one-line brief for the strip, the whole text for Details.
    property string gapBrief
    property string gapNotice
    property string rigBrief
    property string rigNotice
    property string copiesBrief
    property string copiesNotice
    readonly property bool hasCheckGaps: strip.gapBrief !== ""
    readonly property bool hasMixedRigs: strip.rigBrief !== ""
    readonly property bool hasCopies: strip.copiesBrief !== ""
    // The notices' view model (the close buttons' commands) and the main view model (the star
    // database's prompt).
    property var notices: null
    property var vm: null
    readonly property bool hasStarDbPrompt: strip.vm !== null && strip.vm.Viewer.HasStarDbPrompt
    readonly property bool hasNotices: strip.hasCheckGaps || strip.hasMixedRigs || strip.hasCopies
                                       || strip.hasStarDbPrompt

    objectName: "NoticeStrip"
    visible: strip.hasNotices
    implicitHeight: visible ? row.implicitHeight + 7 : 0
    color: Theme.colour("C_16140F")

    // A brief that gives way to the strip's width, ending in "…".
    component Brief: StyledText {
        id: brief
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        Layout.preferredWidth: Math.ceil(brief.implicitWidth)
        Layout.maximumWidth: Math.ceil(brief.implicitWidth)
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 11
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.colour("C_3A3220")
    }

    component CloseButton: StyledButton {
        classes: ["tool"]
        text: "✕"
        font.pixelSize: 10
        leftPadding: 4
        rightPadding: 4
        topPadding: 0
        bottomPadding: 0
        implicitHeight: 20
        Layout.alignment: Qt.AlignVCenter
        enabled: strip.vm !== null
        ToolTip.visible: hovered
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 4
        anchors.bottomMargin: 3
        spacing: 0

        RowLayout {
            objectName: "GapNotice"
            visible: strip.hasCheckGaps
            Layout.rightMargin: 18
            spacing: 6
            StyledText { text: "⚠"; color: Theme.warn; font.pixelSize: 11; Layout.alignment: Qt.AlignVCenter }
            StyledText {
                id: gapBrief
                objectName: "GapBrief"
                Layout.minimumWidth: Math.ceil(gapBrief.implicitWidth)
                Layout.alignment: Qt.AlignVCenter
                font.pixelSize: 11
                color: Theme.warn
                text: strip.gapBrief
            }
            CloseButton {
                objectName: "DismissGapNotice"
                ToolTip.text: "Hide this until the next scan"
                onClicked: strip.notices.DismissGapNoticeCommand.execute()
            }
        }
        RowLayout {
            objectName: "RigNotice"
            visible: strip.hasMixedRigs
            Layout.fillWidth: true
            spacing: 6
            InfoSign { Layout.alignment: Qt.AlignVCenter }
            Brief {
                objectName: "RigBrief"
                color: Theme.colour("C_9FC2DC")
                text: strip.rigBrief
            }
            CloseButton {
                objectName: "DismissRigNotice"
                ToolTip.text: "Hide this while the image scales stay the same"
                onClicked: strip.notices.DismissRigNoticeCommand.execute()
            }
        }
        RowLayout {
            objectName: "CopiesNotice"
            visible: strip.hasCopies
            Layout.leftMargin: 18
            Layout.fillWidth: true
            spacing: 6
            InfoSign { Layout.alignment: Qt.AlignVCenter }
            Brief {
                objectName: "CopiesBrief"
                color: Theme.colour("C_9FC2DC")
                text: strip.copiesBrief
                ToolTip.text: "Details says which folders"
                ToolTip.visible: copiesHover.hovered
                ToolTip.delay: 600
                HoverHandler {
                    id: copiesHover
                }
            }
            CloseButton {
                objectName: "DismissCopiesNotice"
                ToolTip.text: "Hide this until the next scan"
                onClicked: strip.notices.DismissCopiesNoticeCommand.execute()
            }
        }
        // The star column: the prompt takes what the notices leave.
        StarDatabasePrompt {
            Layout.leftMargin: 18
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            vm: strip.vm
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }
        StyledButton {
            id: detailsButton
            objectName: "NoticeDetails"
            text: "Details"
            font.pixelSize: 11
            leftPadding: 10
            rightPadding: 10
            topPadding: 0
            bottomPadding: 0
            implicitHeight: 22
            // A plain button on a transparent ground until the pointer is over it.
            background: LookBox {
                look: detailsButton.look
                fill: detailsButton.hovered ? detailsButton.look.background : "transparent"
            }
            onClicked: details.open()

            ScaledFlyout {
                id: details
                objectName: "NoticeFlyout"
                x: detailsButton.width - details.width
                y: -details.height - 4
                ColumnLayout {
                    width: 440
                    spacing: 12
                    ColumnLayout {
                        visible: strip.hasCheckGaps
                        spacing: 4
                        Layout.fillWidth: true
                        StyledText { classes: ["label"]; text: "Not fully checked" }
                        StyledText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            lineHeight: 19
                            lineHeightMode: Text.FixedHeight
                            color: Theme.warn
                            text: strip.gapNotice
                        }
                    }
                    ColumnLayout {
                        visible: strip.hasCopies
                        spacing: 4
                        Layout.fillWidth: true
                        StyledText { classes: ["label"]; text: "Duplicate frames" }
                        StyledText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            lineHeight: 19
                            lineHeightMode: Text.FixedHeight
                            color: Theme.colour("C_9FC2DC")
                            text: strip.copiesNotice
                        }
                    }
                    ColumnLayout {
                        visible: strip.hasMixedRigs
                        spacing: 4
                        Layout.fillWidth: true
                        StyledText { classes: ["label"]; text: "Several setups" }
                        StyledText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            lineHeight: 19
                            lineHeightMode: Text.FixedHeight
                            color: Theme.colour("C_9FC2DC")
                            text: strip.rigNotice
                        }
                    }
                }
            }
        }
    }
}
