import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// A title and a frame drawn round the saved picture (and previewed round the picture here).
Card {
    id: card

    objectName: "TitleFrameCard"
    foldKey: "title"
    open: card.vm.TitleOpen
    title: "TITLE AND FRAME"

    StyledCheckBox {
        objectName: "FrameOnBox"
        text: "Frame the picture with a title"
        checked: card.vm.FrameOn
        onToggled: card.vm.FrameOn = checked
        ToolTip.text: "Shown here and saved with the picture"
        ToolTip.visible: hovered
        ToolTip.delay: 600
    }
    ColumnLayout {
        objectName: "FrameRows"
        Layout.fillWidth: true
        visible: card.vm.FrameOn
        spacing: 4

        ChoiceRow {
            objectName: "FrameStyleRow"
            label: "Style"
            model: card.vm.FrameStyleNames
            currentIndex: card.vm.FrameStyleIndex
            onActivated: index => card.vm.FrameStyleIndex = index
        }
        ChoiceRow {
            objectName: "FrameTitleRow"
            label: "Title"
            textEntry: true
            placeholderText: "M8 · Lagoon Nebula"
            text: card.vm.FrameTitle
            onEdited: text => card.vm.FrameTitle = text
        }
        ChoiceRow {
            objectName: "FrameSubtitleRow"
            label: "Second line"
            textEntry: true
            placeholderText: "40 × 300 s · Namibia, July 2026"
            text: card.vm.FrameSubtitle
            onEdited: text => card.vm.FrameSubtitle = text
        }
        ChoiceRow {
            objectName: "FrameTitleFontRow"
            label: "Title font"
            popupMaxHeight: 360
            model: card.vm.FrameFonts
            currentIndex: card.vm.FontIndex(card.vm.FrameTitleFont)
            onActivated: index => card.vm.FrameTitleFont = card.vm.FrameFonts[index]
        }
        ChoiceRow {
            objectName: "FrameSubtitleFontRow"
            label: "Second line font"
            popupMaxHeight: 360
            model: card.vm.FrameFonts
            currentIndex: card.vm.FontIndex(card.vm.FrameSubtitleFont)
            onActivated: index => card.vm.FrameSubtitleFont = card.vm.FrameFonts[index]
        }
        SliderRow {
            objectName: "FrameTextSizeRow"
            label: "Text size"
            from: 0.5
            to: 2
            value: card.vm.FrameTextSize
            resetName: "FrameTextSize"
            valueText: Format.show(card.vm.FrameTextSize, "{0:P0}")
            onMoved: v => card.vm.FrameTextSize = v
        }
        SliderRow {
            objectName: "FrameBorderRow"
            label: "Border"
            tip: "How wide the frame is (on the picture: how far in the line is)"
            from: 0
            to: 2.5
            value: card.vm.FrameBorder
            resetName: "FrameBorder"
            valueText: Format.show(card.vm.FrameBorder, "{0:P0}")
            onMoved: v => card.vm.FrameBorder = v
        }
        ChoiceRow {
            objectName: "FrameAlignRow"
            label: "Align"
            model: card.vm.FrameAlignments
            currentIndex: card.vm.FrameAlign
            onActivated: index => card.vm.FrameAlign = index
        }
        StyledCheckBox {
            objectName: "FrameSpacedBox"
            text: "Title in spaced capitals"
            checked: card.vm.FrameSpaced
            onToggled: card.vm.FrameSpaced = checked
        }
        ColourRow {
            objectName: "FrameColourRow"
            label: "Frame"
            model: card.vm.FrameColours
            chosen: card.vm.FrameColour
            onPicked: colour => card.vm.FrameColour = colour
        }
        ColourRow {
            objectName: "FrameLineColourRow"
            label: "Line"
            model: card.vm.FrameColours
            chosen: card.vm.FrameLineColour
            onPicked: colour => card.vm.FrameLineColour = colour
        }
        ColourRow {
            objectName: "FrameTextColourRow"
            label: "Text"
            model: card.vm.FrameColours
            chosen: card.vm.FrameTextColour
            onPicked: colour => card.vm.FrameTextColour = colour
        }
        StyledText {
            objectName: "FrameSizeText"
            classes: ["muted"]
            font.pixelSize: 11
            text: card.vm.FrameSizeText
        }
    }
}
