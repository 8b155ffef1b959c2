/*
 * Describes single-filter stack files from their headers and combines a set of them into one
 * colour picture. Combine reads the anchor stack and its stars first, then takes the other roles
 * one at a time: read, find stars, register against the anchor, and resample onto the anchor's
 * grid where needed. Only when every plane has the anchor's size does ColourCombine mix them,
 * helped by the anchor's plate solution and the optional catalogue. A missing role, a failed
 * registration or a cancellation ends the work with an exception, so no partial result is
 * returned.
 */
#include "engine/stacking/StackFiles.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "engine/stacking/colour/FilterRole.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/StackAlign.h"

namespace halvora::engine::stacking {

namespace {

std::string Trimmed(const std::optional<std::string>& text) {
    return text ? std::string(core::Trim(*text)) : std::string();
}

void ThrowIfCancelled(const std::stop_token& cancellation) {
    if (cancellation.stop_requested()) throw CancelledError();
}

// The image's own plane, checked against its size so that a damaged file cannot make later steps
// read past it.
std::vector<float>& PlaneOf(FitsImage& image, const std::filesystem::path& path) {
    const auto area = core::CheckedProduct({image.Width, image.Height}, core::kMaxArrayElements);
    if (!area || *area == 0 || int64_t(image.Pixels.size()) != *area)
        throw InvalidDataError("The stack " + path.filename().string() + " holds no picture of its stated size.");
    // The reference points into the image, so the image has to outlive every use of it.
    return image.Pixels;
}

}  // namespace

std::string StackFiles::RoleName(char role) {
    switch (role) {
        case 'B': return "blue";
        case 'G': return "green";
        case 'H': return "Ha";
        case 'L': return "luminance";
        case 'O': return "OIII";
        case 'R': return "red";
        case 'S': return "SII";
        default: return std::string(1, role);
    }
}

std::optional<char> StackFiles::RoleOf(const std::string& filter, const std::filesystem::path& path) {
    // The header's filter wins; the file name is only a fallback. The stem is cut at the
    // separators and tried from the back: "M31_(Ha)-v2" gives M31, Ha and v2, tested as v2, Ha,
    // M31.
    if (auto role = FilterRole::Of(filter)) return role;
    const std::string stem = path.stem().string();
    std::vector<std::string> pieces;
    std::string current;
    for (char c : stem) {
        if (c == '-' || c == '_' || c == ' ' || c == '.' || c == '(' || c == ')' || c == '[' || c == ']') {
            // Neighbouring separators such as "_(" add no empty piece. The clear is needed because
            // a moved-from string has no guaranteed content.
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (auto role = FilterRole::Of(*it)) return role;
    return std::nullopt;
}

StackFile StackFiles::Describe(const std::filesystem::path& path) {
    const FitsImage image = FitsReader::ReadHeaderOnly(path);
    StackFile file;
    file.Path = path;
    file.Filter = Trimmed(image.Get({"FILTER", "FILTER1", "FILT-1"}));
    file.Target = Trimmed(image.Get({"OBJECT"}));
    // A missing card gives an empty text and therefore counts as not colour.
    file.IsColour = Trimmed(image.Get({"NAXIS3"})) == "3";
    file.Role = RoleOf(file.Filter, path);
    file.Width = image.Width;
    file.Height = image.Height;
    return file;
}

StackFilesResult StackFiles::Combine(ColourPalette palette, const std::map<char, std::filesystem::path>& files,
                                     const Status& status, std::stop_token cancellation,
                                     const CatalogueFactory& catalogueFactory) {
    auto say = [&](const std::string& text) {
        if (status) status(text);
    };
    const std::string_view roles = ColourCombine::Roles(palette);
    // The whole palette is checked before the first file is read, so a missing stack is reported
    // at once. Files for roles the palette does not use are ignored.
    for (char role : roles)
        if (!files.contains(role))
            throw InvalidOperationError(std::string(ColourCombine::Name(palette)) + " needs a " + RoleName(role) + " stack.");
    const char anchor = ColourCombine::AnchorRole(palette);
    say("Reading the " + RoleName(anchor) + " stack…");
    const std::filesystem::path& anchorPath = files.at(anchor);
    FitsImage anchorImage = FitsReader::Read(anchorPath, false);
    std::vector<float>& anchorPlane = PlaneOf(anchorImage, anchorPath);
    const int32_t W = anchorImage.Width, H = anchorImage.Height;
    std::string target = Trimmed(anchorImage.Get({"OBJECT"}));

    say("Finding the stars of the " + RoleName(anchor) + " stack…");
    const std::vector<Star> anchorStars = FrameAnalyzer::Analyze(anchorImage, anchorPath.string(), nullptr).Stars;

    // Holds the aligned planes until the combination is done. A std::map does not move its
    // elements when others are inserted, so references to earlier planes stay valid as roles are
    // added.
    std::map<char, std::vector<float>> owned;
    ColourCombine::Planes planes;
    planes[anchor] = anchorPlane;
    std::vector<std::string> notes;
    for (char o : roles) {
        if (o == anchor) continue;
        // Cancellation is polled between stacks, so a stop request during one stack's analysis
        // takes effect once that stack is finished.
        ThrowIfCancelled(cancellation);
        say("Lining up the " + RoleName(o) + " stack…");
        const std::filesystem::path& path = files.at(o);
        FitsImage image = FitsReader::Read(path, false);
        std::vector<float>& plane = PlaneOf(image, path);
        // The first non-empty name wins, starting with the anchor and then following the palette's
        // role order.
        if (target.empty()) target = Trimmed(image.Get({"OBJECT"}));
        const std::vector<Star> stars = FrameAnalyzer::Analyze(image, path.string(), nullptr).Stars;
        // Every stack is registered directly against the anchor's stars, so alignment errors do
        // not add up from one stack to the next.
        const std::optional<RegistrationResult> registration = StackAlign::Register(anchorStars, stars, 12);
        if (!registration)
            throw InvalidOperationError("The " + RoleName(o) + " stack (" + path.filename().string() +
                                   ") could not be lined up with the " + RoleName(anchor) +
                                   " stack: too few stars match.");
        const SimilarityTransform& t = registration->Transform;
        const bool sameSize = image.Width == W && image.Height == H;
        // The size test matters as much as the transform: a plane used without resampling must
        // already have W × H values. Skipping the resampling keeps its pixels free of
        // interpolation.
        if (sameSize && StackAlign::IsIdentity(t)) {
            owned[o] = std::move(plane);
        } else {
            // Blanks become NaN so that the resampler cannot blend their zeros into neighbouring
            // pixels as real dark values.
            for (float& v : plane)
                if (v == 0.0f) v = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> resampled(size_t(W) * size_t(H));
            // StackAlign::Resample takes one size for both input and output. Here the source keeps
            // its own size while the output has the anchor's, so the rows are resampled directly.
            Resampler::ResampleRows(plane, image.Width, image.Height, Resampler::SourceOf(t, 0, 0), resampled, 0, 0, W,
                                    H, std::numeric_limits<float>::infinity());
            owned[o] = std::move(resampled);
            // The distance is how far the stack's pixel (0, 0) moves: Br = 3 and Bi = −4 read as 5
            // px. The angle comes from the ratio of Ai to Ar, so a change of scale does not affect
            // it.
            std::string note = std::string(1, o) + " moved " + core::FormatTrimmed(std::hypot(t.Br, t.Bi), 1) +
                               " px, turned " +
                               core::FormatTrimmed(std::atan2(t.Ai, t.Ar) * 180.0 / std::numbers::pi, 2) + "°";
            if (!sameSize)
                note += " (" + std::to_string(image.Width) + "×" + std::to_string(image.Height) + " onto " +
                        std::to_string(W) + "×" + std::to_string(H) + ")";
            notes.push_back(std::move(note));
        }
        planes[o] = owned[o];
    }
    ThrowIfCancelled(cancellation);
    say("Combining " + std::string(ColourCombine::Name(palette)) + "…");
    // The anchor's header serves the whole picture because every plane now lies on its pixels.
    // Without a solution or a factory, null pointers are passed on.
    const std::optional<solve::PlateSolution> plate = solve::PlateSolution::FromFitsHeader(anchorImage.Header, W, H);
    std::unique_ptr<CatalogueColour> catalogue = catalogueFactory ? catalogueFactory(anchorImage.Header) : nullptr;
    ColourCombineResult combined = ColourCombine::Combine(palette, planes, W, H, anchorStars,
                                                          plate ? &*plate : nullptr, catalogue.get());
    // The combination's own note goes before the alignment notes, and it has to be read before
    // combined is moved into the result.
    if (!combined.Note.empty()) notes.insert(notes.begin(), combined.Note);
    StackFilesResult result;
    result.Combined = std::move(combined);
    result.Width = W;
    result.Height = H;
    result.Target = target;
    for (size_t i = 0; i < notes.size(); ++i) result.Note += (i ? " · " : "") + notes[i];
    result.Plate = plate;
    return result;
}

}  // namespace halvora::engine::stacking
