pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Edit

// The inspector column: the layer bar, the tab bar, the three tab panels of foldable cards in one
// scrolling area, and the output bar at the foot. The tab and layer buttons show the controller's
// state; every value is the editor's.
ColumnLayout {
    id: page

    required property EditorViewModel vm
    required property EditorWindowController controller
    // The editor window, untyped: its scale for the menus shown outside the scaled tree.
    readonly property var hostWindow: page.Window.window
    readonly property real uiScale: page.hostWindow && page.hostWindow.scaleFactor ? page.hostWindow.scaleFactor() : 1

    objectName: "editorInspector"
    spacing: 0

    LayerBar {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.topMargin: 12
        Layout.rightMargin: 16
        vm: page.vm
        controller: page.controller
    }
    InspectorTabBar {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.topMargin: 10
        Layout.rightMargin: 16
        controller: page.controller
    }
    ScrollView {
        id: scroll
        objectName: "InspectorScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 16 - 16
            x: 16
            y: 14
            spacing: 12

            ColumnLayout {
                objectName: "LookPanel"
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                visible: page.vm.IsLookTab
                spacing: 12
                StretchCard {
                    vm: page.vm
                    controller: page.controller
                }
                CurvesCard {
                    vm: page.vm
                    controller: page.controller
                }
                ToneCard {
                    vm: page.vm
                }
                ContrastCard {
                    vm: page.vm
                }
                ByColorCard {
                    vm: page.vm
                }
            }

            // The Tools and Frame panels are made the first time their tab shows, and then kept:
            // made up front they double the window's first frame.
            Loader {
                id: toolsPanel
                objectName: "ToolsPanel"
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                visible: page.vm.IsToolsTab
                onVisibleChanged: toolsPanel.make()
                Component.onCompleted: toolsPanel.make()
                function make() {
                    if (visible && !item)
                        setSource("ToolsTab.qml", {"vm": page.vm, "controller": page.controller});
                }
                // The window's scale is known only once the column is in the window.
                onLoaded: toolsPanel.item.uiScale = Qt.binding(() => page.uiScale)
            }

            Loader {
                id: framePanel
                objectName: "FramePanel"
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                visible: page.vm.IsFrameTab
                onVisibleChanged: framePanel.make()
                Component.onCompleted: framePanel.make()
                function make() {
                    if (visible && !item)
                        setSource("FrameTab.qml", {"vm": page.vm, "controller": page.controller});
                }
            }
        }
    }
    OutputBar {
        Layout.fillWidth: true
        vm: page.vm
        controller: page.controller
    }
}
