pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Projects

// Every saved project as a card, with buttons to open it in the editor, to stitch a mosaic's
// panels again and to show its folder. Refreshes when first shown, on "Refresh" and on F5.
StyledWindow {
    id: window

    property real uiScale: 1
    property ProjectsWindowModel model: ProjectsWindowModel {}
    property bool refreshedOnce: false

    objectName: "projectsWindow"
    title: "Orvella · Projects"
    width: 1080
    height: 760
    minimumWidth: 620
    minimumHeight: 420

    onVisibleChanged: {
        if (window.visible && !window.refreshedOnce) {
            window.refreshedOnce = true;
            window.model.OnRefresh();
        }
    }

    Shortcut {
        sequences: ["F5"]
        context: Qt.WindowShortcut
        onActivated: window.model.OnRefresh()
    }

    // Lays the content out at the window size divided by the scale, then scales it up.
    Item {
        id: scaler
        objectName: "Scaler"
        readonly property real factor: window.uiScale > 0 ? window.uiScale : 1
        width: window.width / scaler.factor
        height: window.height / scaler.factor
        transform: Scale {
            xScale: scaler.factor
            yScale: scaler.factor
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 22
                    Layout.topMargin: 18
                    Layout.rightMargin: 22
                    Layout.bottomMargin: 12
                    spacing: 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        StyledText {
                            text: "Projects"
                            font.pixelSize: 16
                            font.weight: 600
                        }
                        StyledText {
                            objectName: "RootText"
                            Layout.fillWidth: true
                            text: window.model.RootText
                            font.pixelSize: 12
                            color: Theme.colour("C_AEB8C4")
                            elide: Text.ElideRight
                        }
                    }
                    StyledButton {
                        objectName: "openRootButton"
                        text: "Open the folder"
                        ToolTip.visible: hovered
                        ToolTip.text: "The folder the projects are kept in"
                        onClicked: window.model.OnOpenRoot()
                    }
                    StyledButton {
                        objectName: "refreshButton"
                        text: "Refresh"
                        onClicked: window.model.OnRefresh()
                    }
                }

                ScrollView {
                    id: scroll
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 22
                    Layout.rightMargin: 22
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    contentWidth: scroll.availableWidth

                    Item {
                        width: scroll.availableWidth
                        implicitHeight: emptyText.visible ? emptyText.implicitHeight + 120 : cards.implicitHeight

                        StyledText {
                            id: emptyText
                            objectName: "EmptyText"
                            visible: window.model.EmptyVisible
                            y: 60
                            width: Math.min(460, parent.width)
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            font.pixelSize: 13
                            color: Theme.colour("C_AEB8C4")
                            text: "No projects yet. In the editor, Save as project… keeps a picture here (without its stars, the stars, its stacks and its settings), to open again and work on later."
                        }
                        Flow {
                            id: cards
                            objectName: "Cards"
                            width: parent.width
                            spacing: 14
                            Repeater {
                                model: window.model.Cards
                                delegate: ProjectCardView {
                                    required property ProjectCard modelData
                                    card: modelData
                                    onOpenClicked: window.model.OnOpen(modelData)
                                    onStitchClicked: window.model.OnStitch(modelData)
                                    onShowFolderClicked: window.model.OnShowFolder(modelData)
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    implicitHeight: statusText.implicitHeight + 20
                    color: Theme.colour("C_0E131B")
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.colour("C_1B212B")
                    }
                    StyledText {
                        id: statusText
                        objectName: "StatusText"
                        x: 22
                        y: 10
                        width: parent.width - 44
                        elide: Text.ElideRight
                        text: window.model.StatusText
                        font.pixelSize: 12
                        color: Theme.colour("C_AEB8C4")
                    }
                }
            }
        }
    }
}
