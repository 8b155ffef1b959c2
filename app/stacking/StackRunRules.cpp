/*
 * Holds the decisions and texts around a stacking run as functions of their arguments, apart from
 * the few that read the file system. Before a run, PickReference chooses the frame to align to,
 * AvailableMemory supplies the figure MemoryProblem judges, and NearSearchFolders lists where
 * masters may lie. During it, the progress functions turn one StackProgress into a phase text, a
 * fraction and a pass line. Afterwards the caption, status and left-out notes are built from the
 * result. SearchedFolders is the one piece of state, guarded by its own mutex.
 */
#include "app/stacking/StackRunRules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Invariant.h"
#include "core/Text.h"
#include "stores/FrameFiles.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::FormatFixed;

// Works in two steps: the median star count over all frames sets a floor, then the lowest widened
// FWHM among the frames above it wins. The floor keeps out a frame that looks sharp only because
// cloud or haze left few stars.
ReferencePick PickReference(std::span<const engine::FrameResult> frames) {
    ReferencePick pick;
    if (frames.empty()) return pick;
    std::vector<int32_t> stars;
    stars.reserve(frames.size());
    for (const auto& f : frames) stars.push_back(f.NStars);
    std::sort(stars.begin(), stars.end());
    // With an even number of frames this is the upper of the two middle counts: 100 and 200 stars
    // give 200, so the floor is 140.
    const double median = stars[stars.size() / 2];
    pick.CanPick = std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.Measured && f.StarFwhm() > 0; });
    if (!pick.CanPick) return pick;
    double best = 0;
    bool found = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // Written as a negated test so that a NaN FWHM is passed over too.
        if (f.NStars < 0.7 * median || !(f.StarFwhm() > 0)) continue;
        const double e = std::clamp(f.CoherentEllip, 0.0, 0.9);
        // The clamp keeps the divisor between 0.55 and 1. A frame with FWHM 3.0 and ellipticity
        // 0.4 gets 3.0 / 0.8 = 3.75 and loses to a round one of 3.5.
        const double key = f.StarFwhm() / (1 - 0.5 * e);
        // The strict comparison keeps the earlier frame on a tie.
        if (!found || key < best) {
            best = key;
            pick.Index = int(i);
            found = true;
        }
    }
    return pick;
}

// `width` and `height` are the binned size; multiplying by the bin twice brings back the full-size
// pixel count. 2000x1500 at bin 2 is 12,000,000 pixels, so 576,000,000 bytes, or 960,000,000 at
// full resolution. Without binning the full-resolution flag changes nothing.
int64_t StackMemoryNeed(int width, int height, int bin, bool fullResolution) {
    const int64_t b = std::max(bin, 1);
    const int64_t values = fullResolution && b > 1 ? 20 : 12;
    return int64_t(width) * height * b * b * 4 * values;
}

std::optional<std::string> MemoryProblem(int width, int height, int bin, bool fullResolution, int64_t available) {
    const int64_t need = StackMemoryNeed(width, height, bin, fullResolution);
    // With 1,000,000,000 bytes available the line is at 800,000,000: a need of 576,000,000 passes
    // and one of 960,000,000 is refused.
    if (available < 1 || need <= 0 || double(need) <= 0.8 * double(available)) return std::nullopt;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    return "Stacking " + std::to_string(width) + "x" + std::to_string(height) + " frames needs about " +
           FormatFixed(double(need) / kGiB, 1) + " GB of free memory; this machine has " +
           FormatFixed(double(available) / kGiB, 1) + " GB.";
}

namespace {

// Reads the first line only; a file that is absent, empty or not a number gives no value.
std::optional<int64_t> ReadNumber(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    return engine::core::ParseInt64(engine::core::Trim(text));
}

}  // namespace

int64_t AvailableMemory(const std::string& meminfo, const std::string& cgroup) {
    int64_t available = 0;
    std::ifstream in(meminfo);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // 13 is the length of "MemAvailable:". The figure after it is in KiB, hence the factor of
        // 1024.
        std::istringstream fields(line.substr(13));
        int64_t kib = 0;
        if (fields >> kib) available = kib * 1024;
        break;
    }
    // "max" (no limit) does not parse and leaves the figure as it is.
    const auto limit = ReadNumber(fs::path(cgroup) / "memory.max");
    const auto used = ReadNumber(fs::path(cgroup) / "memory.current");
    // Both files must give a number, as a limit without the usage says nothing about the room
    // left. With 8 GiB available, a limit of 4 GiB and 1 GiB in use, the result is 3 GiB; if
    // `meminfo` gave nothing, the room alone counts.
    if (limit && used) {
        const int64_t room = std::max<int64_t>(*limit - *used, 0);
        available = available > 0 ? std::min(available, room) : room;
    }
    return available;
}

std::string StackPhaseText(const engine::stacking::StackProgress& p) {
    // Done counts finished frames, so the one in work is Done + 1; the cap keeps the last report
    // at "40 of 40" instead of 41.
    const int k = std::min(p.Done + 1, p.Total);
    return p.Phase + " - frame " + std::to_string(k) + " of " + std::to_string(p.Total);
}

namespace {
// The pass is known only by the first word of the engine's phase text. If that wording changes,
// the bar and the pass line treat the second pass as the first.
bool IsSecondPass(const engine::stacking::StackProgress& p) { return p.Phase.rfind("Rejecting", 0) == 0; }
}  // namespace

// With rejection on, each pass fills half the bar: 10 of 40 frames is 0.125 in the first pass and
// 0.625 in the second. A total of 0 divides by 1 instead, and the leading double factor keeps the
// division from being done in integers.
double StackProgressOf(const engine::stacking::StackProgress& p, bool rejectOutliers) {
    const double value = (rejectOutliers ? 0.5 : 1.0) * p.Done / (p.Total > 0 ? p.Total : 1) +
                         (IsSecondPass(p) ? 0.5 : 0.0);
    return std::clamp(value, 0.0, 1.0);
}

std::string StackPassText(const engine::stacking::StackProgress& p) {
    const std::string sep = "  \u00B7  ";
    const std::string count = std::to_string(std::min(p.Done + 1, p.Total)) + " / " + std::to_string(p.Total);
    if (IsSecondPass(p)) return "Second pass" + sep + count;
    std::string text = "Aligning" + sep + count;
    if (p.Skipped > 0) text += sep + std::to_string(p.Skipped) + " left out";
    return text;
}

// The kinds appear in a fixed order, and `perNight` has no effect when no master was applied.
std::string MastersText(bool dark, bool bias, bool flat, bool darkFlat, bool perNight) {
    std::vector<std::string> kinds;
    if (dark) kinds.emplace_back("dark");
    if (bias) kinds.emplace_back("bias");
    if (flat) kinds.emplace_back("flat");
    if (darkFlat) kinds.emplace_back("dark flat");
    if (kinds.empty()) return "no masters";
    std::string text;
    for (const auto& k : kinds) text += (text.empty() ? "" : ", ") + k;
    return text + " applied" + (perNight ? " per night" : "");
}

std::string StackCaption(int used, int set, const std::string& masters, double seconds, bool kept,
                         const std::string& fileName, const std::vector<std::string>& notes) {
    const std::string sep = " \u00B7 ";
    std::string caption = "Stack of " + std::to_string(used) + " frame" + (used == 1 ? "" : "s");
    // Any other set number leaves out the parenthesis, so StackSets::Of is not asked for it.
    if (set >= 1 && set <= 3) caption += std::string(" (") + StackSets::Of(set).InTexts + ")";
    caption += sep + masters + sep + FormatFixed(seconds, 0) + " s" + sep +
               (kept ? "saved as Stacks/" + fileName : std::string("temporary"));
    if (!notes.empty()) {
        caption += kKeyPart;
        for (size_t i = 0; i < notes.size(); ++i) caption += (i ? "\n" : "") + notes[i];
    }
    return caption;
}

std::string StackedStatus(int used, double seconds, bool kept, const std::string& folder) {
    return "Stacked " + std::to_string(used) + " frames in " + FormatFixed(seconds, 0) + " s" +
           (kept ? " - saved in " + folder + "." : std::string(" (temporary)."));
}

std::vector<std::string> LeftOutNotes(const engine::stacking::StackResult& result) {
    std::vector<std::string> notes;
    for (const auto& info : result.Frames)
        if (!info.Used) notes.push_back(fs::path(info.Path).filename().string() + " (" + info.Reason.value_or("") + ")");
    return notes;
}

// A path that is not in the result gives false, just like a frame that was left out.
bool IsUsed(const engine::stacking::StackResult& result, const std::string& path) {
    return std::any_of(result.Frames.begin(), result.Frames.end(),
                       [&](const auto& info) { return info.Used && FrameFiles::PathComparer::Equal(info.Path, path); });
}

// Matches anywhere in the name, so "DarkFlats" and "MasterBias_01" count, and so does a longer
// word that merely contains one of these.
bool IsCalibrationName(const std::string& name) {
    const std::string lower = engine::core::ToLowerInvariant(name);
    for (const char* word : {"flat", "dark", "bias", "offset", "calib", "master"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// For lights in /a/b/Lights the levels listed are /a/b/Lights, /a/b and /a. Lights folders that
// share a parent bring the same calibration folders in more than once; SearchedFolders::TryAdd can
// tell such repeats.
std::vector<SearchFolder> NearSearchFolders(const std::vector<std::string>& lightFolders,
                                            const std::vector<std::string>& remembered) {
    std::vector<SearchFolder> folders;
    // Compares normalised path text without touching the disk, so "x/./Lights" equals "x/Lights"
    // but a symbolic link is not followed.
    const auto isLights = [&](const fs::path& p) {
        return std::any_of(lightFolders.begin(), lightFolders.end(),
                           [&](const std::string& l) { return FrameFiles::PathComparer::Equal(fs::path(l).lexically_normal().string(), p.lexically_normal().string()); });
    };
    for (const auto& lights : lightFolders) {
        folders.push_back({lights, false});
        fs::path level = lights;
        for (int up = 0; up < 3 && !level.empty(); ++up) {
            std::error_code ec;
            std::vector<std::string> found;
            // The error_code forms keep an unreadable folder from throwing; `kind` is separate so
            // that one bad entry does not end the listing.
            for (fs::directory_iterator it(level, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code kind;
                if (!it->is_directory(kind)) continue;
                if (IsCalibrationName(it->path().filename().string()) && !isLights(it->path()))
                    found.push_back(it->path().string());
            }
            // A level that cannot be listed is skipped; the walk goes on upwards.
            std::sort(found.begin(), found.end());
            for (auto& f : found) folders.push_back({std::move(f), true});
            const fs::path parent = level.parent_path();
            // The root is its own parent, which would otherwise be listed again.
            if (parent == level) break;
            level = parent;
        }
    }
    for (const auto& folder : remembered) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) folders.push_back({folder, true});
    }
    return folders;
}

bool SearchedFolders::TryAdd(const SearchFolder& folder) {
    std::lock_guard lock(mutex_);
    return entries_.insert(folder.Deep ? folder.Path + "/**" : folder.Path).second;
}

}  // namespace halvora::app
