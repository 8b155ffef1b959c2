/*
 * Builds the FITS header cards of a stack, then names its file and copies it to a chosen target.
 * The cards gather in one ordered list through Put, where a later value for a keyword replaces the
 * earlier one, so the order of the steps decides which value wins. FriendlyStackName makes the
 * plain name and KeptStackPath numbers it when another stack holds that path. SaveStackCopy
 * answers with a message for the user, and an empty answer means the copy was written.
 */
#include "viewmodels/StackHeader.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "solve/PlateSolution.h"
#include "stacking/FitsWriter.h"
#include "stores/FrameFiles.h"
#include "viewmodels/Sessions.h"
#include "viewmodels/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::FormatTrimmed;

namespace {

std::string Trim(std::string_view text) { return std::string(engine::core::Trim(text)); }

// A number as header values write it, thousands separators allowed ("1,234.5").
std::optional<double> ParseNumber(std::string_view text) {
    std::string plain;
    for (char c : text)
        if (c != ',') plain += c;
    return engine::core::ParseDouble(plain);
}

// A replaced value keeps the place its keyword first took, so the list never holds a keyword
// twice.
void Put(StackCards& cards, std::string_view keyword, std::string value) {
    for (auto& [k, v] : cards)
        if (k == keyword) {
            v = std::move(value);
            return;
        }
    cards.emplace_back(std::string(keyword), std::move(value));
}

// A missing or blank value adds no card, and leaves a card already there as it is.
void PutText(StackCards& cards, std::string_view keyword, const std::optional<std::string>& value) {
    if (!value) return;
    std::string trimmed = Trim(*value);
    if (!trimmed.empty()) Put(cards, keyword, std::move(trimmed));
}

}  // namespace

// The reference frame supplies the descriptive cards, the result its counts, gains and coverage,
// and the list of frames the exposure times.
StackCards StackHeader(const engine::stacking::StackResult& result, const engine::FrameResult& reference,
                       const std::vector<engine::FrameResult>& frames) {
    namespace keys = engine::stacking::StackKeywords;
    StackCards cards;
    Put(cards, "IMAGETYP", "Master Light");
    Put(cards, "NCOMBINE", std::to_string(result.UsedFrames()));
    Put(cards, "SOFTWARE", "Orvella");
    PutText(cards, "OBJECT", reference.Object);
    PutText(cards, "FILTER", reference.Filter);
    PutText(cards, "INSTRUME", reference.Instrument);
    PutText(cards, "DATE-OBS", reference.DateObs);

    const bool colour = result.Planes.size() == 3;
    // A three-plane stack below full resolution counts as binned by two; the pixel size, binning
    // and WCS cards below must all use this same factor.
    const int bin = colour && !result.FullResolution ? 2 : 1;
    for (const char* keyword : {"XPIXSZ", "YPIXSZ", "FOCALLEN", "GAIN", "OFFSET", "XBINNING", "YBINNING", "TELESCOP"}) {
        const std::string* value = reference.Header.Find(keyword);
        if (!value) continue;
        const std::string_view name(keyword);
        if (bin == 2 && (name == "XPIXSZ" || name == "YPIXSZ")) {
            // A pixel size of 3.76 becomes 7.52 here.
            if (auto size = ParseNumber(Trim(*value))) {
                Put(cards, name, FormatTrimmed(*size * 2, 3));
                continue;
            }
        }
        if (bin == 2 && (name == "XBINNING" || name == "YBINNING")) {
            Put(cards, name, "2");
            continue;
        }
        PutText(cards, name, *value);
    }
    if (colour) {
        const std::string_view gainKeys[3] = {keys::GainRed, keys::GainGreen, keys::GainBlue};
        // A channel without a stored gain is written as 1, so a colour stack carries all three
        // gain cards.
        for (size_t c = 0; c < 3; ++c)
            Put(cards, gainKeys[c], FormatTrimmed(c < result.ChannelGains.size() ? result.ChannelGains[c] : 1.0, 4));
    }

    // Whether a frame was used stands in the result and its exposure in the frame list, so the two
    // are joined by path.
    std::unordered_set<std::string> used;
    for (const auto& info : result.Frames)
        if (info.Used) used.insert(info.Path);
    double exposure = 0;
    for (const auto& frame : frames) {
        if (!used.contains(frame.Path) || !frame.ExpTime) continue;
        // Three used frames of 300 s add up to 900. One infinite or NaN value would spoil the
        // whole sum, hence the finite check.
        if (auto seconds = ParseNumber(Trim(*frame.ExpTime)); seconds && std::isfinite(*seconds)) exposure += *seconds;
    }
    if (exposure > 0) Put(cards, "EXPTIME", FormatTrimmed(exposure, 3));

    // Negative sizes are raised to 0 first, since the cast to size_t would turn them into huge
    // numbers.
    const size_t pixels = size_t(std::max(result.Width, 0)) * size_t(std::max(result.Height, 0));
    // The counts, when there are any, decide; otherwise the coverage map must have one value per
    // pixel.
    const bool countsFit = result.CoverageCounts.empty() ? result.Coverage.size() == pixels
                                                         : result.CoverageCounts.size() == pixels;
    if (countsFit && pixels > 0 && result.UsedFrames() > 1) {
        const auto box = result.WellCoveredRegion(0.85);
        // The region is recorded only if it spans at least half of each side: a 6000 x 4000 stack
        // needs 3000 x 2000.
        if (box.Width >= result.Width / 2 && box.Height >= result.Height / 2 && box.Width > 0 && box.Height > 0) {
            Put(cards, keys::CoveredX0, std::to_string(box.X));
            Put(cards, keys::CoveredY0, std::to_string(box.Y));
            // The far corner is inclusive: X 10 with width 100 ends at 109.
            Put(cards, keys::CoveredX1, std::to_string(box.X + box.Width - 1));
            Put(cards, keys::CoveredY1, std::to_string(box.Y + box.Height - 1));
        }
    }
    // These go in last, so they replace any card above with the same keyword.
    if (reference.Plate && reference.Plate->HasWcs())
        for (auto& [k, v] : reference.Plate->ToFitsWcsCards(bin)) Put(cards, k, v);
    return cards;
}

// Target "M 31", filter "Ha" and a blank night give "M_31_Ha", followed by the set's suffix and
// "_stack.fits".
std::string FriendlyStackName(const SessionGroup& session, int set) {
    std::string name;
    for (const std::string& part : {Trim(session.Target.toStdString()), Trim(session.Filter), Trim(session.Night)}) {
        if (part.empty()) continue;
        if (!name.empty()) name += '_';
        name += part;
    }
    if (name.empty()) name = "stack";
    // A slash would split the name into folders, and a NUL would end it early in system calls.
    for (char& c : name)
        if (c == '\0' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '_';
    return name + StackSets::Of(set).FileSuffix + "_stack.fits";
}

fs::path KeptStackPath(const fs::path& folder, const std::string& friendlyName,
                       const std::set<std::string>& pathsOfOthers) {
    const fs::path first = folder / friendlyName;
    if (!pathsOfOthers.contains(first.string())) return first;
    const std::string stem = fs::path(friendlyName).stem().string();
    const std::string extension = fs::path(friendlyName).extension().string();
    // "M31_stack.fits" becomes "M31_stack_2.fits", then "_3" and so on; the set is finite, so a
    // free name turns up.
    for (int n = 2;; ++n) {
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + extension);
        if (!pathsOfOthers.contains(candidate.string())) return candidate;
    }
}

std::string SaveStackCopy(const fs::path& stackFile, const fs::path& target) {
    const std::string extension = engine::core::ToLowerInvariant(target.extension().string());
    if (extension != ".fits" && extension != ".fit" && extension != ".fts")
        return "A stack is saved as FITS (.fits, .fit or .fts), or as JPEG or JPEG XL through the picture export: " +
               target.filename().string() + " was not written.";
    std::error_code error;
    // Catches the same file reached through another spelling or a link, which comparing path text
    // would miss.
    if (fs::exists(target, error) && fs::equivalent(stackFile, target, error))
        return target.filename().string() + " is the stack's own file: pick another name to save a copy.";
    try {
        std::ifstream in(stackFile, std::ios::binary);
        if (!in) return "Could not read the stack file " + stackFile.filename().string() + ".";
        engine::core::AtomicFile out(target);
        char buffer[1 << 16];
        // The last read usually comes up short and sets the fail bit, yet its bytes still count,
        // so gcount decides what is written.
        while (in) {
            in.read(buffer, sizeof buffer);
            if (in.gcount() > 0) out.Write(buffer, size_t(in.gcount()));
        }
        // Reaching the end also sets the fail bit, so only bad() tells a real read error. It is
        // checked before Commit so that a partial copy is not committed.
        if (in.bad()) return "Could not read the stack file " + stackFile.filename().string() + ".";
        out.Commit();
    } catch (const engine::IoError& e) {
        return "Could not save " + target.filename().string() + ": " + e.what();
    }
    return {};
}

}  // namespace halvora::app
