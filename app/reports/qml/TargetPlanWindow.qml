pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Reports

// When to shoot a target again: a line per kind of filter, the season, the coming year as a chart
// and what the plan assumes. Escape or Close closes it.
StyledWindow {
    id: window

    required property TargetPlanView plan
    property real uiScale: 1

    objectName: "targetPlanWindow"
    title: "When to shoot " + window.plan.target + " again"
    width: 620 * window.uiScale
    height: content.implicitHeight * window.uiScale
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Shortcut {
        sequences: ["Esc"]
        context: Qt.WindowShortcut
        onActivated: window.close()
    }

    Item {
        id: scaler
        objectName: "Scaler"
        width: 620
        height: content.implicitHeight
        scale: window.uiScale
        transformOrigin: Item.TopLeft

        Rectangle {
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")
        }
        ColumnLayout {
            id: content
            width: 620
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.topMargin: 18
                Layout.rightMargin: 22
                Layout.bottomMargin: 16
                spacing: 10

                Text {
                    textFormat: Text.PlainText
                    text: "When to shoot " + window.plan.target + " again"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Repeater {
                    model: window.plan.lines
                    RowLayout {
                        id: planLine
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        spacing: 16
                        StyledText {
                            Layout.preferredWidth: 200
                            Layout.alignment: Qt.AlignTop
                            classes: ["muted"]
                            wrapMode: Text.Wrap
                            text: planLine.modelData.label
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: planLine.modelData.next
                                font.family: Theme.fontFamily
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                                color: Theme.textPrimary
                            }
                            Text {
                                objectName: "planDetail"
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                visible: planLine.modelData.detail.length > 0
                                color: Theme.colour("C_8B949E")
                                font.family: Theme.fontFamily
                                font.pointSize: 8.625  // 11.5 px at 96 dpi
                                wrapMode: Text.Wrap
                                text: planLine.modelData.detail
                            }
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: window.plan.season
                    font.family: Theme.fontFamily
                    font.pointSize: 9.375  // 12.5 px at 96 dpi
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                }
                SeasonChart {
                    objectName: "seasonChart"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    plan: window.plan
                    ToolTip.visible: chartHover.hovered
                    ToolTip.text: "Each night of the coming year: faint is the time it stands high enough in full darkness, bright is what the Moon leaves. The dashed line is a good night."
                    HoverHandler {
                        id: chartHover
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    color: Theme.colour("C_8B949E")
                    font.family: Theme.fontFamily
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    wrapMode: Text.Wrap
                    text: window.plan.basis
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                color: Theme.colour("C_0E131B")
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.colour("C_1B212B")
                }
                StyledButton {
                    objectName: "closePlanButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 22
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(90, implicitWidth)
                    text: "Close"
                    onClicked: window.close()
                }
            }
        }
    }
}
