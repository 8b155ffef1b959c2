import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Clone and heal: the mode, the brush and the layer it paints.
OptionBar {
    id: bar

    required property EditorViewModel vm

    objectName: "StampBar"
    visible: bar.vm.StampActive
    lineSpacing: 2

    BarGroup {
        lineSpacing: bar.lineSpacing
        StyledBorder {
            classes: ["segment"]
            padding: 2
            Layout.alignment: Qt.AlignVCenter
            Row {
                BoundToggle {
                    objectName: "HealButton"
                    classes: ["seg"]
                    font.pixelSize: 11
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 1
                    bottomPadding: 1
                    text: "Heal"
                    tip: "Copies the source's texture and noise but, as the stroke ends, shifts it to the level and color round the stroke so it joins without a seam. For star halos and gradients"
                    on: bar.vm.StampHeal
                    onClicked: bar.vm.setStampHeal(true)
                }
                BoundToggle {
                    objectName: "CloneButton"
                    classes: ["seg"]
                    font.pixelSize: 11
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 1
                    bottomPadding: 1
                    text: "Clone"
                    tip: "Copies the source as it is. Pick a source of the same brightness"
                    on: !bar.vm.StampHeal
                    onClicked: bar.vm.setStampHeal(false)
                }
            }
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        tip: "The brush radius in picture pixels ([ and ] change it)"
        StyledText { font.pixelSize: 11; text: "Size" }
        BarSlider {
            objectName: "StampRadiusSlider"
            Layout.preferredWidth: 90
            from: 2
            to: 400
            value: bar.vm.StampRadius
            onEdited: v => bar.vm.StampRadius = v
        }
        StyledText {
            classes: ["muted"]
            font.pixelSize: 11
            Layout.preferredWidth: 42
            text: bar.vm.StampRadiusText
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        tip: "How much of the brush is painted in full (the dashed circle); the rest falls off softly to nothing at the edge"
        StyledText { font.pixelSize: 11; text: "Hardness" }
        BarSlider {
            Layout.preferredWidth: 70
            value: bar.vm.StampHardness
            onEdited: v => bar.vm.StampHardness = v
        }
        StyledText {
            classes: ["muted"]
            font.pixelSize: 11
            Layout.preferredWidth: 34
            text: bar.vm.StampHardnessText
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        tip: "How much of the source shows through. It is the stroke's: going over a spot again in the same stroke does not add"
        StyledText { font.pixelSize: 11; text: "Opacity" }
        BarSlider {
            Layout.preferredWidth: 70
            from: 0.05
            to: 1
            value: bar.vm.StampOpacity
            onEdited: v => bar.vm.StampOpacity = v
        }
        StyledText {
            classes: ["muted"]
            font.pixelSize: 11
            Layout.preferredWidth: 34
            text: bar.vm.StampOpacityText
        }
    }
    BarGroup {
        lineSpacing: bar.lineSpacing
        tip: "The layer the stamp paints: the one picked at the top of the panel. A star's halo is in the STARS layer"
        StyledText {
            objectName: "StampLayerLabel"
            font.pointSize: 7.875  // 10.5 px at 96 dpi
            font.weight: Font.DemiBold
            color: Theme.colour("C_9FC2DC")
            text: bar.vm.ActiveLayerSectionLabel
        }
    }
}
