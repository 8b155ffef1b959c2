#pragma once
// The rules of a stacking run that need no Qt: the reference frame, the memory a run needs, the
// texts of its progress, caption and status line, and where masters are looked for near the
// lights.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "measure/FrameResult.h"
#include "engine/stacking/StackOptions.h"

namespace halvora::app {

// The sharpest frame among those with at least 70 % of the median star count, by FWHM widened
// for elongation (FWHM / (1 − e/2), e clamped to 0..0.9). `CanPick` is false when no frame is
// measured with a positive FWHM; the index is then 0 and the engine chooses its own.
struct ReferencePick {
    int Index = 0;
    bool CanPick = false;
    bool operator==(const ReferencePick&) const = default;
};
ReferencePick PickReference(std::span<const engine::FrameResult> frames);

// The memory a run takes: 12 four-byte values per full-size pixel (20 for colour frames stacked
// at full resolution). The refusal sentence when that is over 80 % of `available` bytes; none
// when it fits or `available` is unknown (below 1).
int64_t StackMemoryNeed(int width, int height, int bin, bool fullResolution);
std::optional<std::string> MemoryProblem(int width, int height, int bin, bool fullResolution, int64_t available);
// The memory the process may still take: MemAvailable of `meminfo`, lowered to the room left
// under the cgroup's limit (`cgroup` holds memory.max and memory.current) when there is one.
// 0 when nothing could be read.
int64_t AvailableMemory(const std::string& meminfo = "/proc/meminfo", const std::string& cgroup = "/sys/fs/cgroup");

// Progress texts of a report: "<phase> - frame k of n", the bar's fraction (two halves when
// outliers are rejected) and the pass line ("Aligning  ·  3 / 40  ·  1 left out").
std::string StackPhaseText(const engine::stacking::StackProgress& p);
double StackProgressOf(const engine::stacking::StackProgress& p, bool rejectOutliers);
std::string StackPassText(const engine::stacking::StackProgress& p);

// "dark, flat applied", "… applied per night", or "no masters".
std::string MastersText(bool dark, bool bias, bool flat, bool darkFlat, bool perNight);
// "Stack of 12 frames (all frames) · dark applied · 31 s · saved as Stacks/x_stack.fits", then
// U+001F and the notes of the frames left out, one a line.
std::string StackCaption(int used, int set, const std::string& masters, double seconds, bool kept,
                         const std::string& fileName, const std::vector<std::string>& notes);
// "Stacked 12 frames in 31 s - saved in <folder>." or "… (temporary).".
std::string StackedStatus(int used, double seconds, bool kept, const std::string& folder);
// "<file name> (<reason>)" of every frame the engine left out.
std::vector<std::string> LeftOutNotes(const engine::stacking::StackResult& result);
// Summed EXPTIME of the used frames is the header's business; this is the used test it shares:
// whether the engine marked `path` as used.
bool IsUsed(const engine::stacking::StackResult& result, const std::string& path);

// Whether a file or folder name looks like calibration material ("flat", "dark", "bias",
// "offset", "calib", "master", any case).
bool IsCalibrationName(const std::string& name);

// The folders a search near the lights looks at, in order, each with whether it is searched with
// everything below it: each lights folder's own files; the subfolders with calibration names of
// the lights folder, its parent and its grandparent (never a lights folder); then the remembered
// calibration folders that exist.
struct SearchFolder {
    std::string Path;
    bool Deep = false;
    bool operator==(const SearchFolder&) const = default;
};
std::vector<SearchFolder> NearSearchFolders(const std::vector<std::string>& lightFolders,
                                            const std::vector<std::string>& remembered);

// Every folder searched near the lights while the program runs ("<path>" or "<path>/**"): a
// folder is searched once per mode. Safe from several workers.
class SearchedFolders {
public:
    // True when the folder was not searched in this mode before (it is now marked).
    bool TryAdd(const SearchFolder& folder);

private:
    std::mutex mutex_;
    std::set<std::string> entries_;
};

}  // namespace halvora::app
