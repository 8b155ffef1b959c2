#pragma once
// What the outside-program runners (GraXpert, rc-astro, StarNet2, DeepSNR) share: the picture
// handed over, the callbacks, the program search helpers, the sampled median, row flips, reading
// a result back and the two ways of running a program (streamed with events, or a short query).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ChildProcess.h"
#include "core/Error.h"
#include "engine/stacking/mosaic/GradientFit.h"

namespace halvora::engine::edit {

using PlaneSet = stacking::PlaneSet;
using StatusCallback = std::function<void(const std::string&)>;
using ProgressCallback = std::function<void(double)>;

namespace outside {

// A setting written on the UI thread and read by runs on any thread.
template <class T>
class Shared {
public:
    Shared() = default;
    explicit Shared(T value) : value_(std::move(value)) {}
    T Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void Set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// A sample that carries data: finite and not exactly 0 (stacking borders are 0).
inline bool IsValid(float v) { return std::isfinite(v) && v != 0.0f; }

// The sampled median: every (n / 100000)-th sample (at least every one), valid ones only (or all
// finite ones when acceptZeros), sorted, the element at count / 2; 0 when none was collected.
double SampledMedian(const std::vector<float>& plane, bool acceptZeros);

// Reverses the row order of a width × height plane in place.
void FlipRows(std::vector<float>& plane, int32_t width, int32_t height);

// A program candidate: only a regular file this user may execute. Archives, installers and
// documents that merely carry the program's name are never run.
bool IsProgramFile(const std::filesystem::path& path);

// The folders of the PATH environment variable, in order, empty parts dropped.
std::vector<std::filesystem::path> PathFolders();
// HOME, or nullopt when it is not set.
std::optional<std::filesystem::path> HomeFolder();

void Report(const StatusCallback& status, const std::string& text);
void ThrowIfCancelled(const std::stop_token& stop);

// A result file's planes: its three colour planes when it has exactly three, else its one plane.
// `rowOrder` receives the ROWORDER card's value ("" when absent).
PlaneSet ReadResult(const std::filesystem::path& path, int32_t& width, int32_t& height, std::string* rowOrder = nullptr);

// A result that cannot be a picture: a sample that is not a finite number, or every sample of a
// plane the same value (an all-NaN file turns black in the work picture, an all-1e30 one white).
// The sentence names the tool: "<tool> gave back …"; nullopt for a usable result.
std::optional<std::string> BrokenResult(const PlaneSet& planes, std::string_view tool, bool constantAllowed = false);

// Writes planes (already mapped into [0, 1]) as "in.fits", a scratch file: no flush to disk.
void WriteInput(const std::filesystem::path& path, const PlaneSet& planes, int32_t width, int32_t height,
                bool bottomUpCard);

// The mapping into [0, 1] of rc-astro, StarNet2 and DeepSNR runs: the top is the largest finite
// sample (at least leastMaximum), the bottom the smallest finite sample or 0, whichever is lower.
struct ExchangeScale {
    double Offset = 0;
    double Range = 1;
    static ExchangeScale Of(const PlaneSet& planes, double leastMaximum);
    float Map(double v) const;
    // A valid sample mapped into [0, 1]; a blank one becomes `fill`.
    float Written(float v, float fill) const { return IsValid(v) ? Map(v) : fill; }
};

// Runs body(begin, end) over 0…count in parallel chunks of at least `grain`: the per-sample (or
// per-row) loops of the exchange.
void ParallelSamples(size_t count, const std::function<void(size_t, size_t)>& body, size_t grain = size_t(1) << 16);

// Checks that planes hold width × height samples each and that there are one or three.
void CheckPicture(const PlaneSet& planes, int32_t width, int32_t height);

// A streamed run: starts the program (argument vector, own process group), hands every output
// line to onLine, kills the group when the token fires. Throws `startFailed(message)` when it
// cannot start, CancelledError when the token fired; otherwise gives the exit code.
int RunStreamed(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& workingFolder, const core::ChildProcess::LineHandler& onLine,
                const std::function<void(const std::string&)>& startFailed, std::stop_token stop);

// A short query that runs to its end: standard output and standard error as texts. The group is
// killed on cancel (CancelledError) and after 30 s without an end (IoError "<name> did not
// answer."); a refused start throws IoError "<name> did not start.".
struct QueryAnswer {
    std::string Output;
    std::string Error;
};
// The time a short query may take (30 s); tests shorten it.
std::chrono::milliseconds QueryTimeOut();
void SetQueryTimeOut(std::chrono::milliseconds timeOut);
QueryAnswer RunQuery(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     std::string_view name, std::stop_token stop);

}  // namespace outside
}  // namespace halvora::engine::edit
