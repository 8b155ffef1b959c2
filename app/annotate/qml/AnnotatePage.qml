pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Annotate

// The annotate page: choose or drop a picture, see what is in it named from its place on the sky,
// add close-ups of objects beside it, then save or copy the annotated picture. The page keeps no
// state: the view model reads, solves, draws and writes, and the page only reflects its flags.
Rectangle {
    id: page

    // The main view model's annotate tool, which lives as long as it: its settings last the run.
    required property AnnotateViewModel vm
    readonly property var swatches: page.swatchesOf(page.vm.Colours)

    // Loads the first dropped file that is on this computer; false (the drop left unhandled) while
    // the tool is busy.
    function dropUrls(urls) {
        if (page.vm.Busy)
            return false;
        for (let i = 0; i < urls.length; ++i) {
            const text = String(urls[i]);
            if (text.startsWith("file:")) {
                page.vm.Load(urls[i]);
                break;
            }
        }
        return true;
    }
    // The swatch colours of the colour choices, in their order.
    function swatchesOf(colours) {
        const out = [];
        for (let i = 0; i < colours.length; ++i)
            out.push(colours[i].Brush);
        return out;
    }
    function percent(value: real): string {
        return Format.show(value, "{0:P0}");
    }

    objectName: "AnnotatePage"
    color: Theme.appBg

    FileDialog {
        id: openDialog
        objectName: "AnnotateOpenDialog"
        title: "Choose a picture to annotate"
        nameFilters: ["Pictures and stacks (*.jpg *.jpeg *.png *.webp *.bmp *.tif *.tiff *.fits *.fit *.fts *.xisf)", "All (*)"]
        onAccepted: page.vm.Load(openChoice.url())
    }
    FileChoice {
        id: openChoice
        dialog: openDialog
    }
    FileDialog {
        id: saveDialog
        title: "Save the annotated picture"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "jpg"
        nameFilters: ["JPEG picture (*.jpg *.jpeg)", "TIFF picture (16-bit) (*.tif *.tiff)", "JPEG XL picture (16-bit) (*.jxl)"]
    }
    FileChoice {
        id: saveChoice
        dialog: saveDialog
        onChosen: page.vm.Save(saveChoice.url())
    }

    DropArea {
        anchors.fill: parent
        onEntered: drag => drag.accept(Qt.CopyAction)
        onDropped: drop => {
            if (page.dropUrls(drop.hasUrls ? drop.urls : []))
                drop.accept(Qt.CopyAction);
        }
    }

    // The picture side.
    Item {
        id: pictureSide
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: sidePanel.left

        // The landing card while no picture is open.
        Rectangle {
            objectName: "AnnotateLanding"
            anchors.centerIn: parent
            visible: page.vm.ShowLanding
            width: Math.min(560, parent.width - 36)
            height: landing.implicitHeight + 60
            radius: 12
            border.width: 1
            border.color: Theme.colour("C_222A36")
            color: Theme.colour("C_0E131B")

            ColumnLayout {
                id: landing
                anchors.fill: parent
                anchors.leftMargin: 34
                anchors.rightMargin: 34
                anchors.topMargin: 30
                anchors.bottomMargin: 30
                spacing: 12

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 56
                    implicitHeight: 56
                    radius: 28
                    color: Theme.colour("C_141A23")
                    border.width: 1
                    border.color: Theme.colour("C_222A36")
                    Icon {
                        anchors.centerIn: parent
                        key: "IconSky"
                        size: 28
                        colour: Theme.accent
                    }
                }
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    text: "Annotate a picture"
                }
                StyledText {
                    objectName: "AnnotateLandingText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pointSize: 9.375  // 12.5 px at 96 dpi
                    lineHeight: 18
                    lineHeightMode: Text.FixedHeight
                    color: Theme.colour("C_9AA6B4")
                    text: "Its place on the sky is found from its stars, and the galaxies, nebulae, clusters and bright stars in it are named, as the editor's Annotations draw them. Save it at full size. A JPEG, PNG or TIFF, a FITS or XISF stack, or a finished picture from any program."
                }
                StyledButton {
                    objectName: "AnnotateChooseButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    Layout.minimumWidth: 170
                    classes: ["accent"]
                    text: "Choose a picture…"
                    onClicked: openDialog.open()
                }
                StyledText {
                    objectName: "AnnotateDropHint"
                    Layout.alignment: Qt.AlignHCenter
                    classes: ["muted"]
                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                    text: "or drop it here"
                }
                StyledText {
                    objectName: "AnnotateLandingNote"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    visible: page.vm.Note !== ""
                    color: page.vm.NoteIsError ? Theme.colour("WarnBrush") : Theme.textPrimary
                    text: page.vm.Note
                }
            }
        }

        // The picture while one is open.
        ColumnLayout {
            objectName: "AnnotatePictureArea"
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.topMargin: 10
            anchors.rightMargin: 8
            anchors.bottomMargin: 10
            visible: page.vm.HasPicture
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                StyledText {
                    objectName: "AnnotateFileName"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    text: page.vm.FileName
                }
                StyledButton {
                    objectName: "AnnotateChooseAnother"
                    font.pixelSize: 12
                    text: "Choose another…"
                    enabled: page.vm.Idle
                    onClicked: openDialog.open()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 6
                color: Theme.colour("C_07090D")
                clip: true

                PictureItem {
                    objectName: "AnnotatePicture"
                    anchors.fill: parent
                    image: page.vm.Picture
                }
                // The busy strip over the picture.
                Rectangle {
                    objectName: "AnnotateBusyStrip"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    visible: page.vm.Busy
                    radius: 6
                    color: Theme.colour("C_E60E131B")
                    width: busyRow.implicitWidth + 24
                    height: busyRow.implicitHeight + 12
                    RowLayout {
                        id: busyRow
                        anchors.centerIn: parent
                        spacing: 10
                        ProgressBar {
                            Layout.preferredWidth: 80
                            Layout.alignment: Qt.AlignVCenter
                            indeterminate: true
                        }
                        StyledText {
                            Layout.alignment: Qt.AlignVCenter
                            font.pixelSize: 12
                            text: page.vm.Note
                        }
                    }
                }
            }
        }
    }

    // The side panel: the two cards and the actions below them.
    Rectangle {
        id: sidePanel
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 320
        color: Theme.colour("C_0E131B")

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.colour("C_1B212B")
        }

        ScrollView {
            id: sideScroll
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: actions.top
            anchors.leftMargin: 1
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                x: 14
                y: 14
                width: sideScroll.availableWidth - 28
                spacing: 10

                // ANNOTATIONS
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: notesCard.implicitHeight + 20
                    radius: 8
                    color: Theme.colour("C_11151D")
                    border.width: 1
                    border.color: Theme.colour("C_1B212B")
                    ColumnLayout {
                        id: notesCard
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 4
                        StyledText {
                            classes: ["label"]
                            text: "ANNOTATIONS"
                        }
                        StyledText {
                            objectName: "AnnotateCardNote"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            visible: page.vm.HasPicture
                            color: page.vm.NoteIsError ? Theme.colour("WarnBrush") : Theme.textMuted
                            text: page.vm.Note
                        }
                        StyledText {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            classes: ["muted"]
                            visible: page.vm.ShowLanding
                            text: "Choose a picture to name what is in it."
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: 2
                            columnSpacing: 6
                            rowSpacing: 0
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "Objects"
                                checked: page.vm.NotesObjects
                                onToggled: page.vm.NotesObjects = checked
                            }
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "Named stars"
                                checked: page.vm.NotesStars
                                onToggled: page.vm.NotesStars = checked
                            }
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "Constellations"
                                checked: page.vm.NotesConstellations
                                onToggled: page.vm.NotesConstellations = checked
                            }
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "RA/Dec grid"
                                checked: page.vm.NotesGrid
                                onToggled: page.vm.NotesGrid = checked
                            }
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "Compass"
                                checked: page.vm.NotesCompass
                                onToggled: page.vm.NotesCompass = checked
                            }
                            StyledCheckBox {
                                Layout.fillWidth: true
                                text: "Scale bar"
                                checked: page.vm.NotesScaleBar
                                onToggled: page.vm.NotesScaleBar = checked
                            }
                        }
                        AnnotateSliderRow {
                            Layout.fillWidth: true
                            label: "How many"
                            tip: "Fewer keeps only the best-known objects and brightest stars"
                            propertyName: "NotesDensity"
                            from: 0.1
                            to: 1
                            value: page.vm.NotesDensity
                            valueText: page.percent(page.vm.NotesDensity)
                            onMoved: value => page.vm.NotesDensity = value
                        }
                        AnnotateChoiceRow {
                            objectName: "AnnotateFontRow"
                            Layout.fillWidth: true
                            label: "Font"
                            model: page.vm.Fonts
                            currentIndex: page.vm.NotesFontIndex
                            onActivated: index => page.vm.NotesFontIndex = index
                        }
                        AnnotateSliderRow {
                            Layout.fillWidth: true
                            label: "Text size"
                            propertyName: "NotesTextSize"
                            from: 0.5
                            to: 2
                            value: page.vm.NotesTextSize
                            valueText: page.percent(page.vm.NotesTextSize)
                            onMoved: value => page.vm.NotesTextSize = value
                        }
                        StyledCheckBox {
                            text: "Names in spaced capitals"
                            checked: page.vm.NotesSpaced
                            onToggled: page.vm.NotesSpaced = checked
                        }
                        StyledCheckBox {
                            text: "Color marks by kind of object"
                            checked: page.vm.NotesByKind
                            onToggled: page.vm.NotesByKind = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "Galaxies gold, nebulae pink, planetary nebulae teal, clusters blue"
                        }
                        AnnotateChoiceRow {
                            objectName: "AnnotateMarksRow"
                            Layout.fillWidth: true
                            label: "Marks"
                            model: page.vm.ColourNames
                            swatches: page.swatches
                            popupHeight: 320
                            currentIndex: page.vm.NotesMarkColourIndex
                            onActivated: index => page.vm.NotesMarkColourIndex = index
                        }
                        AnnotateChoiceRow {
                            objectName: "AnnotateTextColourRow"
                            Layout.fillWidth: true
                            label: "Text"
                            model: page.vm.ColourNames
                            swatches: page.swatches
                            popupHeight: 320
                            currentIndex: page.vm.NotesTextColourIndex
                            onActivated: index => page.vm.NotesTextColourIndex = index
                        }
                    }
                }

                // CLOSE-UPS
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: insetsCard.implicitHeight + 20
                    radius: 8
                    color: Theme.colour("C_11151D")
                    border.width: 1
                    border.color: Theme.colour("C_1B212B")
                    ColumnLayout {
                        id: insetsCard
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 5
                        StyledText {
                            classes: ["label"]
                            text: "CLOSE-UPS"
                        }
                        StyledCheckBox {
                            objectName: "AnnotateInsetsOn"
                            text: "Close-ups beside the picture"
                            enabled: page.vm.Solved
                            checked: page.vm.InsetsOn
                            onToggled: page.vm.InsetsOn = checked
                            ToolTip.visible: hovered
                            ToolTip.text: "The objects you tick, cut out and enlarged in a panel on one side of the picture, each named under its tile"
                        }
                        StyledText {
                            objectName: "AnnotateInsetsHint"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            classes: ["muted"]
                            visible: !page.vm.Solved
                            text: "Choose a picture whose place on the sky is found to make close-ups of what is in it."
                        }
                        ColumnLayout {
                            objectName: "AnnotateInsetSettings"
                            Layout.fillWidth: true
                            visible: page.vm.InsetsOn
                            spacing: 6

                            // Three equal columns: each button grows from the same width.
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                Layout.bottomMargin: 2
                                spacing: 6
                                StyledButton {
                                    objectName: "InsetPresetGallery"
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                                    text: "Gallery"
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Night panel, rounded tiles with a fine frame, numbered"
                                    onClicked: page.vm.ApplyInsetPreset("gallery")
                                }
                                StyledButton {
                                    objectName: "InsetPresetMuseum"
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                                    text: "Museum"
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Warm paper, square tiles with a soft shadow, numbered"
                                    onClicked: page.vm.ApplyInsetPreset("museum")
                                }
                                StyledButton {
                                    objectName: "InsetPresetMinimal"
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    font.pointSize: 8.625  // 11.5 px at 96 dpi
                                    text: "Minimal"
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Black panel, round tiles, fine lines to the objects, names only"
                                    onClicked: page.vm.ApplyInsetPreset("minimal")
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                StyledText {
                                    Layout.fillWidth: true
                                    font.pixelSize: 12
                                    text: "Objects"
                                }
                                StyledButton {
                                    classes: ["link"]
                                    font.pixelSize: 11
                                    text: "All"
                                    onClicked: page.vm.ChooseAllInsets(true)
                                }
                                StyledButton {
                                    classes: ["link"]
                                    font.pixelSize: 11
                                    text: "None"
                                    onClicked: page.vm.ChooseAllInsets(false)
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: Math.min(190, objectList.contentHeight + 8)
                                radius: 6
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.colour("C_1B212B")
                                ListView {
                                    id: objectList
                                    objectName: "AnnotateInsetObjects"
                                    anchors.fill: parent
                                    anchors.leftMargin: 6
                                    anchors.rightMargin: 6
                                    anchors.topMargin: 3
                                    anchors.bottomMargin: 3
                                    clip: true
                                    boundsBehavior: Flickable.StopAtBounds
                                    ScrollBar.vertical: ScrollBar {}
                                    model: page.vm.InsetObjects
                                    delegate: StyledCheckBox {
                                        id: objectRow
                                        required property int index
                                        required property string name
                                        required property string detail
                                        required property bool chosen
                                        width: objectList.width
                                        implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)
                                        leftPadding: 4
                                        text: objectRow.name + " " + objectRow.detail
                                        checked: objectRow.chosen
                                        // The name, then its detail smaller and muted, cut at the row's end.
                                        property real nameWidth: 0
                                        readonly property real textRoom: Math.max(objectRow.availableWidth - objectRow.indicator.width - objectRow.spacing, 0)
                                        contentItem: Row {
                                            leftPadding: objectRow.indicator.width + objectRow.spacing
                                            spacing: 4
                                            StyledText {
                                                objectName: "InsetObjectName"
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: Math.min(objectRow.nameWidth, objectRow.textRoom)
                                                font.pixelSize: 12
                                                elide: Text.ElideRight
                                                text: objectRow.name
                                                onImplicitWidthChanged: objectRow.nameWidth = implicitWidth
                                                Component.onCompleted: objectRow.nameWidth = implicitWidth
                                            }
                                            StyledText {
                                                objectName: "InsetObjectDetail"
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: Math.max(objectRow.textRoom - Math.min(objectRow.nameWidth, objectRow.textRoom) - 4, 0)
                                                font.pixelSize: 11
                                                color: Theme.textMuted
                                                elide: Text.ElideRight
                                                text: objectRow.detail
                                            }
                                        }
                                        onToggled: page.vm.InsetObjects.setChosen(objectRow.index, checked)
                                    }
                                }
                            }
                            AnnotateChoiceRow {
                                Layout.fillWidth: true
                                label: "Side"
                                model: page.vm.InsetSides
                                currentIndex: page.vm.InsetSideIndex
                                onActivated: index => page.vm.InsetSideIndex = index
                            }
                            AnnotateChoiceRow {
                                objectName: "AnnotateLinesRow"
                                Layout.fillWidth: true
                                label: page.vm.InsetLinesLabel
                                boxTip: "How many columns of tiles beside the picture (rows above or below it). With lines to the objects there is one."
                                enabled: page.vm.InsetLinesFree
                                model: page.vm.InsetLineChoices
                                currentIndex: page.vm.InsetLinesIndex
                                onActivated: index => page.vm.InsetLinesIndex = index
                            }
                            AnnotateSliderRow {
                                Layout.fillWidth: true
                                label: "Zoom"
                                tip: "How close the tiles come in: the object with room round it, or its heart"
                                propertyName: "InsetZoom"
                                from: 1
                                to: 4
                                value: page.vm.InsetZoom
                                valueText: Format.show(page.vm.InsetZoom, "{0:0.0}×")
                                onMoved: value => page.vm.InsetZoom = value
                            }
                            AnnotateSliderRow {
                                Layout.fillWidth: true
                                label: "Tile size"
                                tip: "How much of the room beside the picture the tiles take"
                                propertyName: "InsetTileSize"
                                from: 0.4
                                to: 1
                                value: page.vm.InsetTileSize
                                valueText: page.percent(page.vm.InsetTileSize)
                                onMoved: value => page.vm.InsetTileSize = value
                            }
                            AnnotateChoiceRow {
                                Layout.fillWidth: true
                                label: "Shape"
                                model: page.vm.InsetShapes
                                currentIndex: page.vm.InsetShapeIndex
                                onActivated: index => page.vm.InsetShapeIndex = index
                            }
                            AnnotateChoiceRow {
                                Layout.fillWidth: true
                                label: "Tied by"
                                tip: "How a tile is tied to its object on the picture"
                                model: page.vm.InsetLinkNames
                                currentIndex: page.vm.InsetLinksIndex
                                onActivated: index => page.vm.InsetLinksIndex = index
                            }
                            AnnotateChoiceRow {
                                Layout.fillWidth: true
                                label: "Panel"
                                model: page.vm.InsetPapers
                                currentIndex: page.vm.InsetPaperIndex
                                onActivated: index => page.vm.InsetPaperIndex = index
                            }
                            StyledCheckBox {
                                text: "Fine frame round each tile"
                                checked: page.vm.InsetFrameLine
                                onToggled: page.vm.InsetFrameLine = checked
                            }
                            StyledCheckBox {
                                text: "Common names"
                                checked: page.vm.InsetCommonNames
                                onToggled: page.vm.InsetCommonNames = checked
                                ToolTip.visible: hovered
                                ToolTip.text: "Whirlpool Galaxy, Orion Nebula…"
                            }
                            StyledCheckBox {
                                text: "Type, size and brightness"
                                checked: page.vm.InsetDetails
                                onToggled: page.vm.InsetDetails = checked
                            }
                            StyledCheckBox {
                                text: "Heading"
                                checked: page.vm.InsetHeadingOn
                                onToggled: page.vm.InsetHeadingOn = checked
                            }
                            StyledTextBox {
                                objectName: "AnnotateInsetHeading"
                                Layout.fillWidth: true
                                Layout.minimumHeight: 26
                                visible: page.vm.InsetHeadingOn
                                font.pixelSize: 12
                                placeholderText: "In this field"
                                text: page.vm.InsetHeading
                                onTextEdited: page.vm.InsetHeading = text
                            }
                            StyledText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                classes: ["muted"]
                                text: "The names use the Annotations card's font, text size and colors."
                            }
                        }
                    }
                }
            }
        }

        // The actions.
        Rectangle {
            id: actions
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 1
            height: actionColumn.implicitHeight + 22
            color: Theme.colour("C_0E131B")
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.colour("C_1B212B")
            }
            ColumnLayout {
                id: actionColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 10
                spacing: 6
                StyledButton {
                    objectName: "AnnotateSaveButton"
                    Layout.fillWidth: true
                    classes: ["accent"]
                    text: "Save picture…"
                    enabled: page.vm.CanSave
                    ToolTip.visible: hovered
                    ToolTip.text: "JPEG, JPEG XL or a 16-bit TIFF, at full size, with the annotations"
                    onClicked: {
                        saveChoice.suggest(page.vm.SuggestedName);
                        saveDialog.open();
                    }
                }
                StyledButton {
                    objectName: "AnnotateCopyButton"
                    Layout.fillWidth: true
                    text: "Copy picture"
                    enabled: page.vm.CanSave
                    ToolTip.visible: hovered
                    ToolTip.text: "Put the picture, with the annotations, on the clipboard"
                    onClicked: page.vm.Copy(page.Window.window)
                }
                StyledButton {
                    objectName: "AnnotateCloseButton"
                    Layout.fillWidth: true
                    text: "Close the picture"
                    enabled: page.vm.Idle
                    visible: page.vm.HasPicture
                    onClicked: page.vm.Clear()
                }
            }
        }
    }
}
