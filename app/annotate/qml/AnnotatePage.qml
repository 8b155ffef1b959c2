pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Annotate

// The annotate page: choose or drop a picture, see what is in it named on the sky, add close-ups
// of objects beside it, then save or copy the annotated picture.
Rectangle {
    id: page

    // One tool for the page's life, which is the application's: its settings last the run.
    readonly property AnnotateViewModel vm: AnnotateViewModel {}

    color: Theme.appBg

    FileDialog {
        id: openDialog
        objectName: "AnnotateOpenDialog"
        title: "Choose a picture to annotate"
        nameFilters: ["Pictures and stacks (*.jpg *.jpeg *.png *.webp *.bmp *.tif *.tiff *.fits *.fit *.fts *.xisf)"]
        onAccepted: page.vm.Load(openDialog.selectedFile)
    }
    FileDialog {
        id: saveDialog
        title: "Save the annotated picture"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "jpg"
        currentFile: "file:///" + page.vm.SuggestedName
        nameFilters: ["JPEG picture (*.jpg *.jpeg)", "TIFF picture (16-bit) (*.tif *.tiff)", "JPEG XL picture (16-bit) (*.jxl)"]
        onAccepted: page.vm.Save(saveDialog.selectedFile)
    }

    DropArea {
        anchors.fill: parent
        onDropped: drop => {
            if (page.vm.Idle && drop.hasUrls)
                page.vm.Load(drop.urls[0]);
        }
    }

    // The landing panel while no picture is open.
    ColumnLayout {
        anchors.centerIn: parent
        visible: page.vm.ShowLanding
        spacing: 10
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["h1"]
            text: "Annotate"
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["muted"]
            text: "Name what is in a picture from its place on the sky"
        }
        StyledButton {
            objectName: "AnnotateChooseButton"
            Layout.alignment: Qt.AlignHCenter
            classes: ["accent"]
            text: "Choose a picture…"
            enabled: page.vm.Idle
            onClicked: openDialog.open()
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            classes: ["muted"]
            text: "or drop it here"
        }
        StyledText {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 520
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            visible: page.vm.Note !== ""
            color: page.vm.NoteIsError ? Theme.bad : Theme.textMuted
            text: page.vm.Note
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        visible: !page.vm.ShowLanding

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6
            PictureItem {
                objectName: "AnnotatePicture"
                Layout.fillWidth: true
                Layout.fillHeight: true
                image: page.vm.Picture
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StyledText {
                    objectName: "AnnotateNote"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    color: page.vm.NoteIsError ? Theme.bad : Theme.textMuted
                    text: page.vm.Note
                }
                BusyIndicator {
                    Layout.preferredHeight: 20
                    Layout.preferredWidth: 20
                    running: page.vm.Busy
                    visible: page.vm.Busy
                }
                StyledButton {
                    text: "Choose another…"
                    enabled: page.vm.Idle
                    onClicked: openDialog.open()
                }
                StyledButton {
                    text: "Close the picture"
                    enabled: page.vm.Idle
                    onClicked: page.vm.Clear()
                }
                StyledButton {
                    objectName: "AnnotateCopyButton"
                    text: "Copy"
                    enabled: page.vm.CanSave
                    onClicked: page.vm.Copy(page.Window.window)
                }
                StyledButton {
                    objectName: "AnnotateSaveButton"
                    classes: ["accent"]
                    text: "Save…"
                    enabled: page.vm.CanSave
                    onClicked: saveDialog.open()
                }
            }
        }

        ScrollView {
            Layout.preferredWidth: 300
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: parent.width
                spacing: 4

                StyledText {
                    classes: ["h2"]
                    text: "Annotations"
                }
                StyledCheckBox {
                    text: "Objects"
                    checked: page.vm.NotesObjects
                    onToggled: page.vm.NotesObjects = checked
                }
                StyledCheckBox {
                    text: "Named stars"
                    checked: page.vm.NotesStars
                    onToggled: page.vm.NotesStars = checked
                }
                StyledCheckBox {
                    text: "Constellations"
                    checked: page.vm.NotesConstellations
                    onToggled: page.vm.NotesConstellations = checked
                }
                StyledCheckBox {
                    text: "Grid"
                    checked: page.vm.NotesGrid
                    onToggled: page.vm.NotesGrid = checked
                }
                StyledCheckBox {
                    text: "Compass"
                    checked: page.vm.NotesCompass
                    onToggled: page.vm.NotesCompass = checked
                }
                StyledCheckBox {
                    text: "Scale bar"
                    checked: page.vm.NotesScaleBar
                    onToggled: page.vm.NotesScaleBar = checked
                }
                StyledCheckBox {
                    text: "Colour by kind"
                    checked: page.vm.NotesByKind
                    onToggled: page.vm.NotesByKind = checked
                }
                StyledCheckBox {
                    text: "Spaced names"
                    checked: page.vm.NotesSpaced
                    onToggled: page.vm.NotesSpaced = checked
                }
                StyledText {
                    classes: ["muted"]
                    text: "Density"
                }
                Slider {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: page.vm.NotesDensity
                    SliderReset.property: "NotesDensity"
                    onMoved: page.vm.NotesDensity = value
                }
                StyledText {
                    classes: ["muted"]
                    text: "Text size"
                }
                Slider {
                    Layout.fillWidth: true
                    from: 0.4
                    to: 3
                    value: page.vm.NotesTextSize
                    SliderReset.property: "NotesTextSize"
                    onMoved: page.vm.NotesTextSize = value
                }
                StyledText {
                    classes: ["muted"]
                    text: "Marks and text"
                }
                RowLayout {
                    Layout.fillWidth: true
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.ColourNames
                        currentIndex: page.vm.NotesMarkColourIndex
                        onActivated: index => page.vm.NotesMarkColourIndex = index
                    }
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.ColourNames
                        currentIndex: page.vm.NotesTextColourIndex
                        onActivated: index => page.vm.NotesTextColourIndex = index
                    }
                }
                ComboBox {
                    Layout.fillWidth: true
                    model: page.vm.Fonts
                    currentIndex: page.vm.NotesFontIndex
                    onActivated: index => page.vm.NotesFontIndex = index
                }

                StyledText {
                    Layout.topMargin: 10
                    classes: ["h2"]
                    text: "Close-ups"
                }
                StyledCheckBox {
                    objectName: "AnnotateInsetsOn"
                    text: "Close-ups beside the picture"
                    checked: page.vm.InsetsOn
                    onToggled: page.vm.InsetsOn = checked
                }
                RowLayout {
                    StyledButton {
                        text: "Gallery"
                        ToolTip.visible: hovered
                        ToolTip.text: "Night panel, rounded tiles with a fine frame, numbered"
                        onClicked: page.vm.ApplyInsetPreset("gallery")
                    }
                    StyledButton {
                        text: "Museum"
                        ToolTip.visible: hovered
                        ToolTip.text: "Warm paper, square tiles with a soft shadow, numbered"
                        onClicked: page.vm.ApplyInsetPreset("museum")
                    }
                    StyledButton {
                        text: "Minimal"
                        ToolTip.visible: hovered
                        ToolTip.text: "Black panel, round tiles, fine lines to the objects, names only"
                        onClicked: page.vm.ApplyInsetPreset("minimal")
                    }
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    StyledText { text: "Side" }
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.InsetSides
                        currentIndex: page.vm.InsetSideIndex
                        onActivated: index => page.vm.InsetSideIndex = index
                    }
                    StyledText { text: page.vm.InsetLinesLabel }
                    ComboBox {
                        Layout.fillWidth: true
                        enabled: page.vm.InsetLinesFree
                        model: page.vm.InsetLineChoices
                        currentIndex: page.vm.InsetLinesIndex
                        onActivated: index => page.vm.InsetLinesIndex = index
                    }
                    StyledText { text: "Shape" }
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.InsetShapes
                        currentIndex: page.vm.InsetShapeIndex
                        onActivated: index => page.vm.InsetShapeIndex = index
                    }
                    StyledText { text: "Links" }
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.InsetLinkNames
                        currentIndex: page.vm.InsetLinksIndex
                        onActivated: index => page.vm.InsetLinksIndex = index
                    }
                    StyledText { text: "Panel" }
                    ComboBox {
                        Layout.fillWidth: true
                        model: page.vm.InsetPapers
                        currentIndex: page.vm.InsetPaperIndex
                        onActivated: index => page.vm.InsetPaperIndex = index
                    }
                }
                StyledText {
                    classes: ["muted"]
                    text: "Zoom"
                }
                Slider {
                    Layout.fillWidth: true
                    from: 1
                    to: 4
                    value: page.vm.InsetZoom
                    SliderReset.property: "InsetZoom"
                    onMoved: page.vm.InsetZoom = value
                }
                StyledText {
                    classes: ["muted"]
                    text: "Tile size"
                }
                Slider {
                    Layout.fillWidth: true
                    from: 0.4
                    to: 1
                    value: page.vm.InsetTileSize
                    SliderReset.property: "InsetTileSize"
                    onMoved: page.vm.InsetTileSize = value
                }
                StyledCheckBox {
                    text: "Frame line"
                    checked: page.vm.InsetFrameLine
                    onToggled: page.vm.InsetFrameLine = checked
                }
                StyledCheckBox {
                    text: "Common names"
                    checked: page.vm.InsetCommonNames
                    onToggled: page.vm.InsetCommonNames = checked
                }
                StyledCheckBox {
                    text: "Details"
                    checked: page.vm.InsetDetails
                    onToggled: page.vm.InsetDetails = checked
                }
                StyledCheckBox {
                    text: "Heading"
                    checked: page.vm.InsetHeadingOn
                    onToggled: page.vm.InsetHeadingOn = checked
                }
                StyledTextBox {
                    Layout.fillWidth: true
                    text: page.vm.InsetHeading
                    onEditingFinished: page.vm.InsetHeading = text
                }
                StyledText {
                    classes: ["muted"]
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    text: "The names use the Annotations card's font, text size and colors."
                }
                RowLayout {
                    visible: page.vm.HasInsetObjects
                    StyledButton {
                        text: "All"
                        onClicked: page.vm.ChooseAllInsets(true)
                    }
                    StyledButton {
                        text: "None"
                        onClicked: page.vm.ChooseAllInsets(false)
                    }
                }
                Repeater {
                    model: page.vm.InsetObjects
                    delegate: StyledCheckBox {
                        required property int index
                        required property string name
                        required property string detail
                        required property bool chosen
                        Layout.fillWidth: true
                        text: detail === "" ? name : name + "  ·  " + detail
                        checked: chosen
                        onToggled: page.vm.InsetObjects.setChosen(index, checked)
                    }
                }
            }
        }
    }
}
