import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Stacking
import Orvella.ViewModels
import Orvella.Views

// The open inspector: the fold button fixed at the top and, scrolling under it, the stack
// section or the frame group with the move actions under it.
Rectangle {
    id: dock

    required property MainViewModel vm
    required property InspectorFacts facts
    // The view model as a plain object: its viewer's type is not visible to QML's tools.
    readonly property var model: dock.vm

    color: Theme.colour("C_0E131B")

    Rectangle {
        width: 1
        height: dock.height
        color: Theme.colour("C_1B212B")
    }

    StyledButton {
        id: foldButton
        objectName: "InspectorFoldButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 6
        classes: ["tool", "fold"]
        iconKey: "IconFoldRight"
        ToolTip.visible: foldButton.hovered
        ToolTip.delay: 600
        ToolTip.text: "Fold the inspector away - key ]"
        onClicked: dock.facts.ToggleInspectorCommand.execute()
    }

    ScrollView {
        id: scroll
        objectName: "InspectorScroll"
        anchors.top: foldButton.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 1
        contentWidth: scroll.availableWidth
        contentHeight: stack.implicitHeight + 16
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        clip: true

        ColumnLayout {
            id: stack
            x: 14
            width: scroll.availableWidth - 28
            spacing: 18

            InspectorStackSection {
                objectName: "InspectorStack"
                Layout.fillWidth: true
                visible: dock.facts.showStackInspector
                stack: dock.vm.StackDialog
                vm: dock.model.Stacking
            }
            ColumnLayout {
                objectName: "InspectorFrameGroup"
                Layout.fillWidth: true
                visible: !dock.facts.showStackInspector
                spacing: 18
                InspectorFrameSection {
                    Layout.fillWidth: true
                    facts: dock.facts
                }
                InspectorProfileSection {
                    objectName: "InspectorProfileSection"
                    Layout.fillWidth: true
                    viewer: dock.model.Viewer
                }
                InspectorFieldSection {
                    objectName: "InspectorFieldSection"
                    Layout.fillWidth: true
                    viewer: dock.model.Viewer
                }
                InspectorFileSection {
                    objectName: "InspectorFileSection"
                    Layout.fillWidth: true
                    facts: dock.facts
                }
                InspectorMeasureSection {
                    objectName: "InspectorMeasureSection"
                    Layout.fillWidth: true
                    facts: dock.facts
                }
                InspectorAiSection {
                    objectName: "InspectorAiSection"
                    Layout.fillWidth: true
                    facts: dock.facts
                    vm: dock.model
                }
            }
            InspectorActions {
                objectName: "InspectorActions"
                Layout.fillWidth: true
                facts: dock.facts
                moves: dock.vm.Moves
            }
        }
    }
}
