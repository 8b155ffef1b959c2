/*
 * Holds the texts, icons and tints of the welcome card as one table of plain values. The table is
 * built on the first call of All(), with Feature() turning the arguments of an entry into a Fields
 * record, and later calls return the same table. A WelcomeFeature object takes its own copy of one
 * record and offers it to QML through constant properties, so a record is complete before it is
 * wrapped and does not change afterwards.
 */
#include "viewmodels/WelcomeFeature.h"

#include "shell/NightVision.h"

namespace halvora::app {

// The arguments come in another order than the members of Fields: colour and path data stand
// before the brief line, and the place to find the feature before the details. Most of them are
// strings, so two swapped ones still compile and show up as text in the wrong place. The path data
// uses SVG path commands on the 24-unit grid: "M4,4 L20,4 L20,20 L4,20 Z" draws a square of 16
// units and leaves a margin of 4 on each side.
WelcomeFeature::Fields WelcomeFeature::Feature(const QString& title, const QString& colour, const QString& pathData,
                                               const QString& brief, const QString& where,
                                               const QStringList& details) {
    // The colour text is parsed first and then mapped, so the table can hold the ordinary daytime
    // colours: "#3FB950" enters the map as red 63, green 185, blue 80. The mapping runs while the
    // table is being built, so whatever it depends on has to be settled before the first call of
    // All().
    QColor tint = NightVision::Map(QColor::fromString(colour));
    // Set after the mapping, so the tint is fully opaque whatever alpha the text or the map gave
    // it. A text such as "#80FF0000", which Qt reads with an alpha of 128, would come out opaque
    // too.
    tint.setAlpha(255);
    // The values are matched to the members by position, in the order Title, Brief, Icon, Tint,
    // Details, Where. A member added to Fields or moved within it needs the same change here.
    return {title, brief, pathData, tint, details, where};
}

// The reference stays valid until the program's static objects are destroyed, so a caller may keep
// it or point into the table. The entries are const; code that needs a variation works on a copy.
const std::vector<WelcomeFeature::Fields>& WelcomeFeature::All() {
    static const std::vector<Fields> all = {
        Feature("Frame screening", "#3FB950",
                "M10,6 L20,6 M10,12 L20,12 M10,18 L20,18 M3.5,6 L5,7.5 L7.5,4.5 M3.5,12 L5,13.5 L7.5,10.5 M3.5,18 "
                "L5,19.5 L7.5,16.5",
                "Scan a night of frames: each one is scored, and the bad ones are flagged with the reason.",
                "Choose a folder at the top and press Scan (Ctrl+Enter).",
                {"Every light frame is measured (stars, their size and shape, the sky, cloud) and compared with the "
                 "rest of its session, so the same rules work for any telescope and any sky.",
                 "Trailed or double stars, soft focus, cloud, haze, moonlight and low altitude each get a tag on the "
                 "frame. Press W or S to keep or reject a frame yourself.",
                 "Only the pixels are used, so frames from any capture program work. HFR, FWHM and eccentricity are "
                 "measured the way N.I.N.A. does.",
                 "The contact sheet, table and night report show the whole night at a glance. Rejected frames are "
                 "moved to a folder when you ask; nothing is ever deleted."}),
        Feature("GPU stacker", "#4C8DFF", "M12,4 L20,8.5 L12,13 L4,8.5 Z M4,12.5 L12,17 L20,12.5 M4,16 L12,20.5 L20,16",
                "Calibrated, aligned stacks in moments, to see what the night gave you.",
                "Right-click a session, filter or target in the list on the left.",
                {"Stack a session's good frames, all of them, or each night. Frames are calibrated with your darks, "
                 "flats and bias, lined up on their stars (a meridian flip is fine) and weighted by quality.",
                 "It runs on the graphics card (CUDA or OpenCL) when there is one, and on the processor otherwise. The "
                 "build-up shows the stack improving frame by frame.",
                 "Compare the good stack with the stack of all frames with Blink, Slider and Difference, and their "
                 "FWHM, noise and SNR side by side, to see whether the rejects are worth keeping.",
                 "It is a quick preview with good defaults, not a replacement for PixInsight, Siril or APP."}),
        Feature("Workflows", "#A48BE6",
                "M4,4.5 L10,4.5 L10,10 L4,10 Z M14,14 L20,14 L20,19.5 L14,19.5 Z M10,7.25 L12,7.25 C13,7.25 13,16.75 "
                "14,16.75",
                "RGB, LRGB, HOO and SHO pictures processed step by step, from stacks to a finished picture.",
                "Workflows\u2026 beside Edit\u2026, when a target has the filters for a color picture.",
                {"Right-click a target for a color picture: RGB or LRGB, HOO from Ha and OIII, SHO from SII, Ha and "
                 "OIII. A filter without a stack is stacked first.",
                 "Workflows\u2026 offers the processing that suits the target's filters, as a chain of steps: remove "
                 "the gradient, sharpen, take the stars out, reduce the noise, put the stars back.",
                 "Each step says what it does and why. Run all, or run up to one step and look at what it made; "
                 "optional steps can be switched off, and a step can pause the run so you set it by eye.",
                 "Save a workflow's settings to use on another target. The result opens in the editor."}),
        Feature("Ha blending", "#E5484A", "M4,12 A5,5 0 1 1 14,12 A5,5 0 1 1 4,12 Z M10,12 A5,5 0 1 1 20,12 A5,5 0 1 1 10,12 Z",
                "Ha laid into the red of an RGB or LRGB picture, with the stars keeping their true colors.",
                "Workflows\u2026 on a target with R, G, B and Ha stacks.",
                {"The Ha stack is lined up with the color picture and its stars are taken out, so only the nebulosity "
                 "goes in.",
                 "The run pauses at the blend: a live preview follows the sliders for how much Ha goes into the red "
                 "and into the brightness, and Show before compares.",
                 "The color picture's own stars go back over the result at the end.",
                 "HOO and SHO pictures can get the stars of the RGB picture in the same way."}),
        Feature("RC-Astro tools", "#E3B341",
                "M10,3 C10.6,7.6 12.4,9.4 17,10 C12.4,10.6 10.6,12.4 10,17 C9.4,12.4 7.6,10.6 3,10 C7.6,9.4 9.4,7.6 "
                "10,3 Z M18,14 C18.3,16 18.9,16.7 21,17 C18.9,17.3 18.3,18 18,20 C17.7,18 17.1,17.3 15,17 C17.1,16.7 "
                "17.7,16 18,14 Z",
                "BlurXTerminator, NoiseXTerminator and StarXTerminator in the editor and the workflows.",
                "Edit\u2026 or Workflows\u2026; the path to RC-Astro can be set in Settings.",
                {"Sharpen (BlurXTerminator), Denoise (NoiseXTerminator) and Remove stars (StarXTerminator) run "
                 "through RC-Astro's command-line program, on the linear data, with their own settings.",
                 "Remove stars splits the picture into a starless layer and a stars layer. Each is stretched on its "
                 "own, and they are put back together with a screen blend.",
                 "In a workflow, Update preview runs a tool on the middle of the picture at full size, so you can "
                 "judge its settings before the full run.",
                 "The tools are sold by RC-Astro and must be installed and licensed on this computer. Without them, "
                 "the free StarNet2 and DeepSNR remove stars and noise; set them up in Settings."}),
        Feature("Editor and gradients", "#5AAAD2", "M4,4 L20,4 L20,20 L4,20 Z M4,17 C10,17 12,7 20,7",
                "Stretch, curves, color and gradient removal on your stacks and color pictures.",
                "Edit\u2026 beside Open with, when a stack or a color picture is on screen.",
                {"Stretch sets how bright the sky is made and where black and white lie; Curves, Contrast, "
                 "Saturation and SCNR do the rest.",
                 "Remove gradient takes out light pollution and vignetting with Orvella's own sky fit, which needs "
                 "nothing installed, or with GraXpert's AI model if you have GraXpert.",
                 "Every change is a step in the History: click one to go back to it, or use Undo and Redo.",
                 "Save the picture as JPEG, JPEG XL or 16-bit TIFF, or hand it to PixInsight or Siril."}),
        Feature("Plate solving and annotation", "#C0AEE8",
                "M12,3.5 A8.5,8.5 0 1 1 11.99,3.5 M3.5,12 L20.5,12 M12,3.5 C8,8 8,16 12,20.5 M12,3.5 C16,8 16,16 "
                "12,20.5",
                "Names what is in the picture: constellations, galaxies, nebulae, clusters and stars.",
                "Annotate, over the picture.",
                {"The stars in the picture are matched against a star database that comes with Orvella, so the sky "
                 "behind any frame is known.",
                 "Over 13,000 deep-sky objects are drawn: NGC, IC and Messier, Sharpless, Barnard, Lynds and more, "
                 "with an RA/Dec grid and a compass.",
                 "It works on any picture, including a JPEG or PNG from a camera, and a landscape photo can have a "
                 "horizon.",
                 "Save it as an image with the annotations, or save the sky solution as a .wcs file."}),
        Feature("Mosaic stitching", "#3CC4A8", "M3,4 L12,4 L12,12 L3,12 Z M10,9 L21,9 L21,17 L10,17 Z M5,14 L13,14 L13,21 L5,21 Z",
                "Several panels of a wide field stitched into one mosaic, without seams.",
                "Mosaic\u2026 beside Edit\u2026, or right-click targets in the list.",
                {"Pick the panels from your targets (a panel without a stack is stacked first) or add stacked FITS "
                 "and XISF files. Each panel is plate solved and placed on the sky.",
                 "The panels are matched in brightness and sky level where they overlap, and blended so the seams go "
                 "while the stars stay sharp. A gnomonic projection suits most fields, a stereographic one a wide "
                 "Milky Way.",
                 "Click a panel to fine-tune its brightness, sky, tilt and color by eye; Outline shows where it lies.",
                 "Workflows\u2026 on a mosaic's targets stacks, stitches and combines each filter for you. The mosaic "
                 "opens in the editor."}),
    };
    // The vector's order is the order of the features, so a new entry belongs where it should
    // appear. Its size and addresses no longer change from here on.
    return all;
}

}  // namespace halvora::app
