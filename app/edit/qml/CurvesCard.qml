pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The active layer's four tone curves, one at a time over the preview's histogram. The channel
// buttons' checks and " •" marks are the controller's.
Card {
    id: card

    required property EditorWindowController controller

    objectName: "CurvesCard"
    foldKey: "curves"
    open: card.vm.CurvesOpen
    title: "CURVES"
    spacing: 6
    header: [
        StyledButton {
            objectName: "ResetCurveLink"
            classes: ["link"]
            text: "Reset"
            ToolTip.text: "Straight line again"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: card.controller.resetCurve()
        }
    ]

    StyledBorder {
        objectName: "CurveChannels"
        classes: ["segment"]
        padding: 1
        visible: card.vm.IsColour
        Layout.alignment: Qt.AlignLeft

        Row {
            Repeater {
                model: ["CurveMasterButton", "CurveRedButton", "CurveGreenButton", "CurveBlueButton"]
                delegate: BoundToggle {
                    required property int index
                    required property string modelData
                    objectName: modelData
                    classes: ["seg"]
                    text: card.controller.CurveTexts[index]
                    on: card.controller.CurveShown === index
                    onClicked: card.controller.showCurveChannel(index)
                }
            }
        }
    }
    CurveEditor {
        id: curves
        objectName: "Curves"
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        curve: card.vm.CurrentCurve
        histogram: card.vm.Histogram
        lineColor: card.vm.CurveColor
        onCurveEdited: {
            card.vm.CurrentCurve = curves.curve;
            card.controller.updateCurveTabs();
        }
        HoverHandler { id: curveHover }
        ToolTip.text: "Click to add a point, drag to move it, double-click or right-click a point to remove it"
        ToolTip.visible: curveHover.hovered
        ToolTip.delay: 1200
    }
}
