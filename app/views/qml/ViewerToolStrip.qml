pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Orvella.Shell
import Orvella.ViewModels
import Orvella.Views

// The heads-up row of tools in the picture's top left corner: the sky annotations and what they
// draw, the histogram and header panels, the stacks, the stack comparison, saving, outside
// programs and the workflow, editor and mosaic windows. It wraps onto more rows, 3 apart, when
// the picture is too narrow for one.
Column {
    id: strip

    required property MainViewModel vm
    required property ViewerPage state
    // The frame viewer (FrameViewer): a plain object for QML's tools.
    required property var viewer
    required property bool hasPicture
    // The widest the strip may grow (the picture's width less the margins).
    property real availableWidth: 0
    // The tallest the strip may be (the picture's height above its bottom bar), and the height
    // its rows would take unscrolled.
    property real maximumHeight: Infinity
    readonly property real naturalHeight: wrap.implicitHeight + 8
    // The defaults of the sliders' double-click (qmllint knows no MainViewModel as its base).
    readonly property var defaults: strip.vm
    readonly property alias annotateMenu: annotateMenu
    readonly property alias saveMenu: saveMenu

    signal stacksClicked(Item button)
    signal saveMenuPicture()
    signal saveMenuCopy()
    signal saveMenuStack()
    signal openWithClicked(Item button)
    signal workflowsClicked()
    signal editClicked()
    signal mosaicClicked()

    objectName: "ToolStrip"
    visible: strip.state.HasSelection

    HudBox {
        objectName: "ToolStripBox"

        // In a picture too short for every row above the bottom bar, the rows scroll inside the
        // box (wheel, drag or the bar beside them) instead of running under the bar.
        Flickable {
            id: scroller
            objectName: "ToolStripScroller"
            readonly property bool scrolls: wrap.implicitHeight > scroller.height + 0.5
            // The item with the keyboard focus, scrolled into view when it is one of the strip's.
            readonly property Item focused: Window.activeFocusItem
            width: wrap.implicitWidth
            height: Math.min(wrap.implicitHeight, Math.max(0, strip.maximumHeight - 8))
            contentWidth: wrap.implicitWidth
            contentHeight: wrap.implicitHeight
            clip: scroller.scrolls
            // Drawn through a layer while it scrolls: the software renderer does not clip the icons
            // (shapes) of a row scrolled out of view.
            layer.enabled: scroller.scrolls
            interactive: scroller.scrolls
            boundsBehavior: Flickable.StopAtBounds
            onFocusedChanged: {
                let item = scroller.focused;
                while (item && item !== wrap)
                    item = item.parent;
                if (!item || !scroller.scrolls)
                    return;
                const top = scroller.focused.mapToItem(wrap, 0, 0).y;
                const bottom = top + scroller.focused.height;
                if (top < scroller.contentY)
                    scroller.contentY = top;
                else if (bottom > scroller.contentY + scroller.height)
                    scroller.contentY = bottom - scroller.height;
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "ToolStripScrollBar"
                // Beside the rows, in the box, so that it covers none of them.
                parent: scroller.parent
                x: scroller.width + (scroller.scrolls ? 2 : 0)
                y: 0
                width: scroller.scrolls ? implicitWidth : 0
                height: scroller.height
                visible: scroller.scrolls
                policy: ScrollBar.AlwaysOn
            }

            WrapLayout {
                id: wrap
                objectName: "ToolStripWrap"
                itemSpacing: 3
                lineSpacing: 3
                availableWidth: Math.max(0, strip.availableWidth - 8 - 16)

                HudToggle {
                    objectName: "AnnotateToggle"
                    checked: strip.viewer.ShowSky
                    // With sky data, or a frame that is measured and solved as the overlay comes on.
                    enabled: strip.viewer.CanAnnotate
                    onToggled: strip.viewer.ShowSky = checked
                    contentItem: HudLabel { iconKey: "IconSky"; text: "Annotate" }
                }
                HudButton {
                    id: annotateButton
                    objectName: "AnnotateMenuButton"
                    enabled: strip.viewer.HasSkyData
                    leftPadding: 4
                    rightPadding: 4
                    tip: "What the annotations draw"
                    contentItem: HudLabel { chevron: true }
                    onClicked: annotateMenu.open()

                    ScaledFlyout {
                        id: annotateMenu
                        objectName: "AnnotateMenu"
                        y: annotateButton.height

                        ColumnLayout {
                            spacing: 2
                            width: Math.max(220, implicitWidth)

                            component MenuCheck: StyledCheckBox {
                                property string tip: ""
                                font.pixelSize: 12
                                Layout.minimumHeight: 24
                                leftPadding: 6
                                ToolTip.visible: hovered && tip !== ""
                                ToolTip.text: tip
                                ToolTip.delay: 500
                            }

                            StyledText {
                                classes: ["label"]
                                text: "ANNOTATIONS"
                                Layout.bottomMargin: 2
                            }
                            MenuCheck {
                                objectName: "SkyConstellationsCheck"
                                text: "Constellations"
                                tip: "IAU constellations (figures: Brennoway, CC BY 4.0)"
                                checked: strip.viewer.SkyConstellations
                                onToggled: strip.viewer.SkyConstellations = checked
                            }
                            MenuCheck {
                                objectName: "SkyObjectsCheck"
                                text: "Deep-sky objects"
                                tip: "Galaxies amber, nebulae pink, planetary nebulae teal, clusters blue"
                                checked: strip.viewer.SkyObjects
                                onToggled: strip.viewer.SkyObjects = checked
                            }
                            MenuCheck {
                                objectName: "SkyVisibleOnlyCheck"
                                text: "Only objects visible in the picture"
                                tip: "Only objects the picture actually shows"
                                Layout.leftMargin: 18
                                enabled: strip.viewer.SkyObjects
                                checked: strip.viewer.SkyVisibleOnly
                                onToggled: strip.viewer.SkyVisibleOnly = checked
                            }
                            MenuCheck {
                                text: "RA / Dec grid"
                                checked: strip.viewer.SkyGrid
                                onToggled: strip.viewer.SkyGrid = checked
                            }
                            MenuCheck {
                                text: "Named stars"
                                checked: strip.viewer.SkyNamedStars
                                onToggled: strip.viewer.SkyNamedStars = checked
                            }
                            MenuCheck {
                                text: "Detected stars"
                                tip: "Ring the stars the analysis found"
                                checked: strip.viewer.SkyDetected
                                onToggled: strip.viewer.SkyDetected = checked
                            }
                            MenuCheck {
                                text: "Compass"
                                checked: strip.viewer.SkyCompass
                                onToggled: strip.viewer.SkyCompass = checked
                            }
                            StyledText {
                                classes: ["muted"]
                                text: "Labels"
                                Layout.topMargin: 4
                            }
                            ViewerSlider {
                                objectName: "SkyDensitySlider"
                                Layout.fillWidth: true
                                from: 0
                                to: 1
                                stepSize: 0.1
                                snapMode: Slider.NoSnap
                                SliderReset.property: "SkyDensity"
                                SliderReset.source: strip.defaults
                                tip: "Fewer labels (left) to all that fit (right)"
                                bound: strip.viewer.SkyDensity
                                onEdited: value => strip.viewer.SkyDensity = value
                            }
                            MenuCheck {
                                objectName: "SkyHorizonCheck"
                                text: "Horizon"
                                tip: "Landscape photo: no annotations below the horizon"
                                Layout.topMargin: 6
                                checked: strip.viewer.SkyHorizonOn
                                onToggled: strip.viewer.SkyHorizonOn = checked
                            }
                            RowLayout {
                                objectName: "HorizonRow"
                                visible: strip.viewer.SkyHorizonOn
                                Layout.fillWidth: true
                                ViewerSlider {
                                    objectName: "SkyHorizonSlider"
                                    Layout.fillWidth: true
                                    from: 0.05
                                    to: 1
                                    stepSize: 0.01
                                    snapMode: Slider.NoSnap
                                    SliderReset.property: "SkyHorizon"
                                    SliderReset.source: strip.defaults
                                    tip: "Horizon height, from the top"
                                    bound: strip.viewer.SkyHorizon
                                    onEdited: value => strip.viewer.SkyHorizon = value
                                }
                                StyledText {
                                    objectName: "SkyHorizonText"
                                    classes: ["muted"]
                                    Layout.preferredWidth: 38
                                    horizontalAlignment: Text.AlignRight
                                    text: strip.viewer.SkyHorizonText
                                }
                            }
                            StyledButton {
                                objectName: "SkyStyleButton"
                                Layout.fillWidth: true
                                Layout.topMargin: 6
                                text: "Fonts and colors…"
                                font.pixelSize: 11
                                ToolTip.visible: hovered
                                ToolTip.text: "Font, size and colors"
                                ToolTip.delay: 500
                                onClicked: {
                                    strip.viewer.SkyStyleOpen = true;
                                    annotateMenu.close();
                                }
                            }
                        }
                    }
                }
                HudToggle {
                    objectName: "HistogramToggle"
                    tip: "Histogram, with stretch controls"
                    checked: strip.viewer.DisplayPanelOpen
                    onToggled: strip.viewer.DisplayPanelOpen = checked
                    contentItem: HudLabel { iconKey: "IconMetrics"; text: "Histogram" }
                }
                HudToggle {
                    objectName: "HeaderToggle"
                    tip: "The file's header"
                    checked: strip.viewer.HeaderOpen
                    onToggled: strip.viewer.HeaderOpen = checked
                    contentItem: HudLabel { iconKey: "IconTable"; text: "Header" }
                }
                HudButton {
                    id: stacksButton
                    objectName: "StacksButton"
                    tip: "The stacks of this target, or all of them: click one to show it, right-click to remove it. To make one, right-click a session, filter or target in the list on the left."
                    contentItem: HudLabel { iconKey: "IconStack"; text: "Stacks"; chevron: true }
                    onClicked: {
                        strip.stacksClicked(stacksButton);
                        stacksFlyout.open();
                    }

                    StacksFlyout {
                        id: stacksFlyout
                        y: stacksButton.height
                        vm: strip.vm
                        onMosaicClicked: strip.mosaicClicked()
                    }
                }
                // Two stacks of the session compared: A and B, blinking, a divider and their
                // difference. The toggles show the view model's state; a click runs the command.
                Row {
                    objectName: "StackCompareGroup"
                    spacing: 4
                    visible: strip.state.StackShown && strip.vm.Stacking.CanBlinkStacks

                    component CompareList: DropDown {
                        id: compareList
                        property string tip: ""
                        // As wide as the longest set name: the box's own text never runs over its
                        // neighbours.
                        readonly property string widestName: {
                            let widest = "";
                            const names = strip.vm.Stacking.StackSetNames;
                            for (let i = 0; i < names.length; ++i)
                                if (String(names[i]).length > widest.length)
                                    widest = String(names[i]);
                            return widest;
                        }
                        TextMetrics {
                            id: nameWidth
                            font: compareList.font
                            text: compareList.widestName
                        }
                        implicitWidth: Math.ceil(nameWidth.width) + compareList.leftPadding + compareList.rightPadding + 4
                        anchors.verticalCenter: parent.verticalCenter
                        implicitHeight: 28
                        font.pixelSize: 12
                        model: strip.vm.Stacking.StackSetNames
                        ToolTip.visible: hovered && tip !== ""
                        ToolTip.text: tip
                        ToolTip.delay: 500
                    }
                    component CompareToggle: HudToggle {
                        // Runs the command, which the check mark then follows; off while it runs.
                        property Command command: null
                        anchors.verticalCenter: parent.verticalCenter
                        checkable: false
                        enabled: command !== null && !command.running
                        onClicked: command.execute()
                    }

                    CompareList {
                        objectName: "StackBlinkAList"
                        tip: "Stack A"
                        currentIndex: strip.vm.Stacking.StackBlinkA
                        onActivated: index => strip.vm.Stacking.StackBlinkA = index
                    }
                    HudButton {
                        objectName: "StackSwapButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u21C4"
                        tip: "Swap A and B"
                        onClicked: strip.vm.Stacking.SwapStackBlinkCommand.execute()
                    }
                    CompareList {
                        objectName: "StackBlinkBList"
                        tip: "Stack B"
                        currentIndex: strip.vm.Stacking.StackBlinkB
                        onActivated: index => strip.vm.Stacking.StackBlinkB = index
                    }
                    CompareToggle {
                        objectName: "StackBlinkButton"
                        text: "Blink"
                        checked: strip.vm.Stacking.StackBlinking
                        command: strip.vm.Stacking.ToggleStackBlinkCommand
                        tip: "Flip the picture between A and B to see what the extra frames change (B; Space or Esc stops)"
                    }
                    CompareToggle {
                        objectName: "StackSplitButton"
                        text: "Slider"
                        checked: strip.vm.Stacking.StackSplitVisible
                        command: strip.vm.Stacking.ToggleStackSplitCommand
                        tip: "A on the left, B on the right of a divider you drag over the picture"
                    }
                    CompareToggle {
                        objectName: "StackDiffButton"
                        text: "Difference"
                        checked: strip.vm.Stacking.StackDiffShown
                        command: strip.vm.Stacking.ToggleStackDiffCommand
                        tip: "B minus A on the same pixels: amber where B is brighter, blue where it is dimmer"
                    }
                }
                HudButton {
                    id: saveButton
                    objectName: "SaveMenuButton"
                    enabled: strip.hasPicture
                    tip: "Save or copy the picture, or save the stack"
                    contentItem: HudLabel { iconKey: "IconSave"; text: "Save"; chevron: true }
                    onClicked: saveMenu.open()

                    ScaledFlyout {
                        id: saveMenu
                        objectName: "SaveMenu"
                        y: saveButton.height

                        ColumnLayout {
                            spacing: 1
                            width: Math.max(250, implicitWidth)

                            component MenuEntry: StyledButton {
                                property string tip: ""
                                classes: ["menuitem"]
                                Layout.fillWidth: true
                                ToolTip.visible: hovered && tip !== ""
                                ToolTip.text: tip
                                ToolTip.delay: 500
                            }

                            MenuEntry {
                                text: "Save picture…"
                                tip: "The picture as shown, with its annotations (JPEG or PNG). Press 1:1 first for the full size."
                                onClicked: {
                                    saveMenu.close();
                                    strip.saveMenuPicture();
                                }
                            }
                            MenuEntry {
                                text: "Copy picture"
                                tip: "Copy the picture as shown, with its annotations, to the clipboard"
                                onClicked: {
                                    saveMenu.close();
                                    strip.saveMenuCopy();
                                }
                            }
                            MenuEntry {
                                text: "Save stack…"
                                visible: strip.state.StackShown
                                tip: "The stack itself: 32-bit FITS with its sky solution, or full-size JPEG / JPEG XL (no annotations)"
                                onClicked: {
                                    saveMenu.close();
                                    strip.saveMenuStack();
                                }
                            }
                        }
                    }
                }
                HudButton {
                    id: openWithButton
                    objectName: "OpenWithButton"
                    enabled: strip.hasPicture
                    visible: strip.vm.ShowMosaicAndOpenWith
                    tip: "Open the stack, or the frame on screen, in PixInsight or Siril"
                    contentItem: HudLabel { text: "Open with"; chevron: true }
                    onClicked: strip.openWithClicked(openWithButton)
                }
                HudButton {
                    objectName: "WorkflowButton"
                    classes: ["accent"]
                    visible: strip.vm.HasWorkflows
                    tip: "Workflows for this target: for example RGB with Ha, or narrowband with the RGB stars, as steps you can see, set and run one by one"
                    contentItem: Row {
                        spacing: 6
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 13
                            height: 13
                            Shape {
                                anchors.fill: parent
                                scale: 13 / 24
                                transformOrigin: Item.TopLeft
                                ShapePath {
                                    strokeColor: Theme.colour("C_FFFFFF")
                                    strokeWidth: 2.3
                                    fillColor: "transparent"
                                    PathSvg { path: "M4,4.5 L10,4.5 L10,10 L4,10 Z M14,14 L20,14 L20,19.5 L14,19.5 Z M10,7.25 L12,7.25 C13,7.25 13,16.75 14,16.75" }
                                }
                            }
                        }
                        HudLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Workflows…"
                        }
                    }
                    onClicked: strip.workflowsClicked()
                }
                HudButton {
                    objectName: "EditButton"
                    visible: strip.vm.EditorHandOff.CanEdit
                    text: "Edit…"
                    tip: "Stretch, curves, color, sharpen and denoise this picture; take its stars out to stretch the nebulosity alone, or lay other stars over it"
                    onClicked: strip.editClicked()
                }
                HudButton {
                    objectName: "MosaicButton"
                    visible: strip.vm.ShowMosaicAndOpenWith
                    text: "Mosaic…"
                    tip: "Mosaic Stitcher: align, background-equalize, and multi-band blend multiple stacked FITS/XISF panels into a wide-field mosaic"
                    onClicked: strip.mosaicClicked()
                }
            }
        }
    }
}
