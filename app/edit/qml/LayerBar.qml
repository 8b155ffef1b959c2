import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Which layer of a separated picture the look controls edit, whether the preview shows the
// stars, and the merge of the two layers. The layer buttons show the controller's state.
ColumnLayout {
    id: bar

    required property EditorViewModel vm
    required property EditorWindowController controller

    objectName: "LayerBar"
    spacing: 6
    visible: bar.vm.ShowLayerBar

    StyledBorder {
        classes: ["segment"]
        Layout.fillWidth: true
        padding: 2
        RowLayout {
            spacing: 0
            BoundToggle {
                objectName: "PictureLayerButton"
                classes: ["seg"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Picture (starless)"
                tip: "The picture without its stars (the nebulosity)"
                on: bar.controller.PictureLayerChecked
                onClicked: bar.controller.showLayer(0)
            }
            BoundToggle {
                objectName: "StarsLayerButton"
                classes: ["seg"]
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Stars"
                tip: "The stars, stretched on their own and put over the picture"
                on: bar.controller.StarsLayerChecked
                onClicked: bar.controller.showLayer(1)
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        StyledCheckBox {
            objectName: "ShowStarsBox"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            font.pixelSize: 12
            leftPadding: 6
            text: "Show stars"
            checked: bar.vm.ShowStars
            onToggled: bar.vm.ShowStars = checked
            ToolTip.text: "Off to see the picture without its stars while you edit it. A saved picture always has them"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        StyledButton {
            objectName: "MergeLayersButton"
            classes: ["apply"]
            Layout.alignment: Qt.AlignVCenter
            text: "Merge layers"
            ToolTip.text: "Done tuning the layers apart? Bakes in the current look of both Picture and Stars and merges them into one layer, for curves, contrast, color and denoise on the whole picture (Undo un-merges)"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.controller.mergeStars()
        }
    }
}
