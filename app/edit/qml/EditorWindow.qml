pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// One editor window on one picture: the history column, the picture area and the inspector,
// all laid out at the application's UI scale. The window keeps no picture state: it shows the
// editor's properties and passes clicks, keys and pointer events on to the editor and to its
// controller, which asks the closing question and runs full-screen presentation.
StyledWindow {
    id: window

    required property EditorViewModel vm
    required property EditorWindowController controller
    property real uiScale: 1
    // The window state before full-screen presentation.
    property int savedVisibility: Window.Windowed

    // At a larger interface size the window and its smallest size grow with the content, so the
    // history, picture and inspector columns keep their room; fitted to its screen when shown.
    readonly property real sizeScale: window.uiScale > 1 ? window.uiScale : 1
    width: 1500 * window.sizeScale
    height: 920 * window.sizeScale
    minimumWidth: 1000 * window.sizeScale
    minimumHeight: 640 * window.sizeScale
    visible: true
    title: "Orvella · Edit"

    // A scale for content the window shows outside its own tree (menus), as the window's own.
    function scaleFactor(): real {
        return scaler.uiScale;
    }
    function fit() {
        // Fit mode first: the canvas then fits again whenever its size or frame changes.
        canvas.fitted = true;
        canvas.ApplyFit();
        canvas.forceActiveFocus();
    }
    function sendView() {
        const r = canvas.visibleImageRect;
        window.vm.ViewChanged(r.x, r.y, r.width, r.height, canvas.scale);
    }

    onClosing: close => {
        if (!window.controller.requestClose())
            close.accepted = false;
    }
    onVisibleChanged: {
        // Closed: a step still running is let go with the window.
        if (!window.visible && window.vm.Busy)
            window.vm.CancelStep();
    }
    Component.onCompleted: {
        window.controller.watchWindow(window);
        window.controller.CloseNow.connect(window.close);
        window.controller.FullScreenChanged.connect(window.present);
        // A new step shows at the top of the history; after an undo the list keeps its place.
        window.controller.HistoryAtTop.connect(scrollTimer.restart);
    }

    // Entering or leaving full screen: the window state, then a fit once the layout has the new size.
    function present(on: bool) {
        if (on) {
            window.savedVisibility = window.visibility === Window.FullScreen ? Window.Windowed : window.visibility;
            window.showFullScreen();
        } else {
            window.visibility = window.savedVisibility;
        }
        fitTimer.restart();
    }

    Timer {
        id: fitTimer
        interval: 0
        onTriggered: window.fit()
    }
    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: historyList.positionViewAtBeginning()
    }

    FocusScope {
        id: scaler
        objectName: "Scaler"
        readonly property real uiScale: window.uiScale > 0 ? window.uiScale : 1
        width: parent.width / scaler.uiScale
        height: parent.height / scaler.uiScale
        transform: Scale { xScale: scaler.uiScale; yScale: scaler.uiScale }
        focus: true

        Keys.onPressed: event => {
            event.accepted = window.controller.keyPressed(event.key, event.nativeScanCode, event.modifiers,
                                                          window.controller.textFocus());
        }

        Rectangle {
            objectName: "Body"
            anchors.fill: parent
            color: Theme.colour("C_0A0D13")

            RowLayout {
                anchors.fill: parent
                spacing: 0

                // History column.
                Rectangle {
                    objectName: "HistoryColumn"
                    Layout.preferredWidth: 268
                    Layout.fillHeight: true
                    visible: !window.vm.Presenting
                    color: Theme.colour("C_0E131B")

                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Theme.colour("C_1B212B")
                    }

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.topMargin: 14
                        anchors.rightMargin: 12 + 1
                        anchors.bottomMargin: 12
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.bottomMargin: 8
                            spacing: 8
                            StyledText {
                                classes: ["label"]
                                Layout.fillWidth: true
                                text: "HISTORY"
                            }
                            StyledButton {
                                objectName: "UndoButton"
                                text: "Undo"
                                font.pixelSize: 11
                                leftPadding: 9
                                rightPadding: 9
                                topPadding: 2
                                bottomPadding: 2
                                enabled: window.vm.CanUndo
                                ToolTip.text: window.vm.UndoTip
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                onClicked: window.controller.undo()
                            }
                            StyledButton {
                                objectName: "RedoButton"
                                text: "Redo"
                                font.pixelSize: 11
                                leftPadding: 9
                                rightPadding: 9
                                topPadding: 2
                                bottomPadding: 2
                                enabled: window.vm.CanRedo
                                ToolTip.text: window.vm.RedoTip
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                onClicked: window.controller.redo()
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            color: Theme.colour("C_0A0D13")
                            border.color: Theme.colour("C_222A36")
                            border.width: 1
                            radius: 6

                            ListView {
                                id: historyList
                                objectName: "HistoryScroll"
                                anchors.fill: parent
                                anchors.margins: 3
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                model: window.vm.History
                                ScrollBar.vertical: ScrollBar {
                                    policy: ScrollBar.AsNeeded
                                }

                                delegate: EditorBorder {
                                    id: historyRow
                                    required property int number
                                    required property string label
                                    required property string time
                                    required property real rowOpacity
                                    required property bool isCurrent
                                    required property bool restorable
                                    required property int stepIndex
                                    required property string tip

                                    width: ListView.view.width
                                    classes: historyRow.isCurrent ? ["current"] : []
                                    radius: 4

                                    StyledButton {
                                        objectName: "historyRow" + historyRow.stepIndex
                                        classes: ["menuitem"]
                                        leftPadding: 6
                                        rightPadding: 6
                                        topPadding: 5
                                        bottomPadding: 5
                                        enabled: historyRow.restorable
                                        opacity: historyRow.rowOpacity
                                        ToolTip.text: historyRow.tip
                                        ToolTip.visible: hovered
                                        ToolTip.delay: 600
                                        onClicked: window.controller.goTo(historyRow.stepIndex)

                                        contentItem: GridLayout {
                                            columns: 2
                                            columnSpacing: 6
                                            rowSpacing: 0
                                            StyledText {
                                                classes: ["muted"]
                                                Layout.preferredWidth: 20
                                                Layout.alignment: Qt.AlignTop
                                                font.pixelSize: 11
                                                text: historyRow.number
                                            }
                                            StyledText {
                                                Layout.fillWidth: true
                                                wrapMode: Text.Wrap
                                                font.pixelSize: 12
                                                text: historyRow.label
                                            }
                                            Item {
                                                Layout.preferredWidth: 20
                                            }
                                            StyledText {
                                                classes: ["muted"]
                                                Layout.fillWidth: true
                                                font.pixelSize: 10
                                                text: historyRow.time
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Picture area.
                Item {
                    objectName: "CentreCell"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ColumnLayout {
                        id: centre
                        objectName: "Centre"
                        anchors.fill: parent
                        anchors.leftMargin: window.vm.Presenting ? 0 : 14
                        anchors.topMargin: window.vm.Presenting ? 0 : 10
                        anchors.rightMargin: window.vm.Presenting ? 0 : 8
                        anchors.bottomMargin: window.vm.Presenting ? 0 : 12
                        spacing: 0

                        EditorViewBar {
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            visible: !window.vm.Presenting
                            vm: window.vm
                            onFitClicked: window.fit()
                            onActualClicked: canvas.ZoomActual(1)
                            onFullScreenClicked: window.controller.setFullScreen(true)
                        }

                        EditorToolBars {
                            Layout.fillWidth: true
                            vm: window.vm
                            controller: window.controller
                        }

                        Rectangle {
                            id: pictureFrame
                            objectName: "PictureFrame"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            color: Theme.colour("C_07090D")
                            radius: window.vm.Presenting ? 0 : 10
                            clip: true

                            EditCanvas {
                                id: canvas
                                objectName: "Canvas"
                                anchors.fill: parent
                                focus: true
                                panHeld: window.controller.PanHeld
                                picking: window.vm.PickingBackground
                                preview: window.vm.ShownPreview
                                crop: window.vm.ShownCrop
                                cropRect: window.vm.CropRect
                                imageWidth: window.vm.ImageWidth
                                imageHeight: window.vm.ImageHeight
                                frame: window.vm.FrameOverlay
                                frameMargin: window.vm.FrameMargin
                                isCropping: window.vm.IsCropping
                                cropSelection: window.vm.CropSelection
                                cropAspectRatio: window.vm.CropAspectRatio
                                cropCentred: window.vm.CropCentred
                                cropRotation: window.vm.CropRotation
                                stampMode: window.vm.StampActive
                                stampRadius: window.vm.StampRadius
                                stampHardness: window.vm.StampHardness
                                stampSource: window.vm.StampSource
                                stampOffset: window.vm.StampOffset
                                onCropSelectionChanged: {
                                    if (canvas.cropSelection !== window.vm.CropSelection)
                                        window.vm.CropSelection = canvas.cropSelection;
                                }
                                onCropRotationChanged: {
                                    if (canvas.cropRotation !== window.vm.CropRotation)
                                        window.vm.CropRotation = canvas.cropRotation;
                                }
                                onViewChanged: window.sendView()
                                onPointerOverImage: point => window.vm.PointerOver(point)
                                onStampStarted: (alt, point) => window.vm.StampStart(alt, point.x, point.y)
                                onStampMoved: point => window.vm.StampMove(point.x, point.y)
                                onStampEnded: window.vm.StampEnd()
                                onImageClicked: point => {
                                    if (window.vm.PickingBackground)
                                        window.vm.pickBackground(point.x, point.y);
                                }
                            }

                            PictureBadge {
                                objectName: "BeforeBadge"
                                anchors.left: parent.left
                                anchors.top: parent.top
                                anchors.margins: 8
                                visible: window.vm.ComparingOriginal
                                text: "BEFORE · as opened"
                                bold: true
                            }

                            PictureBadge {
                                objectName: "PixelReadout"
                                anchors.left: parent.left
                                anchors.bottom: parent.bottom
                                anchors.margins: 8
                                width: Math.min(implicitWidth, parent.width - 16)
                                visible: window.vm.ShowPixelInfo
                                textObjectName: "PixelText"
                                monospace: true
                                richText: true
                                text: window.controller.readout(window.vm.PixelInfo)
                            }

                            PictureBadge {
                                objectName: "FullScreenHint"
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.top: parent.top
                                anchors.topMargin: 18
                                leftPadding: 12
                                rightPadding: 12
                                topPadding: 5
                                bottomPadding: 5
                                radius: 6
                                visible: window.controller.HintVisible
                                text: "Full screen · Esc, F or F11 leaves"
                                fontSize: 12
                            }

                            BusyPanel {
                                objectName: "BusyPanel"
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 18
                                vm: window.vm
                            }
                        }
                    }
                }

                // Inspector.
                Rectangle {
                    objectName: "Inspector"
                    Layout.preferredWidth: 372
                    Layout.fillHeight: true
                    visible: !window.vm.Presenting
                    color: Theme.colour("C_0E131B")

                    Rectangle {
                        width: 1
                        height: parent.height
                        color: Theme.colour("C_1B212B")
                    }

                    EditorInspector {
                        anchors.fill: parent
                        anchors.leftMargin: 1
                        vm: window.vm
                        controller: window.controller
                    }
                }
            }
        }
    }
}
