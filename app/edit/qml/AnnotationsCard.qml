import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// Names what the picture shows, from its place on the sky.
Card {
    id: card

    objectName: "AnnotationsCard"
    foldKey: "annotations"
    open: card.vm.AnnotationsOpen
    title: "ANNOTATIONS"

    component Tick: StyledCheckBox {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
    }

    StyledCheckBox {
        objectName: "AnnotateOnBox"
        text: "Name what is in the picture"
        checked: card.vm.AnnotateOn
        onToggled: card.vm.AnnotateOn = checked
        ToolTip.text: "Objects, stars and constellations from the picture's place on the sky, drawn in and saved with it"
        ToolTip.visible: hovered
        ToolTip.delay: 600
    }
    StyledText {
        objectName: "AnnotateNote"
        Layout.fillWidth: true
        visible: card.vm.AnnotateOn
        classes: ["muted"]
        font.pixelSize: 11
        wrapMode: Text.Wrap
        text: card.vm.AnnotateNote
    }
    ColumnLayout {
        objectName: "AnnotationRows"
        Layout.fillWidth: true
        visible: card.vm.AnnotateOn
        spacing: 4
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 0
            rowSpacing: 0
            Tick {
                objectName: "NotesObjectsBox"
                text: "Objects"
                checked: card.vm.NotesObjects
                onToggled: card.vm.NotesObjects = checked
            }
            Tick {
                objectName: "NotesStarsBox"
                text: "Named stars"
                checked: card.vm.NotesStars
                onToggled: card.vm.NotesStars = checked
            }
            Tick {
                objectName: "NotesConstellationsBox"
                text: "Constellations"
                checked: card.vm.NotesConstellations
                onToggled: card.vm.NotesConstellations = checked
            }
            Tick {
                objectName: "NotesGridBox"
                text: "RA/Dec grid"
                checked: card.vm.NotesGrid
                onToggled: card.vm.NotesGrid = checked
            }
            Tick {
                objectName: "NotesCompassBox"
                text: "Compass"
                checked: card.vm.NotesCompass
                onToggled: card.vm.NotesCompass = checked
            }
            Tick {
                objectName: "NotesScaleBarBox"
                text: "Scale bar"
                checked: card.vm.NotesScaleBar
                onToggled: card.vm.NotesScaleBar = checked
            }
        }
        SliderRow {
            objectName: "NotesDensityRow"
            label: "How many"
            tip: "Fewer keeps only the best-known objects and brightest stars"
            from: 0.1
            to: 1
            value: card.vm.NotesDensity
            resetName: "NotesDensity"
            valueText: Format.show(card.vm.NotesDensity, "{0:P0}")
            onMoved: v => card.vm.NotesDensity = v
        }
        ChoiceRow {
            objectName: "NotesFontRow"
            label: "Font"
            popupMaxHeight: 360
            model: card.vm.FrameFonts
            currentIndex: card.vm.FontIndex(card.vm.NotesFont)
            onActivated: index => card.vm.NotesFont = card.vm.FrameFonts[index]
        }
        SliderRow {
            objectName: "NotesTextSizeRow"
            label: "Text size"
            from: 0.5
            to: 2
            value: card.vm.NotesTextSize
            resetName: "NotesTextSize"
            valueText: Format.show(card.vm.NotesTextSize, "{0:P0}")
            onMoved: v => card.vm.NotesTextSize = v
        }
        StyledCheckBox {
            objectName: "NotesSpacedBox"
            text: "Names in spaced capitals"
            checked: card.vm.NotesSpaced
            onToggled: card.vm.NotesSpaced = checked
        }
        StyledCheckBox {
            objectName: "NotesByKindBox"
            text: "Color marks by kind of object"
            checked: card.vm.NotesByKind
            onToggled: card.vm.NotesByKind = checked
            ToolTip.text: "Galaxies gold, nebulae pink, planetary nebulae teal, clusters blue"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        ColourRow {
            objectName: "NotesMarkColourRow"
            label: "Marks"
            model: card.vm.FrameColours
            chosen: card.vm.NotesMarkColour
            onPicked: colour => card.vm.NotesMarkColour = colour
        }
        ColourRow {
            objectName: "NotesTextColourRow"
            label: "Text"
            model: card.vm.FrameColours
            chosen: card.vm.NotesTextColour
            onPicked: colour => card.vm.NotesTextColour = colour
        }
    }
}
