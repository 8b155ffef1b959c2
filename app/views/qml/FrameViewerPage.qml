pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The frame viewer page (view mode 0), beside the frames list: the selected frame or stack large: its header with the verdict buttons, the picture in a dark
// rounded viewport with the drawn layers and heads-up controls over it, and the caption strip.
// The floating panels lie over the whole page and hide with it.
Item {
    id: page

    required property MainViewModel vm
    // The frame viewer (FrameViewer): a plain object for QML's tools.
    readonly property var viewer: pageState.Viewer
    readonly property ViewerPage state: pageState
    readonly property HeroViewport viewport: viewport
    // The colour behind the viewport, which its rounded corners show.
    property color backdrop: Theme.appBg
    readonly property var heroSource: {
        // A stack building up, or replayed after, shows the step on screen once it is drawn.
        if (page.vm.StackDialog.BuildUpVisible && page.vm.StackDialog.HeroDisplay !== undefined)
            return page.vm.StackDialog.HeroDisplay;
        if (pageState.StackShown) return page.vm.StackDialog.StackPicture;
        if (page.viewer.IsShowingReference && page.viewer.ReferencePreview !== undefined) return page.viewer.ReferencePreview;
        return page.viewer.HeroDisplay;
    }
    readonly property bool hasPicture: page.heroSource !== undefined && page.heroSource !== null
    readonly property bool hasSkyData: skyLayer.hasAnnotations

    signal stacksClicked(Item button)
    signal openWithClicked(Item button)
    signal workflowsClicked()
    signal editClicked()
    signal mosaicClicked()
    signal saveMenuPicture()
    signal saveMenuCopy()
    signal saveMenuStack()

    objectName: "FrameViewerPage"
    clip: page.width - 28 < page.narrowestColumn
    readonly property real narrowestColumn: 100

    ViewerPage {
        id: pageState
        vm: page.vm as QtObject
        viewMode: page.vm.ViewMode
        viewerMode: page.vm.ViewerMode
    }

    // The main view's controller: playback steps the selection through it (none: no stepping).
    property MainViewController controller: null
    // Where the floating panels float (the main view's layer over the whole window), and the item
    // whose bottom edge they keep above (the workspace); none: this page for both.
    property Item panelHost: null
    property Item panelLimit: null

    // "Open with": the outside programs, built afresh at each click below the button.
    ViewerMenus {
        id: viewerMenus
        viewModel: page.vm ? page.vm.OpenWith : null
    }
    CodeMenu {
        id: openWithMenu
        objectName: "OpenWithMenu"
    }

    // Blinking and playback run on the controller's timers; the two toggles mirror them.
    function setBlinking(on: bool) {
        if (page.controller)
            page.controller.blinkToggled(on);
        bottomBar.blinkToggle.checked = page.controller !== null && page.controller.blinking;
    }
    function setPlaying(on: bool) {
        if (page.controller)
            page.controller.playToggled(on);
        bottomBar.playToggle.checked = page.controller !== null && page.controller.playing;
    }
    function setSpeed(index: int) {
        if (page.controller)
            page.controller.speedChanged(index);
    }
    Connections {
        target: page.controller
        function onBlinkingChanged() {
            bottomBar.blinkToggle.checked = page.controller.blinking;
        }
        function onPlayingChanged() {
            bottomBar.playToggle.checked = page.controller.playing;
        }
    }

    ColumnLayout {
            objectName: "ViewerGrid"
            // Never narrower than the captions can wrap in: while the window lays out its panes
            // the page can be squeezed to nothing, and captions wrapped a letter a line would
            // overflow the column, whose sizes then change at every pass and never settle. A page
            // that narrow cuts the column instead.
            x: 14
            y: 10
            width: Math.max(page.narrowestColumn, page.width - 28)
            height: Math.max(0, page.height - 20)
            spacing: 0

            // Nothing in the column may widen it past the page: in a narrow viewer the header
            // puts its buttons under the names and the picture keeps to the page.
            ViewerHeader {
                objectName: "ViewerHeader"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.bottomMargin: 8
                vm: page.vm
                state: pageState
            }

            HeroViewport {
                id: viewport
                objectName: "HeroViewport"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.fillHeight: true
                picture: heroImage
                cornerRadius: 10
                cornerColor: page.backdrop
                buildUpVisible: page.vm.StackDialog.BuildUpVisible
                onBuildUpFocusClicked: (fx, fy) => page.vm.Stacking.SetBuildUpFocus(fx, fy)
                // Fit and 1:1 switch the picture's resolution first.
                onZoomFitRequested: page.controller ? page.controller.zoomFit(viewport) : viewport.FitImage()
                onActualSizeRequested: page.controller ? page.controller.zoomActual(viewport) : viewport.ActualSize()

                Rectangle {
                    anchors.fill: parent
                    color: Theme.colour("C_07090D")
                }
                HeroPicture {
                    id: heroImage
                    objectName: "HeroImage"
                    image: page.heroSource
                    // The reference's alignment while it blinks on screen, before zoom and pan.
                    transform: Matrix4x4 {
                        matrix: page.controller ? page.controller.alignMatrixAt(page.controller.alignMatrix, viewport.zoom)
                                                : Qt.matrix4x4()
                    }
                }
                SkyOverlay {
                    id: skyLayer
                    objectName: "SkyLayer"
                    width: viewport.layerSize.width
                    height: viewport.layerSize.height
                    visible: page.viewer.ShowSky
                    annotations: page.viewer.SkyAnnotationData
                    look: SkyLooks.make(page.viewer.SkyFont, page.viewer.SkyColours, page.viewer.SkyTextScale,
                                        page.viewer.SkyLabelBackground)
                    bin: page.viewer.SkyBin
                    showConstellations: page.viewer.SkyConstellations
                    showObjects: page.viewer.SkyObjects
                    showGrid: page.viewer.SkyGrid
                    showNamedStars: page.viewer.SkyNamedStars
                    showDetected: page.viewer.SkyDetected
                    showCompass: page.viewer.SkyCompass
                    density: page.viewer.SkyDensity
                    horizonOn: page.viewer.SkyHorizonOn
                    horizon: page.viewer.SkyHorizon
                }
                CropMarker {
                    objectName: "CropLayer"
                    width: viewport.layerSize.width
                    height: viewport.layerSize.height
                    visible: page.vm.StackDialog.BuildUpVisible
                    rect: page.vm.StackDialog.CropMarker
                }
                // Two stacks of the session side by side: stack B right of the divider.
                SplitLayer {
                    objectName: "SplitOverlay"
                    width: viewport.layerSize.width
                    height: viewport.layerSize.height
                    visible: pageState.StackShown && hasSource
                    picture: page.vm.Stacking.StackSplitPicture
                    leftLabel: page.vm.Stacking.StackSplitLeft
                    rightLabel: page.vm.Stacking.StackSplitRight
                    leftBrush: page.vm.Stacking.StackSplitLeftBrush
                    rightBrush: page.vm.Stacking.StackSplitRightBrush
                    position: page.vm.Stacking.StackSplitPosition
                    onPositionChanged: page.vm.Stacking.StackSplitPosition = position
                }
                // The stack's outline and tag; both let the pointer through to the picture.
                Rectangle {
                    objectName: "StackOutline"
                    anchors.fill: parent
                    visible: pageState.StackShown
                    color: "transparent"
                    border.width: 3
                    border.color: page.vm.Stacking.ShownStackAccent
                    radius: 10
                }
                Rectangle {
                    objectName: "StackTag"
                    visible: pageState.StackShown
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 12
                    // 56 above the bottom edge, just clear of a one-row bottom bar; above the
                    // bar's rows when a narrow picture wraps them.
                    anchors.bottomMargin: Math.max(56, bottomBar.height + 8)
                    implicitWidth: tagText.implicitWidth + 24
                    implicitHeight: tagText.implicitHeight + 6
                    radius: 9
                    color: Theme.colour("C_E60E131B")
                    border.color: page.vm.Stacking.ShownStackAccent
                    StyledText {
                        id: tagText
                        objectName: "StackTagText"
                        anchors.centerIn: parent
                        text: page.vm.Stacking.ShownStackTag
                        font.pixelSize: 12
                        font.weight: 700
                        color: page.vm.Stacking.ShownStackAccent
                    }
                }
                StyledText {
                    objectName: "HintText"
                    anchors.centerIn: parent
                    visible: !pageState.HasSelection
                    text: "Select a frame to preview it."
                    color: Theme.colour("C_6B7683")
                    font.pixelSize: 14
                }

                ViewerToolStrip {
                    id: toolStrip
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 8
                    availableWidth: viewport.width
                    // Ends 6 above the bottom bar's boxes, however many rows each wraps to.
                    maximumHeight: viewport.height - 8 - (bottomBar.visible ? bottomBar.height + 6 : 0)
                    vm: page.vm
                    state: pageState
                    viewer: page.viewer
                    hasPicture: page.hasPicture
                    onStacksClicked: button => page.stacksClicked(button)
                    onOpenWithClicked: button => {
                        openWithMenu.model = viewerMenus.openWithMenu();
                        openWithMenu.openAt(button, 0, 0);
                        page.openWithClicked(button);
                    }
                    onWorkflowsClicked: page.workflowsClicked()
                    onEditClicked: page.editClicked()
                    onMosaicClicked: page.mosaicClicked()
                    onSaveMenuPicture: page.saveMenuPicture()
                    onSaveMenuCopy: page.saveMenuCopy()
                    onSaveMenuStack: page.saveMenuStack()
                }
                ViewerBottomBar {
                    id: bottomBar
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    // The bar and the strip share the picture's height, 6 apart: each takes what
                    // it needs while both fit; else the bar keeps at least half of it and the
                    // strip at least 100 (three rows), and each scrolls inside its share.
                    height: Math.min(implicitHeight, toolStrip.visible
                                     ? Math.max((viewport.height - 14) / 2,
                                                viewport.height - 14 - Math.min(toolStrip.naturalHeight, 100))
                                     : viewport.height)
                    vm: page.vm
                    state: pageState
                    viewer: page.viewer
                    viewport: viewport
                    onPlayToggled: on => page.setPlaying(on)
                    onSpeedChanged: index => page.setSpeed(index)
                    onBlinkToggled: on => page.setBlinking(on)
                    onCompareWithBest: {
                        if (page.controller)
                            page.controller.compareWithBest();
                    }
                }
                // The pinned blink reference, and whether it is the picture on screen.
                Rectangle {
                    objectName: "ReferenceBadge"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    // Under the tool strip when the two would meet in a narrow picture.
                    y: toolStrip.visible && toolStrip.x + toolStrip.width + 10 + width + 10 > viewport.width
                       ? toolStrip.y + toolStrip.height + 6 : 10
                    visible: page.viewer.HasReference && !pageState.StackShown
                    implicitWidth: badgeRow.implicitWidth + 20
                    implicitHeight: badgeRow.implicitHeight + 8
                    radius: 8
                    color: Theme.colour("C_E60E131B")
                    border.color: Theme.colour("C_2A3340")
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            objectName: "RefTag"
                            visible: page.viewer.IsShowingReference
                            implicitWidth: refText.implicitWidth + 12
                            implicitHeight: refText.implicitHeight + 2
                            radius: 6
                            color: Theme.colour("C_2A2140")
                            border.color: Theme.colour("C_7C5CBF")
                            Text {
                                id: refText
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: "REF"
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                                font.weight: 700
                                color: Theme.colour("C_C0AEE8")
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: page.viewer.ReferenceLabel
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.colour("C_A9B4C0")
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: page.viewer.HasBlinkAlignText
                            text: page.viewer.BlinkAlignText
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            color: Theme.colour("C_8B949E")
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            CaptionStrip {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.topMargin: 10
                state: pageState
                viewer: page.viewer
                vm: page.vm
            }
    }

    // The floating panels float over the whole window when the main view gives them its layer
    // (over the rail, the top bar and the workspace, kept above the workspace's bottom); alone,
    // over this page. They show in the single-frame view only and keep their open flags.
    SkyStylePanel {
        parent: page.panelHost ? page.panelHost : page
        open: page.viewer.SkyStyleOpen && pageState.IsSingleView
        vm: page.vm
        viewer: page.viewer
        viewport: viewport
        limit: page.panelLimit ? page.panelLimit : page
    }
    DisplayPanel {
        parent: page.panelHost ? page.panelHost : page
        open: page.viewer.DisplayPanelOpen && pageState.IsSingleView
        vm: page.vm
        viewer: page.viewer
        viewport: viewport
        limit: page.panelLimit ? page.panelLimit : page
    }
    HeaderPanel {
        parent: page.panelHost ? page.panelHost : page
        open: page.viewer.HeaderOpen && pageState.IsSingleView
        viewer: page.viewer
        viewport: viewport
        limit: page.panelLimit ? page.panelLimit : page
        onCopyHeader: pageState.copyHeader()
    }
    BuildUpFloatingPanel {
        parent: page.panelHost ? page.panelHost : page
        open: page.vm.StackDialog.BuildUpVisible && pageState.IsSingleView
        vm: page.vm
        viewport: viewport
        limit: page.panelLimit ? page.panelLimit : page
    }
}
