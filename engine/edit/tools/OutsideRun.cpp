/*
 * Supplies the steps around one run of an outside program on a picture: find an executable, bring
 * the samples into [0, 1], write them to a file, run the program, read its result and judge
 * whether it is usable. The caller strings these steps together; apart from the query time-out,
 * which is atomic, the functions hold no state between calls. Cancelling surfaces as
 * CancelledError from both ways of running a program, checked before the start and again after the
 * end.
 */
#include "engine/edit/tools/OutsideRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <sys/stat.h>
#include <unistd.h>

#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"

namespace halvora::engine::edit::outside {

namespace fs = std::filesystem;

namespace {
// Version and product-list queries answer at once; one that hangs gets no second chance.
std::atomic<int64_t> gQueryTimeOutMs{30000};
}  // namespace

// The value is read when a query starts, so a change counts from the next query and leaves a
// running one alone.
std::chrono::milliseconds QueryTimeOut() { return std::chrono::milliseconds(gQueryTimeOutMs.load()); }
void SetQueryTimeOut(std::chrono::milliseconds timeOut) { gQueryTimeOutMs.store(timeOut.count()); }

double SampledMedian(const std::vector<float>& plane, bool acceptZeros) {
    const size_t n = plane.size();
    // Caps the work for big planes: 24,000,000 samples give a stride of 240 and 100,000 picks,
    // while a plane under 200,000 samples is read in full.
    const size_t stride = std::max<size_t>(1, n / 100000);
    std::vector<float> samples;
    samples.reserve(n / stride + 1);
    for (size_t i = 0; i < n; i += stride) {
        const float v = plane[i];
        if (acceptZeros ? std::isfinite(v) : IsValid(v)) samples.push_back(v);
    }
    if (samples.empty()) return 0;
    // nth_element places just the middle element, which is cheaper than a full sort. It needs a
    // consistent order, and the filter above provides that by dropping NaN in both modes. With an
    // even count the upper middle one is taken: 1, 2, 3, 4 gives 3.
    std::nth_element(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

void FlipRows(std::vector<float>& plane, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || plane.size() < size_t(width) * size_t(height)) return;
    std::vector<float> row(static_cast<size_t>(width));
    // Stops at the middle, so no pair is swapped back: with 5 rows it swaps 0 and 4, then 1 and 3,
    // and row 2 stays.
    for (int32_t i = 0; i < height - 1 - i; ++i) {
        float* a = plane.data() + size_t(i) * size_t(width);
        float* b = plane.data() + size_t(height - 1 - i) * size_t(width);
        std::copy(a, a + width, row.begin());
        std::copy(b, b + width, a);
        std::copy(row.begin(), row.end(), b);
    }
}

bool IsProgramFile(const fs::path& path) {
    if (path.empty()) return false;
    struct stat info {};
    // The regular-file test is needed beside the execute test because folders carry the execute
    // bit too. stat follows symbolic links, so a link to a program passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<fs::path> PathFolders() {
    std::vector<fs::path> folders;
    const char* path = std::getenv("PATH");
    if (!path) return folders;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        // An empty part would mean the current folder by POSIX rules, and that is not searched:
        // "/usr/bin::/bin" yields two folders.
        if (!part.empty()) folders.emplace_back(std::string(part));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<fs::path> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

void Report(const StatusCallback& status, const std::string& text) {
    if (status) status(text);
}

void ThrowIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

PlaneSet ReadResult(const fs::path& path, int32_t& width, int32_t& height, std::string* rowOrder) {
    FitsImage image = FitsReader::Read(path, false);
    width = image.Width;
    height = image.Height;
    // The rows are handed back in the order they were read; the caller decides from this value
    // whether to flip them.
    if (rowOrder) *rowOrder = image.Get({"ROWORDER"}).value_or(std::string());
    PlaneSet planes;
    if (image.Planes) {
        for (auto& p : *image.Planes) planes.push_back(std::move(p));
    } else {
        planes.push_back(std::move(image.Pixels));
    }
    return planes;
}

std::optional<std::string> BrokenResult(const PlaneSet& planes, std::string_view tool, bool constantAllowed) {
    const std::string name(tool);
    bool anyVaries = false;
    for (const auto& plane : planes) {
        bool finite = true;
        for (float v : plane)
            if (!std::isfinite(v)) {
                finite = false;
                break;
            }
        // This test has to come before the flatness test: NaN compares unequal even to itself, so
        // an all-NaN plane would pass as varying.
        if (!finite) return name + " gave back a picture with samples that are not numbers; the picture is left as it was.";
        // Judged plane by plane: one flat plane among three is enough to refuse the result, unless
        // constantAllowed is set.
        if (!plane.empty() &&
            std::any_of(plane.begin(), plane.end(), [first = plane.front()](float v) { return v != first; }))
            anyVaries = true;
        else if (!constantAllowed && !plane.empty())
            return name + " gave back a picture of one flat value; the picture is left as it was.";
    }
    // Catches a result without any samples, for which the loop above finds nothing to refuse.
    if (!constantAllowed && !anyVaries)
        return name + " gave back a picture of one flat value; the picture is left as it was.";
    return std::nullopt;
}

void WriteInput(const fs::path& path, const PlaneSet& planes, int32_t width, int32_t height, bool bottomUpCard) {
    // Has to outlive the call below, because the span only points into it.
    const std::vector<stacking::FitsWriter::CardValue> cards{{"ROWORDER", "BOTTOM-UP"}};
    stacking::FitsWriter::WritePlanes(path, planes, width, height,
                                      bottomUpCard ? std::span<const stacking::FitsWriter::CardValue>(cards)
                                                   : std::span<const stacking::FitsWriter::CardValue>(),
                                      core::Durability::Scratch);
}

// body runs on several threads at once, so it may write only inside its own [begin, end). TBB
// needs a grain above 0, hence the lower limit of 1.
void ParallelSamples(size_t count, const std::function<void(size_t, size_t)>& body, size_t grain) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, std::max<size_t>(1, grain)),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
}

// One scale serves all planes, so they stay comparable with one another. Samples from -0.02 to
// 1.48 give Offset 0.02 and Range 1.5, and 0.73 maps to 0.5. The way back is value × Range −
// Offset.
ExchangeScale ExchangeScale::Of(const PlaneSet& planes, double leastMaximum) {
    using Range = std::pair<float, float>;  // smallest, largest finite sample
    Range all{INFINITY, -INFINITY};
    for (const auto& plane : planes) {
        // Starting each block from the running extremes is harmless: min and max give the same
        // result however often a value is merged in.
        const Range r = tbb::parallel_reduce(
            tbb::blocked_range<size_t>(0, plane.size(), size_t(1) << 16), all,
            [&](const tbb::blocked_range<size_t>& block, Range acc) {
                for (size_t k = block.begin(); k < block.end(); ++k)
                    if (std::isfinite(plane[k])) {
                        acc.first = std::min(acc.first, plane[k]);
                        acc.second = std::max(acc.second, plane[k]);
                    }
                return acc;
            },
            [](Range a, Range b) { return Range{std::min(a.first, b.first), std::max(a.second, b.second)}; });
        all = Range{std::min(all.first, r.first), std::max(all.second, r.second)};
    }
    double hi = all.second, lo = all.first;
    // With no finite sample the infinities fall away in these two steps: hi becomes leastMaximum
    // and lo becomes 0.
    hi = std::max(hi, leastMaximum);
    lo = std::min(lo, 0.0);
    ExchangeScale scale;
    scale.Offset = -lo;
    scale.Range = hi + scale.Offset;
    // An all-zero picture with a leastMaximum of 0 has no span; a Range of 1 keeps Map from
    // dividing by zero.
    if (!(scale.Range > 0)) scale.Range = 1;
    return scale;
}

float ExchangeScale::Map(double v) const { return static_cast<float>(std::clamp((v + Offset) / Range, 0.0, 1.0)); }

// Sample loops index the planes up to width × height without further tests, so this check has to
// come before them.
void CheckPicture(const PlaneSet& planes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (planes.size() != 1 && planes.size() != 3))
        throw ArgumentError("The picture must have one or three planes of a positive size.");
    for (const auto& p : planes)
        if (p.size() != size_t(width) * size_t(height))
            throw ArgumentError("A plane of the picture does not hold width × height samples.");
}

int RunStreamed(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& workingFolder,
                const core::ChildProcess::LineHandler& onLine,
                const std::function<void(const std::string&)>& startFailed, std::stop_token stop) {
    ThrowIfCancelled(stop);
    core::ChildOutcome outcome;
    try {
        outcome = core::ChildProcess::Run({program, arguments, workingFolder, std::nullopt}, onLine, stop);
    } catch (const core::ChildStartError& e) {
        // startFailed is meant to throw its own error; should it return, the start error itself
        // goes on to the caller.
        startFailed(e.what());
        throw;
    }
    // The token is asked again because it may fire just as the program ends; the exit code is then
    // dropped.
    if (outcome.Cancelled || stop.stop_requested()) throw CancelledError();
    return outcome.ExitCode;
}

QueryAnswer RunQuery(const fs::path& program, const std::vector<std::string>& arguments, std::string_view name,
                     std::stop_token stop) {
    ThrowIfCancelled(stop);
    QueryAnswer answer;
    core::ChildOutcome outcome;
    try {
        // The exit code is not looked at: the caller gets the text whatever the program returned
        // and has to judge it by its content.
        outcome = core::ChildProcess::Run(
            {program, arguments, {}, std::nullopt},
            [&](core::ChildStream stream, std::string_view line) {
                std::string& text = stream == core::ChildStream::Output ? answer.Output : answer.Error;
                text.append(line);
                text.push_back('\n');
            },
            stop, QueryTimeOut());
    } catch (const core::ChildStartError&) {
        throw IoError(std::string(name) + " did not start.");
    }
    // Tested before the time-out, so cancelling wins when both happened.
    if (outcome.Cancelled || stop.stop_requested()) throw CancelledError();
    if (outcome.TimedOut) throw IoError(std::string(name) + " did not answer.");
    return answer;
}

}  // namespace halvora::engine::edit::outside
