import QtQuick
import QtQuick.Layouts
import Orvella.Shell

// The built-in guide: one static column of headings, paragraphs, tag chips, the views, the keys and
// pictures of the application's own windows. Nothing here reads or changes any data.
ColumnLayout {
    id: guide

    objectName: "GuideView"
    spacing: 8

    component Heading: StyledText {
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 2
        font.pixelSize: 17
        font.weight: 600
    }
    component Para: StyledText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        color: Theme.colour("C_C9D3DD")
        lineHeight: 21
        lineHeightMode: Text.FixedHeight
    }
    component Caption: Para {
        color: Theme.colour("C_8B949E")
    }
    component Shot: Rectangle {
        id: shot
        property string file
        property int shotWidth: 760
        Layout.alignment: Qt.AlignLeft
        Layout.topMargin: 6
        implicitWidth: shotWidth
        implicitHeight: picture.implicitHeight > 0 ? shotWidth * picture.implicitHeight / picture.implicitWidth : 0
        radius: 8
        clip: true
        color: "transparent"
        Image {
            id: picture
            anchors.fill: parent
            source: "qrc:/Orvella/Views/Assets/guide/" + shot.file
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
    }
    component Chip: Rectangle {
        id: chip
        property string label
        implicitWidth: chipText.implicitWidth + 16
        implicitHeight: chipText.implicitHeight + 2
        Layout.alignment: Qt.AlignLeft | Qt.AlignTop
        Layout.topMargin: 1
        radius: 9
        color: Theme.colour("C_1C2230")
        StyledText {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            font.pointSize: 8.625  // 11.5 px at 96 dpi
            font.weight: 600
            color: Theme.colour("C_E6EDF3")
        }
    }
    component Key: Rectangle {
        id: key
        property string label
        implicitWidth: keyText.implicitWidth + 14
        implicitHeight: keyText.implicitHeight + 3
        Layout.alignment: Qt.AlignLeft | Qt.AlignTop
        radius: 5
        color: Theme.colour("C_2C3644")
        // The cap's face, one pixel in at the sides and top and two at the bottom.
        Rectangle {
            x: 1
            y: 1
            width: key.width - 2
            height: key.height - 3
            radius: 4
            color: Theme.colour("C_1C2230")
        }
        StyledText {
            id: keyText
            anchors.centerIn: parent
            text: key.label
            font.pixelSize: 12
            font.weight: 600
        }
    }
    component Keys: RowLayout {
        id: keys
        property var caps: []
        spacing: 4
        Layout.alignment: Qt.AlignLeft | Qt.AlignTop
        Repeater {
            model: keys.caps
            Key {
                required property string modelData
                label: modelData
            }
        }
    }
    component Step: GridLayout {
        id: step
        property string number
        property string body
        columns: 2
        columnSpacing: 0
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        StyledText {
            Layout.preferredWidth: 28
            Layout.alignment: Qt.AlignTop
            text: step.number
            font.weight: 700
            color: Theme.colour("C_8E6FD0")
        }
        Para { text: step.body }
    }
    component TagRow: GridLayout {
        id: tagRow
        property var chips: []
        property string body
        columns: 2
        columnSpacing: 0
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        ColumnLayout {
            Layout.preferredWidth: 170
            Layout.alignment: Qt.AlignTop
            spacing: 4
            Repeater {
                model: tagRow.chips
                Chip {
                    required property string modelData
                    label: modelData
                }
            }
        }
        Para { text: tagRow.body }
    }
    component ViewRow: GridLayout {
        id: viewRow
        property string view
        property string body
        columns: 2
        columnSpacing: 0
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        StyledText {
            Layout.preferredWidth: 170
            Layout.alignment: Qt.AlignTop
            text: viewRow.view
            font.weight: 600
        }
        Para { text: viewRow.body }
    }

    StyledText {
        text: "Guide"
        font.pixelSize: 26
        font.weight: 700
    }
    Para { text: "Orvella measures the pixels of every light frame of a night, compares each frame with the rest of its session and tells you which frames would harm a stack, and why. It deletes nothing and sends nothing off your computer." }
    Shot { file: "top-bar-folder.png"; shotWidth: 760 }
    Caption { text: "The top bar from left to right: the Create menu (a color picture from stacks, a mosaic, a file opened in the editor), the folder box with Browse (Ctrl+O), Open file, Recent and Add multiple, then Subfolders, Scan, clearing the results, and Metrics." }
    Shot { file: "top-bar-filter.png"; shotWidth: 420 }
    Caption { text: "The screening profile, the filter of the frames shown (all, good, rejected) and, to its right, the Move button." }
    Caption { text: "The side-panel button folds the inspector away. The bar at the window's left edge switches the views: Frame, Sheet, Table, Report, Summary, Mosaics, Annotate and My Stacks on Ctrl+1 to Ctrl+8, Projects at its head on Ctrl+9, and night vision, settings and this guide at its foot." }
    RowLayout {
        spacing: 14
        Layout.alignment: Qt.AlignLeft
        Layout.topMargin: 6
        Shot { file: "side-bar-views.png"; shotWidth: 115; Layout.alignment: Qt.AlignTop }
        Shot { file: "side-bar-library.png"; shotWidth: 111; Layout.alignment: Qt.AlignTop }
        Shot { file: "side-bar-foot.png"; shotWidth: 102; Layout.alignment: Qt.AlignTop }
    }
    Caption { text: "The left bar: the five views of the frames, then Mosaics, Annotate and My Stacks, and at its foot night vision, settings and the guide." }

    Heading { text: "A night in four steps" }
    Step { number: "1"; body: "Choose a folder of FITS or XISF frames: type it, Browse (Ctrl+O) or pick it from Recent. Add multiple takes several sessions under one folder, and Subfolders reads nested folders too." }
    Step { number: "2"; body: "Scan (Ctrl+Enter) with Metrics on. Results are remembered, so a second scan of the same frames is quick." }
    Step { number: "3"; body: "Review: show the rejected frames and read their tags. W keeps a frame, S rejects it and Q gives it back to the checks (P, X and U do the same); A and D step through the frames." }
    Step { number: "4"; body: "Clean up in Summary: move only the unusable frames, or all rejected ones, into a subfolder beside the frames (\"rejected\" unless you choose another), then check them there and delete them yourself." }

    Heading { text: "How a frame is judged" }
    Para { text: "Each frame is measured against its own session - the same target, filter and night - rather than against fixed numbers, and it is rejected when it is clearly worse than its neighbours." }
    Para { text: "The screening profiles Balanced, Perfect and Permissive set how strict the checks are, and every threshold can be changed under Screening." }
    Para { text: "A rejected frame is either unusable, harmful to any stack, or weaker: still useful in a weighted stack when data is short." }

    Heading { text: "What the tags mean" }
    TagRow { chips: ["Trailed 40%", "Smeared / Tail", "Double stars", "Misshapen"]; body: "The stars are not round. Trailed: all stretched one way; a frame only just over the limit is kept with a note when its stars are sharp enough. Smeared: the mount moved for part of the exposure. Tail: a faint tail on one side. Double stars: a jump gave each star a fainter copy. Misshapen: the faint light around the stars is unlike the rest of the session." }
    TagRow { chips: ["Soft 1.4\u00D7", "FWHM 3.1 > limit", "Focus drift?"]; body: "The stars are bigger than the session's best: seeing, focus drift or dew. Soft for this rig compares with every night scanned on the same setup." }
    TagRow { chips: ["Cloud \u221235%", "Few stars", "No stars"]; body: "Starlight is missing. The percentage is how much dimmer the stars are than in the session's clear frames." }
    TagRow { chips: ["Cloud glow?", "Halo 1.3\u00D7", "Star halos 4.1\u00D7"]; body: "Scattered light: thin cloud lit up and glowing across the frame, a wide glow around bright stars (halo) or around every star (star halos)." }
    TagRow { chips: ["Bright sky 2.0\u00D7", "Moon/twilight", "Low 18\u00B0"]; body: "A sky brighter than the session's darkest frames (moon, dawn, dusk), or a target so low that the air blurs and dims it." }
    TagRow { chips: ["By you"]; body: "Your own rejection (X). It always wins over the checks and is kept with the scan." }
    Caption { text: "When a check could not run - for example too few frames to compare - a notice above the status bar says so, so that a pass never reads as checked when it was not." }

    Heading { text: "The views" }
    ViewRow { view: "Single frame"; body: "One frame large with its stars' profile. Space plays through the frames like a blink comparator." }
    ViewRow { view: "Contact sheet"; body: "Every frame side by side, rejected ones outlined in red. Detail shows the same small part of every frame at full size; each frame is stretched on its own or like the reference." }
    ViewRow { view: "Table"; body: "The measurements in columns; click a header to sort." }
    ViewRow { view: "Night report"; body: "One target's night on a timeline: star size, brightness, altitude, what was kept and lost and why, and the sampling. Share it as a picture or as text." }
    ViewRow { view: "Summary"; body: "Every target and filter with the frames kept, the integration time and the space freed by moving the rejects." }
    ViewRow { view: "Projects"; body: "The pictures and mosaics saved as projects from the editor; a card reopens one." }
    ViewRow { view: "Mosaics"; body: "Stitched mosaics as cards; a card stitches one again with its settings." }
    Shot { file: "mosaics.png"; shotWidth: 620 }
    ViewRow { view: "Annotate"; body: "Names what is in any picture or stack (Ctrl+7), without the editor." }
    ViewRow { view: "My Stacks"; body: "Every stack made, filtered All, Temporary or Saved; a card shows it." }
    Shot { file: "my-stacks.png"; shotWidth: 620 }

    Heading { text: "Starting from files on the disk" }
    Para { text: "The Create menu needs no scanned folder. <b>Color picture from stacks</b> combines stacks made anywhere (FITS, XISF, TIFF), with a role per stack (L, R, G, B, Ha, OIII, SII) and a palette. <b>Mosaic</b> opens the stitcher. <b>Open in the editor</b> opens one file. The left panel's Stacks tab lists the stacks beside the frames; tick several to combine them." }

    Heading { text: "Stacking" }
    Para { text: "Stacks are made from the right-click menus of a session, a filter or a target (good frames, all frames, each night), or from frames picked with Ctrl or Shift. The Stacks button over the picture lists the target's stacks as chips, with a \u2715 at the end of a row to remove one. <b>All stacks</b> lists every target with a filter box. A stack is calibrated with the chosen dark, flat and bias masters, aligned on its stars (a meridian flip or a refocus is fine) and combined with the outliers left out." }
    Para { text: "The build-up floats over the window, starts left of the picture, replays, and can be dragged by its title. The inspector shows a stack's numbers (stars found, FWHM, eccentricity, noise, SNR) against the good stack; A and B pickers appear with Blink (B), Slider and Difference. Stack good and all frames, Good + all, a filter over several nights (or All frames with the rejected ones) are all offered, and a link under the picture names the frames that could not be used." }
    Para { text: "A stack is temporary unless Keep the stack is ticked. Temporary stacks are tidied at the next start and the newest 12 are remembered (Settings can change that number); kept ones are FITS files in a Stacks folder beside the frames. Save stack writes the FITS with its sky solution in the header, or a full-size JPEG or JPEG XL." }

    Heading { text: "Color pictures" }
    Para { text: "Right-click a target to make a color picture from its filters: RGB or LRGB, HOO from Ha and OIII, SHO from SII, Ha and OIII. Missing stacks are made first from the good frames (All frames takes every frame, as separate stacks). A filter shot on several nights is stacked from all of them, each night calibrated with its own masters. The stacks are aligned on their stars, balanced and stretched together, and the picture is saved as JPEG, JPEG XL or FITS." }

    Heading { text: "Editing a picture" }
    Para { text: "<b>Edit</b> opens the editor with its look controls: Stretch, Curves (click to add a point, drag it, double-click to remove it), Contrast and Saturation, and SCNR against a green or a magenta cast (average neutral, maximum neutral, Keep the brightness). It works on a reduced size; the wheel zooms and 1:1 shows every pixel." }
    Para { text: "The panel has three tabs - Look, Tools and Frame - and in each only one card is open at a time: opening one folds the others. Crop (C), Rotate (R) and Stamp (S) are over the picture, with their settings on a strip above it; Esc leaves them." }
    Para { text: "Remove gradient: Orvella's own fit needs nothing installed. It lays a grid of sky tiles over the picture, leaves out tiles lifted by a galaxy or nebula and fits a smooth surface to the rest; Complexity 1 is a tilted plane, and Follow local changes handles a patch a polynomial cannot follow. GraXpert, if installed, is the alternative; Orvella finds it in the usual places, or choose it in Settings. The step works on the linear picture and comes first: light pollution is subtracted, vignetting divided out." }
    Para { text: "Sharpen (BlurXTerminator), Denoise (NoiseXTerminator) and Remove stars (StarXTerminator) run through RC-Astro's command-line program, which must be installed and licensed on this computer. StarNet2 and DeepSNR can take over star removal and noise reduction - choose the program for each job in Settings; sharpening has no alternative. All of them work on linear data. Remove stars makes the stars a layer of their own (Star brightness, Star strength, Saturation), put back with a screen blend." }
    Para { text: "The History lists every step in order: the opened file, each slider, curve or SCNR change (one drag is one step) and each tool with its settings. Click a step to go back to it; Undo and Redo are Ctrl+Z and Ctrl+Y. Later steps stay until something new is done. Only the opened picture and the latest few tool steps can be returned to; older ones stay listed, greyed." }
    Para { text: "<b>Stars from</b> lays the stars of another picture - typically the RGB picture of the same target - over a narrowband picture's nebulosity. The other picture is made from the target's stacks, its stars taken out with StarXTerminator and aligned by their stars; a FITS, XISF or TIFF of the same field and size also works. Save picture writes JPEG, JPEG XL or 16-bit TIFF at full size, Open with hands a TIFF to PixInsight or Siril, and the linear layers can be saved as FITS." }

    Heading { text: "Workflows" }
    Para { text: "<b>Workflows</b> (beside <b>Edit</b>) offers the processing that suits the target's filters, drawn as steps: RGB or LRGB with Ha laid into the red and the RGB stars put back, narrowband (HOO, SHO) with the RGB stars, or a single color picture sharpened and denoised. The steps come in working order: sharpen with the stars in, remove the stars, denoise the starless picture, stretch nebulosity and stars apart, and screen the stars back last." }
    Para { text: "Click a step to see what it does and its settings; the box on an optional step switches it off. Run all, or Run up to this step. Before the Ha is blended a pause shows a live preview (Show before, Continue, Stop here), Pause here to adjust stops at any step, and Update preview makes a full-size centre preview of RC-Astro's tools. <b>Save</b> and <b>Load</b> keep a workflow's settings in a file with the extension \".ovflow\", which selects the same workflow when a target has its filters. Results are kept while the window is open." }

    Heading { text: "Keys" }
    GridLayout {
        columns: 4
        columnSpacing: 10
        rowSpacing: 8
        Layout.fillWidth: true
        Keys { caps: ["A", "D", "\u2190", "\u2192"]; Layout.preferredWidth: 170 }
        Para { text: "Previous / next frame (J and K too)" }
        Keys { caps: ["W", "S", "Q"]; Layout.preferredWidth: 170 }
        Para { text: "Keep / reject / back to the checks (P, X, U too)" }
        Keys { caps: ["\u2191", "\u2193"] }
        Para { text: "Line up / down (contact sheet)" }
        Keys { caps: ["Space"] }
        Para { text: "Play / stop (single frame)" }
        Keys { caps: ["Ctrl+Enter", "F5"] }
        Para { text: "Scan" }
        Keys { caps: ["Ctrl+O"] }
        Para { text: "Choose a folder" }
        Keys { caps: ["Esc"] }
        Para { text: "Stop a scan, close a dialog" }
        Keys { caps: ["F1"] }
        Para { text: "This guide" }
        Keys { caps: ["B"] }
        Para { text: "Blink two stacks" }
        Keys { caps: ["[", "]"] }
        Para { text: "Fold the folders / inspector panel" }
        Keys { caps: ["Ctrl+Shift+O"] }
        Para { text: "Open a file" }
        Item { Layout.columnSpan: 2 }
        Keys { caps: ["Ctrl+1", "\u2026", "Ctrl+8"] }
        Para { text: "Frame, Sheet, Table, Report, Summary, Mosaics, Annotate, My Stacks"; Layout.columnSpan: 3 }
    }

    Heading { text: "Opening a single file" }
    Para { text: "Opening a FITS file from the file manager with Orvella shows it at once with the other frames of its folder, only their headers read, and the arrow keys step through them. This build cannot make itself the program FITS files open with: choose Orvella in the file manager's \"Open with\" instead. The sort box offers capture time, name, filter (L R G B Ha OIII SII) then time, target, exposure, altitude and, once measured, FWHM and stars." }
    Para { text: "To stack some of those frames, select them with Ctrl or Shift and press Stack, or choose all frames of the selected frame's filter in the dialog; frames not yet measured are measured first." }
    Shot { file: "picture-tools.png"; shotWidth: 740 }
    Caption { text: "The tools over the picture: Annotate with its menu of layers, Histogram, Header, Stacks, Save (Save picture, Copy picture and Save stack) and Open with, which hands the stack or the shown frame to PixInsight or Siril when they are installed. Stars sits at the bottom left, zoom and playback at the bottom right." }
    Para { text: "Histogram shows the file's values and the stretched ones with the Stretch, Black and White sliders and a return to the automatic stretch for single frames; for stacks and color pictures it shows the unchanged picture, its red, green and blue curves over one another and the sky level of each. Header lists every card with a filter and a copy button. Stars marks each star's elongation (whiskers: green round, red trailed) and rings the stars behind the shape checks." }

    Heading { text: "Annotating a picture" }
    Para { text: "Once the sky is known, Annotate in the main viewer draws constellations, deep-sky objects (galaxies amber, nebulae pink, planetary nebulae teal, clusters blue), named stars, an RA/Dec grid, a compass and the detected stars. The arrow beside it chooses the layers, how many labels, and whether only the objects the picture really shows; on a frame only opened, Annotate measures it first." }
    Para { text: "Any picture works: JPEG, PNG, BMP or WebP open with the open-file button (Ctrl+Shift+O) or by dropping them on the window. The stars are matched against the star database; a field of about 1 to 100 degrees with a dozen or more sharp stars is needed, a very wide, distorted lens may not solve, and the status bar says so." }
    Para { text: "For landscape photographs, the Horizon switch and slider leave everything below it undrawn, with labels fading towards it. Fonts and colors sets the font, the type size, the darkness of the label box and the color of every layer, with a return to the defaults." }
    Para { text: "Save, then Save picture, writes the picture as on screen with its annotations, as JPEG (the default) or PNG, or only the sky solution as a \".wcs\" file; Copy picture copies it. Both carry a small signature line in the corner. Press 1:1 first for the full size; otherwise the picture is at most 2400 px wide." }
    Para { text: "The Annotate view (Ctrl+7) does the same without the editor for a chosen or dropped JPEG, PNG, TIFF, FITS or XISF, saves JPEG, 16-bit TIFF or JPEG XL, and copies the picture; the editor has the same button under Save picture." }

    Heading { text: "Close-ups: a legend of objects" }
    Para { text: "The Close-ups switch enlarges chosen objects and names them in a panel beside the picture. The Gallery, Museum and Minimal presets set a look at once; then the side, columns, zoom, tile size and shape, numbers or lines to each object, panel color and heading can be changed." }
    Shot { file: "annotate-closeups.png"; shotWidth: 760 }
    Para { text: "Annotate and the target-name check use a star database made from the Tycho-2 catalogue (the astrometry.net index that Debian packages). It is not built into this program: when it is missing, the status bar offers to download it from the address this installation was given, or to install it from a file." }

    Heading { text: "Files and safety" }
    Para { text: "Orvella reads FITS (.fits, .fit and .fts, RICE tile-compressed files included) and XISF (uncompressed, or compressed with zlib, LZ4 or zstd), mono or color, and the raw frames of color cameras, binned 2×2 for measuring. Frames are only read, or moved when you ask; never deleted." }
    Para { text: "When the application hits an error it saves a crash report and shows it, so that you can send it." }

    Heading { text: "Contact" }
    Para { text: "Questions, bug reports and ideas are welcome:" }
    TextEdit {
        objectName: "GuideContact"
        text: "support@orvella.app"
        readOnly: true
        selectByMouse: true
        font.weight: 600
        color: Theme.colour("C_8E6FD0")
        selectionColor: Theme.colour("C_2C3644")
    }
    Item { implicitHeight: 30 }
}
