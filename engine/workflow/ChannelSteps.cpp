/*
 * Builds workflow nodes for channel work such as aligning, joining, tuning and blending, and holds
 * the code those nodes run. Each factory in WorkflowRecipes names the node's inputs and stores a
 * Run function, which calls a body that looks the inputs up under the same names; the two must
 * change together. Bodies return their pictures by output name, "main" in the usual case, and
 * leave a line about the outcome in run.Note. Steps also pass measurements along in a picture's
 * keys: the alignment steps store star brightness ratios and the covered area, and the Ha blend
 * reads the ratios back.
 */
#include "workflow/ChannelSteps.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "core/NumberFormat.h"
#include "engine/edit/PictureAlign.h"
#include "engine/stacking/colour/DualBandExtract.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "workflow/StepReviews.h"
#include "workflow/StepSupport.h"

namespace halvora::engine::workflow {

using stacking::ColourCombine;
using stacking::ColourPalette;
using stacking::NarrowbandBlend;
using namespace steps;

namespace {

constexpr double kStarAperture = 8;
// NaN means that no ratio was measured. It has to be tested with std::isnan, since comparing it
// with == is false even against itself.
const double kNoRatio = std::numeric_limits<double>::quiet_NaN();

// Turns a requested stop into an exception, so a body can be left between two long calculations
// without returning a half-made result.
void StopIfRequested(const NodeRun& run) {
    if (run.Cancellation.stop_requested()) throw CancelledError();
}

void Report(const NodeRun& run, const std::string& text) {
    if (run.TextProgress) run.TextProgress(text);
}

// Gives NaN for a picture that does not carry the key, so callers need no separate flag.
double KeyOr(const WorkPicture& picture, const char* key) {
    const auto found = picture.Keys.find(key);
    return found == picture.Keys.end() ? kNoRatio : found->second;
}

// The per-pixel mean of two planes: the OIII's broadband counterpart is green and blue together.
std::vector<float> MeanOf(const std::vector<float>& a, const std::vector<float>& b) {
    // The result takes its length from a, so b must be at least as long.
    std::vector<float> mean(a.size());
    for (size_t i = 0; i < a.size(); ++i) mean[i] = (a[i] + b[i]) * 0.5f;
    return mean;
}

std::string Ratio(double value) { return core::NumberFormat::Format(value, "0.00"); }

// Lines the moving planes up on the reference's stars; fails with the alignment's own message.
edit::LayerPlanes LineUp(const edit::LayerPlanes& moving, std::span<const Star> movingStars,
                         std::span<const Star> referenceStars, int32_t width, int32_t height, NodeRun& run,
                         WorkPicture::KeyMap& keys) {
    StopIfRequested(run);
    Report(run, "Lining up…");
    edit::PictureAlignment aligned = edit::PictureAlign::Align(moving, movingStars, referenceStars, width, height);
    // Missing planes mean that the alignment failed. Throwing here ends the step, so unaligned
    // channels do not travel on as if they matched.
    if (!aligned.Planes) throw InvalidOperationError(aligned.Message);
    run.Note = aligned.Message;
    // The covered rectangle goes into the caller's keys, which travel with the picture to later
    // steps. Without one, the keys stay as they came.
    if (aligned.Covered) {
        keys[WorkflowRecipes::CoveredLeftKey] = aligned.Covered->X;
        keys[WorkflowRecipes::CoveredTopKey] = aligned.Covered->Y;
        keys[WorkflowRecipes::CoveredWidthKey] = aligned.Covered->Width;
        keys[WorkflowRecipes::CoveredHeightKey] = aligned.Covered->Height;
    }
    return std::move(*aligned.Planes);
}

// Prepares the smoothing plan from the picture and then applies the slider settings to it; the
// palette must be the one the channels were combined with.
PictureMap TuneBody(ColourPalette palette, NodeRun& run, const WorkOptions& options) {
    const WorkPicture& in = *Required(run.Inputs, "in");
    // Falls back to default tuning when the node was given no options of this type.
    const auto tuning = OptionsOr(options, stacking::NarrowbandCombineOptions{});
    const auto planes = in.GetPlanes();
    const auto spans = Spans(*planes);
    const auto plan = NarrowbandBlend::PrepareNarrowbandSmooth(spans, palette, in.Width, in.Height, 1);
    run.Note = tuning.Describe(palette);
    auto tuned = plan.Apply(tuning);
    PlaneList out(std::make_move_iterator(tuned.begin()), std::make_move_iterator(tuned.end()));
    // The star flag and the keys of the input are handed on, so steps after the tuning still find
    // what earlier ones measured.
    return {{"main", WorkPicture::Of(in.Name + " · tuned", std::move(out), in.Width, in.Height, in.IsStars, &in.Keys)}};
}

// Moves a line picture and its OIII onto the reference together, then measures how bright the
// reference's stars are in each. Gives two outputs, the line picture as "main" and the OIII as
// "oiii".
PictureMap AlignDualBandBody(NodeRun& run) {
    const WorkPicture& line = *Required(run.Inputs, "line");
    const WorkPicture& oiii = *Required(run.Inputs, "oiii");
    const WorkPicture& ref = *Required(run.Inputs, "ref");
    RequireSameSize(line, ref);
    // The OIII is moved on the line picture's grid: it must be that size too.
    RequireSameSize(oiii, line);
    const int32_t width = line.Width, height = line.Height;

    Report(run, "Finding the stars…");
    const auto refPlanes = ref.GetPlanes();
    const auto refStars = edit::PictureAlign::FindStars(ToLayerPlanes(*refPlanes), width, height);
    const auto linePlanes = line.GetPlanes();
    const auto oiiiPlanes = oiii.GetPlanes();
    // The planes are copied, so the input pictures stay as they were for other steps that use
    // them. The line plane is at index 0 and the OIII at 1, and the code below relies on that
    // order.
    edit::LayerPlanes moving{std::make_shared<edit::Plane>(linePlanes->front()),
                             std::make_shared<edit::Plane>(oiiiPlanes->front())};
    const auto oiiiStars = edit::PictureAlign::FindStars({moving[1]}, width, height);
    // Both planes move by the one transform the OIII's stars give.
    WorkPicture::KeyMap lineKeys = line.Keys;
    edit::LayerPlanes moved = LineUp(moving, oiiiStars, refStars, width, height, run, lineKeys);
    // LineUp wrote the covered area into the line's keys only. As both planes moved alike, the
    // same rectangle holds for the OIII and is copied over.
    WorkPicture::KeyMap oiiiKeys = oiii.Keys;
    for (const char* key : {WorkflowRecipes::CoveredLeftKey, WorkflowRecipes::CoveredTopKey,
                            WorkflowRecipes::CoveredWidthKey, WorkflowRecipes::CoveredHeightKey})
        if (const auto found = lineKeys.find(key); found != lineKeys.end()) oiiiKeys[key] = found->second;
    // The ratios need a reference with separate red, green and blue planes. They are taken after
    // the move, because refStars gives positions on the reference's grid.
    if (refPlanes->size() == 3) {
        const auto& r = (*refPlanes)[0];
        const double kLine = NarrowbandBlend::ContinuumRatio(r, *moved[0], width, height, refStars, kStarAperture);
        const auto greenBlue = MeanOf((*refPlanes)[1], (*refPlanes)[2]);
        const double kOiii =
            NarrowbandBlend::ContinuumRatio(greenBlue, *moved[1], width, height, refStars, kStarAperture);
        // NaN is not stored; BlendHaBody already reads a missing key as no ratio.
        if (!std::isnan(kLine)) lineKeys[WorkflowRecipes::ContinuumKey] = kLine;
        if (!std::isnan(kOiii)) oiiiKeys[WorkflowRecipes::ContinuumKey] = kOiii;
        if (!std::isnan(kLine) && !std::isnan(kOiii))
            run.Note += " Stars are " + Ratio(kLine) + "× as bright in the " + line.Name + " as in the red, " +
                        Ratio(kOiii) + "× in the OIII as in green and blue.";
    }
    PlaneList lineOut{std::move(*moved[0])}, oiiiOut{std::move(*moved[1])};
    return {{"main", WorkPicture::Of(line.Name + " · lined up", std::move(lineOut), width, height, false, &lineKeys)},
            {"oiii", WorkPicture::Of(oiii.Name + " · lined up", std::move(oiiiOut), oiii.Width, oiii.Height, false,
                                     &oiiiKeys)}};
}

// Joins the OIII planes of two pictures into one, using the first plane of each. Both must have
// the same size, as they are combined pixel by pixel.
PictureMap CombineOiiiBody(NodeRun& run) {
    const WorkPicture& a = *Required(run.Inputs, "a");
    const WorkPicture& b = *Required(run.Inputs, "b");
    if (a.Width != b.Width || a.Height != b.Height)
        throw InvalidOperationError(a.Name + " (" + SizeText(a.Width, a.Height) + ") and " + b.Name + " (" +
                                    SizeText(b.Width, b.Height) + ") are not of one size.");
    const auto aPlanes = a.GetPlanes();
    const auto bPlanes = b.GetPlanes();
    auto [joined, noise] =
        stacking::DualBandExtract::CombineOiiiPlanes(aPlanes->front(), bPlanes->front(), a.Width, a.Height);
    run.Note = "noise " + core::NumberFormat::Format(noise, "0.0") + " after joining";
    PlaneList out{std::move(joined)};
    // No keys are passed on: what was measured on one of the two inputs need not hold for the
    // joined plane.
    return {{"main", WorkPicture::Of("OIII of both filters", std::move(out), a.Width, a.Height, false)}};
}

// Lowers green to a per-pixel cap made from red and blue, and never raises it. Red and blue pass
// through unchanged.
PictureMap GreenBody(NodeRun& run) {
    const PictureRef& inRef = Required(run.Inputs, "in");
    const WorkPicture& in = *inRef;
    // Without three channels there is no green to judge, so the input picture itself is handed on.
    if (in.Channels != 3) return {{"main", inRef}};
    const auto planes = in.GetPlanes();
    const auto& red = (*planes)[0];
    const auto& green = (*planes)[1];
    const auto& blue = (*planes)[2];
    // Blue counts as real signal from two spreads above its sky level; below that, blue noise
    // alone could lift the cap.
    const float threshold = static_cast<float>(NarrowbandBlend::SkyOf(blue, in.Width, in.Height) +
                                               2 * NarrowbandBlend::Spread(blue, in.Width, in.Height));
    std::vector<float> newGreen(green.size());
    std::atomic<int64_t> lowered{0};
    const size_t width = static_cast<size_t>(in.Width);
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, in.Height), [&](const tbb::blocked_range<int32_t>& rows) {
        // Counted per block and added once at the end, so the threads do not compete for the
        // atomic counter at each pixel.
        int64_t count = 0;
        for (int32_t y = rows.begin(); y < rows.end(); ++y)
            for (size_t i = y * width, end = i + width; i < end; ++i) {
                float cap = (red[i] + blue[i]) * 0.5f;
                // Spares blue-green light. With red 0.10, green 0.25 and blue 0.30 the mean is
                // 0.20 and would cut the green; as blue is above the threshold, the cap becomes
                // 0.30 and the green stays.
                if (blue[i] > threshold && blue[i] > cap) cap = blue[i];
                if (green[i] > cap) {
                    newGreen[i] = cap;
                    ++count;
                } else {
                    newGreen[i] = green[i];
                }
            }
        lowered.fetch_add(count);
    });
    // At least 1, so an empty plane does not lead to a division by zero.
    const double pixels = std::max<double>(1, static_cast<double>(green.size()));
    run.Note = "green lowered in " + core::NumberFormat::Format(lowered.load() * 100.0 / pixels, "0") +
               "% of the picture";
    PlaneList out{red, std::move(newGreen), blue};
    return {{"main", WorkPicture::Of(in.Name + " · green out", std::move(out), in.Width, in.Height, in.IsStars,
                                     &in.Keys)}};
}

// Text for people only. Inputs are looked up by the bare letter, so Ha is shown as "Ha" but its
// input is named "H". A letter not listed is shown as it is.
std::string RoleText(char role) {
    switch (role) {
    case 'L': return "L";
    case 'R': return "R";
    case 'G': return "G";
    case 'B': return "B";
    case 'H': return "Ha";
    case 'O': return "OIII";
    case 'S': return "SII";
    }
    return std::string(1, role);
}

// Combines one stitched mosaic per role into a colour picture. Nothing is aligned here: the
// pictures must already share one canvas, and a difference in size ends the step.
PictureMap CombineMosaicBody(ColourPalette palette, const std::vector<char>& roles, const std::string& pictureName,
                             NodeRun& run) {
    // The first role sets the canvas size for the others. The list cannot be empty, since
    // CombineMosaicChannels refuses that when the node is built.
    const WorkPicture& first = *Required(run.Inputs, std::string(1, roles.front()));
    const int32_t w = first.Width, h = first.Height;
    // Keeps each picture's planes alive until the combination is done, whether or not the input
    // gives them out again.
    std::vector<WorkPicture::Planes> held;
    ColourCombine::Planes byRole;
    for (char role : roles) {
        const WorkPicture& picture = *Required(run.Inputs, std::string(1, role));
        if (picture.Width != w || picture.Height != h)
            throw InvalidOperationError(picture.Name + " (" + SizeText(picture.Width, picture.Height) +
                                        ") does not match the mosaic canvas (" + SizeText(w, h) + ").");
        held.push_back(picture.GetPlanes());
        byRole[role] = held.back()->front();
    }
    char anchor = ColourCombine::AnchorRole(palette);
    // A palette's preferred channel may not be among the inputs. The check comes first because
    // byRole[anchor] would otherwise insert an empty plane for it.
    if (!byRole.count(anchor)) anchor = roles.front();
    Report(run, "Measuring stars on the stitched " + RoleText(anchor) + " mosaic…");
    const std::span<const float> anchorPlane = byRole[anchor];
    // Stars are looked for once, on the anchor plane, and their positions serve the whole
    // combination because the planes share a canvas.
    const auto stars = edit::PictureAlign::FindStars(
        {std::make_shared<edit::Plane>(anchorPlane.begin(), anchorPlane.end())}, w, h);
    StopIfRequested(run);
    Report(run, "Combining stitched filter mosaics into " + std::string(ColourCombine::Name(palette)) + "…");
    auto result = ColourCombine::Combine(palette, byRole, w, h, stars, nullptr, nullptr);
    // Falls back to the size, such as "6000×4000 px", when the combination has nothing to say.
    run.Note = !result.Note.empty() ? result.Note : std::to_string(w) + "×" + std::to_string(h) + " px";
    PlaneList out(std::make_move_iterator(result.Linear.begin()), std::make_move_iterator(result.Linear.end()));
    return {{"main", WorkPicture::Of(pictureName, std::move(out), w, h, false)}};
}

// Applies the first plane of the luminance picture to the colour picture. Both must be of one
// size, and the result keeps the colour picture's keys.
PictureMap FoldLuminanceBody(NodeRun& run) {
    const WorkPicture& rgb = *Required(run.Inputs, "rgb");
    const WorkPicture& lum = *Required(run.Inputs, "lum");
    RequireSameSize(lum, rgb);
    const auto rgbPlanes = rgb.GetPlanes();
    const auto lumPlanes = lum.GetPlanes();
    auto [planes, note] = ColourCombine::ApplyLuminance(Spans(*rgbPlanes), lumPlanes->front(), rgb.Width, rgb.Height);
    run.Note = note;
    PlaneList out(std::make_move_iterator(planes.begin()), std::make_move_iterator(planes.end()));
    return {{"main", WorkPicture::Of("LRGB picture", std::move(out), rgb.Width, rgb.Height, false, &rgb.Keys)}};
}

// Aligns a whole picture, whatever its number of planes, by its own stars. Where the input is
// absent the step gives no output instead of failing, while a missing reference is an error.
PictureMap AlignToPictureBody(NodeRun& run) {
    const WorkPicture* inPicture = Optional(run.Inputs, "in");
    if (!inPicture) return {};
    const WorkPicture& in = *inPicture;
    const WorkPicture& ref = *Required(run.Inputs, "ref");
    RequireSameSize(in, ref);
    Report(run, "Finding the stars…");
    const auto refPlanes = ref.GetPlanes();
    const auto refStars = edit::PictureAlign::FindStars(ToLayerPlanes(*refPlanes), ref.Width, ref.Height);
    const edit::LayerPlanes moving = ToLayerPlanes(*in.GetPlanes());
    const auto inStars = edit::PictureAlign::FindStars(moving, in.Width, in.Height);
    // A copy, since LineUp adds the covered area and the input picture's own keys must not change.
    WorkPicture::KeyMap keys = in.Keys;
    edit::LayerPlanes moved = LineUp(moving, inStars, refStars, in.Width, in.Height, run, keys);

    // A ratio to the red makes sense only for a single-channel picture against a three-channel
    // reference, so colour pictures get none.
    if (moved.size() == 1 && refPlanes->size() == 3) {
        const double k = NarrowbandBlend::ContinuumRatio((*refPlanes)[0], *moved[0], in.Width, in.Height, refStars,
                                                         kStarAperture);
        if (!std::isnan(k)) {
            keys[WorkflowRecipes::ContinuumKey] = k;
            run.Note += " Stars are " + Ratio(k) + "× as bright in " + in.Name + " as in the red.";
        }
    }
    PlaneList out;
    // A plane with another owner is copied, because moving its pixels out would empty it for that
    // owner too; a plane held only here is moved to save the copy.
    for (auto& plane : moved) out.push_back(plane.use_count() == 1 ? std::move(*plane) : *plane);
    return {{"main", WorkPicture::Of(in.Name + " · lined up", std::move(out), in.Width, in.Height, in.IsStars, &keys)}};
}

// Blends Ha, and OIII when it is connected, into a colour picture. The plan is prepared from the
// pixels first and the options come in only when it is applied.
PictureMap BlendHaBody(NodeRun& run, const WorkOptions& options) {
    const WorkPicture& rgb = *Required(run.Inputs, "rgb");
    const WorkPicture& ha = *Required(run.Inputs, "ha");
    const WorkPicture* oiii = Optional(run.Inputs, "oiii");
    // The blend reads every plane on the colour picture's grid.
    RequireSameSize(ha, rgb);
    if (oiii) RequireSameSize(*oiii, rgb);
    // These are the ratios that the alignment steps stored. For a picture that did not get one the
    // value is NaN, which goes on to Prepare as it is.
    const double kHa = KeyOr(ha, WorkflowRecipes::ContinuumKey);
    const double kOiii = oiii ? KeyOr(*oiii, WorkflowRecipes::ContinuumKey) : kNoRatio;
    const auto rgbPlanes = rgb.GetPlanes();
    const auto haPlanes = ha.GetPlanes();
    // Held in a local because oiiiPlane is only a view: the pixels must outlive it until the plan
    // has been applied.
    const auto oiiiPlanes = oiii ? oiii->GetPlanes() : nullptr;
    std::optional<std::span<const float>> oiiiPlane;
    if (oiiiPlanes) oiiiPlane = oiiiPlanes->front();
    auto plan = NarrowbandBlend::Prepare(Spans(*rgbPlanes), haPlanes->front(), rgb.Width, rgb.Height, 1, oiiiPlane,
                                         kHa, kOiii);
    auto blended = plan.Apply(OptionsOr(options, stacking::HaBlendOptions{}));
    run.Note = plan.Note;
    PlaneList out(std::make_move_iterator(blended.begin()), std::make_move_iterator(blended.end()));
    return {{"main", WorkPicture::Of(rgb.Name + (oiii ? " + Ha + OIII" : " + Ha"), std::move(out), rgb.Width,
                                     rgb.Height, false)}};
}

}  // namespace

namespace WorkflowRecipes {

// Splits at the first colon: "align:oiii" means output "oiii" of step "align", and plain "align"
// means its "main" output.
Edge EdgeOf(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {std::string(text), "main"};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

// Builds the node around TuneBody. The palette picks the title, the review and the calculation, so
// all three always agree.
WorkNode TuneNarrowband(std::string id, ColourPalette palette, Edge in) {
    WorkNode node = NewStep(
        std::move(id), palette == ColourPalette::Sho ? "Tune Ha, OIII and SII" : "Tune Ha and OIII",
        NodeKind::Process,
        "The channels are combined with their noise levelled, which leaves a weak channel (OIII after a short "
        "exposure) as faint as it was. Here the signal of each channel can be raised or lowered, and the faint noise "
        "of each smoothed, with a preview that follows the sliders. Done on the linear picture, before the stars come "
        "out and before any stretch.");
    node.Inputs.Set("in", std::move(in));
    // TuneBody and this line must name the same options type, or the body would fall back to its
    // defaults.
    node.Options = stacking::NarrowbandCombineOptions{};
    node.Optional = true;
    node.Pause = true;
    node.Review = Reviews::MakerOf(Reviews::NarrowbandSmoothReviewOf(palette));
    // The palette is captured by value, since the node runs long after this function has returned.
    node.Run = [palette](NodeRun& run, const WorkOptions& options) { return TuneBody(palette, run, options); };
    return node;
}

// The step has a second output besides "main": a later step gets the aligned OIII through an edge
// to this id with the output "oiii".
WorkNode AlignDualBand(std::string id, std::string title, Edge line, Edge oiii, Edge reference,
                       std::string description) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process, std::move(description));
    node.Inputs.Set("line", std::move(line));
    node.Inputs.Set("oiii", std::move(oiii));
    node.Inputs.Set("ref", std::move(reference));
    node.Run = [](NodeRun& run, const WorkOptions&) { return AlignDualBandBody(run); };
    return node;
}

WorkNode CombineOiii(std::string id, std::string title, Edge a, Edge b) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process,
                            "Both dual-band filters pass the OIII, so each holds a picture of it. They are joined "
                            "weighted by their noise (the deeper one counts more), which gives the OIII, the faintest "
                            "channel, the time of both filters.");
    node.Inputs.Set("a", std::move(a));
    node.Inputs.Set("b", std::move(b));
    node.Run = [](NodeRun& run, const WorkOptions&) { return CombineOiiiBody(run); };
    return node;
}

// Marked optional. GreenBody takes no options, so there is nothing to set.
WorkNode Green(std::string id, Edge in) {
    WorkNode node = NewStep(std::move(id), "Remove the green cast", NodeKind::Process,
                            "A color camera has twice as many green pixels as red or blue, and skyglow is green, so "
                            "its stack comes out green. Few things in the sky are green, so the green above the mean "
                            "of red and blue is taken out.");
    node.Inputs.Set("in", std::move(in));
    node.Optional = true;
    node.Run = [](NodeRun& run, const WorkOptions&) { return GreenBody(run); };
    return node;
}

// Takes pairs of source edge and role letter. The letter becomes the input's name and also the key
// under which CombineMosaicBody collects the plane, so a role should appear once.
WorkNode CombineMosaicChannels(std::string id, std::string title, ColourPalette palette,
                               std::vector<std::pair<Edge, char>> channels, std::optional<std::string> description,
                               std::optional<std::string> pictureName) {
    // Refused here, while the workflow is being built, because the body takes the first role
    // without checking.
    if (channels.empty()) throw ArgumentError("A mosaic combination needs at least one channel.");
    std::vector<char> roles;
    std::string roleTexts;
    for (const auto& [edge, role] : channels) {
        roles.push_back(role);
        if (!roleTexts.empty()) roleTexts += ", ";
        roleTexts += RoleText(role);
    }
    const std::string name(ColourCombine::Name(palette));
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process,
                            description.value_or("Combines the stitched " + roleTexts +
                                                 " filter mosaics (already registered on the same celestial canvas) "
                                                 "into a linear, sky-balanced " +
                                                 name + " mosaic."));
    // The roles were copied out above, so the edges can now be moved into the node.
    for (auto& [edge, role] : channels) node.Inputs.Set(std::string(1, role), std::move(edge));
    node.Options = name;
    const std::string picture = pictureName.value_or(name + " mosaic");
    // Palette, roles and picture name are copied into the function, which must not refer to this
    // call's parameters once it has ended.
    node.Run = [palette, roles, picture](NodeRun& run, const WorkOptions&) {
        return CombineMosaicBody(palette, roles, picture, run);
    };
    return node;
}

WorkNode FoldLuminance(std::string id, Edge rgb, Edge lum) {
    WorkNode node = NewStep(std::move(id), "Fold L into RGB", NodeKind::Process,
                            "Gives the flattened, star-balanced RGB picture the sharper detail and deeper SNR of the "
                            "flattened luminance stack.");
    node.Inputs.Set("rgb", std::move(rgb));
    node.Inputs.Set("lum", std::move(lum));
    node.Run = [](NodeRun& run, const WorkOptions&) { return FoldLuminanceBody(run); };
    return node;
}

// The input comes as text for EdgeOf and can name any output of a step, whereas the reference is
// always the "main" output of referenceId.
WorkNode AlignToPicture(std::string id, std::string title, std::string_view input, const std::string& referenceId,
                        std::string description, bool switchable) {
    WorkNode node = NewStep(std::move(id), std::move(title), NodeKind::Process, std::move(description));
    node.Inputs.Set("in", EdgeOf(input));
    node.Inputs.Set("ref", Edge{referenceId, "main"});
    // The caller decides whether this alignment is optional in its workflow.
    node.Optional = switchable;
    node.Run = [](NodeRun& run, const WorkOptions&) { return AlignToPictureBody(run); };
    return node;
}

WorkNode BlendHa(std::string id, Edge rgb, Edge ha, std::optional<Edge> oiii) {
    WorkNode node = NewStep(std::move(id), oiii ? "Blend Ha and OIII into the picture" : "Blend Ha into the picture",
                            NodeKind::Process,
                            "Adds the Ha emission (the Ha less what the red already has) to the red, and a little to "
                            "the brightness. Done on the starless pictures, in linear data.");
    node.Inputs.Set("rgb", std::move(rgb));
    node.Inputs.Set("ha", std::move(ha));
    // Set only when an OIII edge was given; otherwise BlendHaBody finds no such input and blends
    // the Ha alone.
    if (oiii) node.Inputs.Set("oiii", std::move(*oiii));
    node.Options = stacking::HaBlendOptions{};
    node.Pause = true;
    node.Review = Reviews::MakerOf(Reviews::BlendReviewAsync);
    // The body already has the signature of Run, so it needs no wrapper.
    node.Run = BlendHaBody;
    return node;
}

}  // namespace WorkflowRecipes

}  // namespace halvora::engine::workflow
