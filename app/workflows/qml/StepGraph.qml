pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Workflows

// The step graph: one card per step (or per group of steps that differ only by a filter) over
// the lanes and edges the graph draws itself. Pressing a card selects its step; pressing a chip
// selects that member only.
WorkflowGraph {
    id: graph
    objectName: "Graph"

    Repeater {
        model: graph.CardModel
        delegate: Rectangle {
            id: box
            required property var card
            objectName: "GraphCard"
            x: box.card.X
            y: box.card.Y
            width: 200
            height: 92
            radius: 9
            color: box.card.Selected ? Theme.colour("#1E2A3C") : Theme.colour("#11151D")
            border.color: box.card.Running ? Theme.colour("#E3B341") : box.card.Accent
            border.width: box.card.Running ? 2 : box.card.Selected ? 2.5 : 1
            opacity: box.card.Dimmed ? 0.55 : 1

            // The running card's glow.
            Rectangle {
                visible: box.card.Running
                anchors.fill: parent
                anchors.margins: -5
                z: -1
                radius: 13
                color: "transparent"
                border.width: 5
                border.color: Qt.rgba(0.89, 0.70, 0.25, 0.25)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                hoverEnabled: true
                onPressed: graph.NodeClicked(box.card.PrimaryId)
                // A title cut short by the card's two lines is told in full here.
                ToolTip.visible: containsMouse && (box.card.Why !== "" || cardTitle.truncated)
                ToolTip.text: cardTitle.truncated ? box.card.Title + (box.card.Why !== "" ? "\n" + box.card.Why : "") : box.card.Why
                ToolTip.delay: 600
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 9
                anchors.topMargin: 7
                anchors.rightMargin: 9
                anchors.bottomMargin: 7
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3
                    RowLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            Layout.rightMargin: 6
                            implicitWidth: Math.max(16, number.implicitWidth + 10)
                            implicitHeight: number.implicitHeight
                            radius: 7
                            color: Theme.colour("#1C2431")
                            Text {
                                id: number
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: box.card.Number
                                font.pixelSize: 10
                                color: Theme.colour("#8B949E")
                            }
                            HoverHandler { id: numberHover }
                            ToolTip.visible: numberHover.hovered
                            ToolTip.text: box.card.NumberTip
                        }
                        Text {
                            id: cardTitle
                            objectName: "CardTitle"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            Layout.maximumHeight: 38
                            text: box.card.Title
                            font.pixelSize: 13
                            font.weight: 600
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            clip: true
                            color: Theme.colour("C_C9D3DD")
                        }
                    }
                    RowLayout {
                        spacing: 5
                        Rectangle {
                            implicitWidth: 8
                            implicitHeight: 8
                            radius: 4
                            color: box.card.StateColour
                        }
                        Text {
                            objectName: "CardState"
                            textFormat: Text.PlainText
                            text: box.card.StateText
                            font.pixelSize: 11
                            color: box.card.StateColour
                        }
                    }
                    Flow {
                        visible: box.card.Chips.length > 0
                        Layout.fillWidth: true
                        Layout.maximumHeight: 18
                        clip: true
                        Repeater {
                            model: box.card.Chips
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                objectName: "Chip"
                                width: chipRow.implicitWidth + 10 + 3
                                height: chipRow.implicitHeight + 2 + 2
                                color: "transparent"
                                opacity: chip.modelData.Dimmed ? 0.5 : 1
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.rightMargin: 3
                                    anchors.bottomMargin: 2
                                    radius: 4
                                    color: chip.modelData.Primary ? Theme.colour("#2A3A52") : Theme.colour("#1C2431")
                                }
                                RowLayout {
                                    id: chipRow
                                    x: 5
                                    y: 1
                                    spacing: 3
                                    Rectangle {
                                        implicitWidth: 6
                                        implicitHeight: 6
                                        radius: 3
                                        color: chip.modelData.Colour
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: chip.modelData.Text
                                        font.pixelSize: 10
                                        color: Theme.colour("#C9D1D9")
                                    }
                                }
                                // Takes the press, so the card does not select its own step too.
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    hoverEnabled: true
                                    onPressed: graph.NodeClicked(chip.modelData.Id)
                                    ToolTip.visible: containsMouse
                                    ToolTip.text: chip.modelData.Tip
                                }
                            }
                        }
                    }
                    // "Use": a small check box of the card's own size (11), switching the step.
                    Item {
                        id: use
                        objectName: "UseStep"
                        readonly property bool checked: box.card.UseChecked
                        visible: box.card.ShowUse
                        enabled: box.card.UseEnabled
                        opacity: use.enabled ? 1 : 0.45
                        implicitWidth: useRow.implicitWidth + 4
                        implicitHeight: useRow.implicitHeight
                        RowLayout {
                            id: useRow
                            x: 4
                            spacing: 5
                            Rectangle {
                                implicitWidth: 13
                                implicitHeight: 13
                                radius: 3
                                color: use.checked ? Theme.accent : Theme.colour("C_0C1017")
                                border.width: 1
                                border.color: use.checked ? Theme.accent : Theme.colour("C_2A3340")
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    visible: use.checked
                                    text: "\u2713"
                                    font.pixelSize: 10
                                    font.bold: true
                                    color: Theme.colour("#FFFFFF")
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: "Use"
                                font.pixelSize: 11
                                color: Theme.colour("C_C9D3DD")
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            hoverEnabled: true
                            onClicked: graph.NodeToggled(box.card.PrimaryId)
                            ToolTip.visible: containsMouse
                            ToolTip.text: "Switch this step on or off"
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: box.card.Note !== "" && !box.card.ShowUse && box.card.Chips.length === 0
                        Layout.fillWidth: true
                        Layout.maximumHeight: 28
                        text: box.card.Note
                        font.pixelSize: 10
                        wrapMode: Text.Wrap
                        clip: true
                        color: Theme.colour("#8B949E")
                    }
                    ProgressBar {
                        objectName: "CardProgress"
                        visible: box.card.ShowProgress
                        Layout.fillWidth: true
                        Layout.preferredHeight: 4
                        from: 0
                        to: 1
                        value: Math.max(graph.Progress, 0)
                        indeterminate: graph.Progress < 0
                    }
                }
                Rectangle {
                    visible: thumb.hasImage
                    Layout.preferredWidth: 66
                    Layout.preferredHeight: 46
                    Layout.alignment: Qt.AlignVCenter
                    radius: 4
                    clip: true
                    color: "transparent"
                    PictureItem {
                        id: thumb
                        anchors.fill: parent
                        image: box.card.Thumb
                    }
                }
            }
        }
    }
}
