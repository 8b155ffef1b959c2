import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell

// One line of an inspector table: the muted label takes the free width, the value sits at the
// right edge in the metric style (or in its own colour). Never hidden; a missing value reads "-".
RowLayout {
    id: line

    property string label
    property string labelTip
    property string value
    property string valueTip
    // Transparent: the metric style's colour.
    property color valueColour: "transparent"
    // A second piece after the value, in its own colour (the FWHM line's arc seconds).
    property string extra
    property color extraColour: "transparent"

    spacing: 8

    StyledText {
        id: labelText
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        classes: ["muted"]
        text: line.label
        elide: Text.ElideRight
        HoverHandler {
            id: labelHover
        }
        ToolTip.visible: labelHover.hovered && line.labelTip !== ""
        ToolTip.delay: 600
        ToolTip.text: line.labelTip
    }
    Row {
        spacing: 0
        StyledText {
            id: valueText
            classes: ["metric"]
            text: line.value
            color: line.valueColour.a > 0 ? line.valueColour : valueText.look.foreground
            HoverHandler {
                id: valueHover
            }
            ToolTip.visible: valueHover.hovered && line.valueTip !== ""
            ToolTip.delay: 600
            ToolTip.text: line.valueTip
        }
        StyledText {
            id: extraText
            visible: line.extra !== ""
            classes: ["metric"]
            text: " " + line.extra
            color: line.extraColour.a > 0 ? line.extraColour : extraText.look.foreground
        }
    }
}
