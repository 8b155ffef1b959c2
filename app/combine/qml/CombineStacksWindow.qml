pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Combine

// "Color picture from stacks": a stack file per filter from anywhere on the disk, each with its
// filter role, a palette those roles allow, and "Combine and edit". The layout holds no logic:
// rows, palettes, notes and the run all belong to the view model.
StyledWindow {
    id: window

    required property CombineStacksViewModel vm
    // The main window's interface scale when the window was made; later changes are not followed.
    property real uiScale: 1

    objectName: "combineWindow"
    title: "Color picture from stacks"
    width: 760
    height: 560
    minimumWidth: 560
    minimumHeight: 380

    // Closing stops a running combination; the window goes on closing.
    onClosing: window.vm.Cancel()

    // "Stop" while a combination runs, "Close" otherwise.
    function cancelCaption(busy: bool): string {
        return busy ? "Stop" : "Close";
    }
    function onCancel() {
        if (window.vm.Busy)
            window.vm.Cancel();
        else
            window.close();
    }

    FileDialog {
        id: addDialog
        objectName: "combineAddDialog"
        title: "Add stacks"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["FITS, XISF and TIFF stacks (*.fits *.fit *.fts *.xisf *.tif *.tiff)", "All (*)"]
        onAccepted: window.vm.AddFiles(addChoice.urls())
    }
    FileChoice {
        id: addChoice
        dialog: addDialog
    }

    Shortcut {
        sequence: "Escape"
        enabled: window.vm.Idle
        onActivated: window.close()
    }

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

        DropArea {
            objectName: "combineDrop"
            anchors.fill: parent
            onEntered: drag => drag.accept(Qt.CopyAction)
            onDropped: drop => {
                if (window.vm.Busy || !drop.hasUrls)
                    return;
                window.vm.AddFiles(drop.urls);
                drop.accept(Qt.CopyAction);
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.topMargin: 18
                Layout.rightMargin: 22
                Layout.bottomMargin: 12
                spacing: 6
                StyledText {
                    text: "Color picture from stacks"
                    font.pixelSize: 16
                    font.weight: 600
                }
                StyledText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.colour("C_AEB8C4")
                    text: "Stacks from anywhere on the disk, made here or in another program (APP, PixInsight, Siril): FITS, XISF or TIFF, 16 or 32 bit. Each file's filter is read from its header or its name; change it in its row if it is wrong. The stacks may be framed differently: they are lined up by their stars."
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                radius: 6
                border.width: 1
                border.color: Theme.colour("C_1B212B")
                color: Theme.colour("C_0E131B")

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0

                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        ListView {
                            id: fileList
                            objectName: "combineFiles"
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            anchors.topMargin: 6
                            anchors.bottomMargin: 6
                            visible: window.vm.HasFiles
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar {}
                            model: window.vm.Files
                            delegate: CombineFileEntry {
                                width: fileList.width
                                idle: window.vm.Idle
                                onRemoveClicked: entry => window.vm.RemoveRow(entry)
                            }
                        }

                        ColumnLayout {
                            anchors.centerIn: parent
                            visible: !window.vm.HasFiles
                            spacing: 10
                            StyledText {
                                Layout.alignment: Qt.AlignHCenter
                                text: "Drop the stacks here"
                                font.pixelSize: 14
                                color: Theme.colour("C_AEB8C4")
                            }
                            StyledButton {
                                objectName: "combineAddEmpty"
                                Layout.alignment: Qt.AlignHCenter
                                Layout.minimumWidth: 130
                                text: "Add stacks…"
                                onClicked: addDialog.open()
                            }
                        }
                    }

                    StyledButton {
                        objectName: "combineAddMore"
                        Layout.alignment: Qt.AlignLeft
                        Layout.leftMargin: 8
                        Layout.rightMargin: 8
                        Layout.bottomMargin: 8
                        visible: window.vm.HasFiles
                        enabled: window.vm.Idle
                        font.pixelSize: 12
                        text: "Add stacks…"
                        onClicked: addDialog.open()
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.topMargin: 12
                Layout.rightMargin: 22
                spacing: 6
                RowLayout {
                    spacing: 10
                    StyledText {
                        Layout.alignment: Qt.AlignVCenter
                        font.pixelSize: 13
                        text: "Palette"
                    }
                    ComboBox {
                        objectName: "combinePalette"
                        Layout.minimumWidth: 200
                        Layout.minimumHeight: 28
                        font.pixelSize: 12
                        enabled: window.vm.Idle
                        model: window.vm.PaletteNames
                        currentIndex: window.vm.PaletteIndex
                        onActivated: index => window.vm.PaletteIndex = index
                    }
                }
                StyledText {
                    objectName: "combinePaletteNote"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    classes: ["muted"]
                    text: window.vm.PaletteNote
                }
                StyledText {
                    objectName: "combineStatus"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    visible: window.vm.HasStatus
                    color: window.vm.StatusIsError ? Theme.colour("BadBrush") : Theme.textPrimary
                    text: window.vm.Status
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 14
                implicitHeight: bar.implicitHeight + 20
                color: Theme.colour("C_0E131B")
                Rectangle {
                    anchors.top: parent.top
                    width: parent.width
                    height: 1
                    color: Theme.colour("C_1B212B")
                }
                RowLayout {
                    id: bar
                    anchors.fill: parent
                    anchors.leftMargin: 22
                    anchors.rightMargin: 22
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    spacing: 8
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: busyBar.implicitHeight
                        ProgressBar {
                            id: busyBar
                            objectName: "combineBusy"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(220, parent.width)
                            indeterminate: true
                            visible: window.vm.Busy
                        }
                    }
                    StyledButton {
                        objectName: "combineCancel"
                        Layout.minimumWidth: 90
                        text: window.cancelCaption(window.vm.Busy)
                        onClicked: window.onCancel()
                    }
                    StyledButton {
                        objectName: "combineRun"
                        Layout.minimumWidth: 150
                        classes: ["accent"]
                        text: "Combine and edit"
                        enabled: window.vm.CanCombine
                        ToolTip.visible: hovered
                        ToolTip.text: "Line the stacks up, combine them and open the picture in the editor"
                        onClicked: window.vm.Combine()
                    }
                }
            }
        }
    }
}
