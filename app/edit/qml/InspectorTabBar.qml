import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Look, Tools and Frame: the checked button is the controller's tab.
StyledBorder {
    id: bar

    required property EditorWindowController controller

    objectName: "InspectorTabBar"
    classes: ["segment"]
    padding: 2

    component TabButton: BoundToggle {
        property int index
        classes: ["seg"]
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumHeight: 36
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    RowLayout {
        spacing: 0
        TabButton {
            objectName: "LookTabButton"
            index: 0
            on: bar.controller.TabShown === 0
            onClicked: bar.controller.showInspectorTab(0)
            text: "Look"
            tip: "Stretch, curves, contrast and color"
        }
        TabButton {
            objectName: "ToolsTabButton"
            index: 1
            on: bar.controller.TabShown === 1
            onClicked: bar.controller.showInspectorTab(1)
            text: "Tools"
            tip: "Stars, gradient, sharpening and noise"
        }
        TabButton {
            objectName: "FrameTabButton"
            index: 2
            on: bar.controller.TabShown === 2
            onClicked: bar.controller.showInspectorTab(2)
            text: "Frame"
            tip: "A title and a frame for the saved picture"
        }
    }
}
