/*
 * Finds out where frames and pictures point by matching their stars against one process-wide star
 * database. Load or LoadFile has to succeed first; until then the entry points that use the shared
 * database return without a result. Frames are solved from their measured stars and, if that
 * fails, from raw pixels, while picture planes are first levelled to 16 bits. Pixel solving
 * extracts stars at up to three scales and stops at the first solution. SolveMissing runs many
 * frames in parallel, and ApplyTargetChecks reads the finished plates, so it belongs after
 * solving.
 */
#include "catalog/PlateSolving.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <thread>

#include "catalog/SkyCatalog.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "solve/SolverExtractor.h"
#include "solve/StarDatabaseHandle.h"

namespace halvora::engine::solve {
namespace {

// Created on first use and shared by everything here. Callers take one snapshot, so that the
// database and its version belong together.
StarDatabaseHandle& Handle() {
    static StarDatabaseHandle handle;
    return handle;
}

// When Ok is set, Pixels holds width × height values; otherwise it is empty.
struct Levelled {
    std::vector<uint16_t> Pixels;
    bool Ok = false;
};

// Luminance of the planes (non-finite values count 0), levelled so the sky sits near 1000 and the
// 99.95th percentile near 51000. `positiveOnly` samples only values above 0 and needs more than 15.
Levelled Level(const std::vector<std::vector<float>>& planes, int width, int height, bool positiveOnly) {
    Levelled out;
    if (planes.empty() || width <= 0 || height <= 0) return out;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Checked before the parallel loops index the planes without bounds. Larger planes are
    // accepted and their surplus is ignored.
    for (const auto& plane : planes)
        if (plane.size() < n) throw ArgumentError("Every plane must hold width × height values.");
    std::vector<float> lum(n);
    const float count = static_cast<float>(planes.size());
    tbb::parallel_for(0, height, [&](int y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const auto& plane : planes) {
                const float v = plane[row + x];
                if (std::isfinite(v)) sum += v;
            }
            // Divides by the number of planes, not of finite values: 300, 300 and NaN give 200.
            lum[row + x] = sum / count;
        }
    });
    // Limits the sorting work on large pictures: 6000 × 4000 pixels give a stride of 120 and a
    // sample of 200000 values.
    const size_t stride = std::max<size_t>(1, n / 200000);
    std::vector<float> sample;
    sample.reserve(n / stride + 1);
    for (size_t i = 0; i < n; i += stride)
        if (!positiveOnly || lum[i] > 0) sample.push_back(lum[i]);
    if (positiveOnly && sample.size() <= 15) return out;
    if (sample.empty()) return out;
    std::sort(sample.begin(), sample.end());
    const size_t c = sample.size();
    const float lo = sample[c / 100];
    const float hi = sample[std::min(static_cast<size_t>(std::floor(c * 0.9995)), c - 1)];
    // Maps lo to 1000 and hi to 51000. With lo = 0.02 and hi = 0.52 the scale is 100000, so 0.12
    // becomes 11000. A flat picture gets scale 1, which avoids a division by zero.
    const float scale = lo < hi ? 50000.0f / (hi - lo) : 1.0f;
    out.Pixels.resize(n);
    tbb::parallel_for(0, height, [&](int y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            // Clamped before the cast, because converting a float outside the range of uint16_t is
            // undefined.
            const float v = std::clamp((lum[row + x] - lo) * scale + 1000.0f, 0.0f, 65535.0f);
            out.Pixels[row + x] = static_cast<uint16_t>(v);
        }
    });
    out.Ok = true;
    return out;
}

// Compares exactly and in order, so the same stars in another order count as different lists.
bool SameStars(const std::vector<SolveStar>& a, const std::vector<SolveStar>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].X != b[i].X || a[i].Y != b[i].Y || a[i].Flux != b[i].Flux) return false;
    return true;
}

// Leaves one processor free when there are several: 8 give 7 workers, 1 gives 1.
// hardware_concurrency may return 0 when the number is unknown, hence the first limit.
int SolveWorkers() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, static_cast<int>(processors) - 1);
}

}  // namespace

bool PlateSolving::IsAvailable() { return Handle().IsOpen(); }

// The returned pointer keeps the database alive even if it is closed or replaced meanwhile; it is
// null when none is loaded.
std::shared_ptr<const StarDatabase> PlateSolving::Database() {
    const auto snapshot = Handle().Snapshot();
    return snapshot ? snapshot->Database : nullptr;
}

std::string PlateSolving::DatabaseVersion() {
    const auto snapshot = Handle().Snapshot();
    return snapshot && snapshot->Version ? *snapshot->Version : std::string();
}

bool PlateSolving::Load(const SolverDatabaseStore& store) {
    // Closing comes first, so after any failure no database is loaded rather than the earlier one.
    Close();
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(store.DatabasePath(), ec)) return false;
    try {
        auto database = StarDatabase::Open(store.DatabasePath());
        Handle().Replace(std::move(database), store.InstalledVersion());
        return true;
    } catch (const IoError&) {
        return false;
    } catch (const InvalidDataError&) {
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

bool PlateSolving::LoadFile(const std::filesystem::path& path) {
    Close();
    try {
        // The version is built from the epoch and star count, and has to be read before the
        // database is moved into the handle. It ends up in the tag of each solved frame, so a file
        // with other values makes those frames due again.
        auto database = StarDatabase::Open(path);
        std::string version = "file epoch " + core::NumberFormat::Format(database->Epoch(), "0.##") + " stars " +
                              std::to_string(database->StarCount());
        Handle().Replace(std::move(database), std::move(version));
        return true;
    } catch (const IoError&) {
        return false;
    } catch (const InvalidDataError&) {
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

void PlateSolving::Close() { Handle().Close(); }

// The sensor size must be the one the solution was computed for, in unbinned pixels for binned
// frames. The matrix is copied by row, then column: CdXY is row 0, column 1.
PlateSolution PlateSolving::ToPlate(const Solution& s, int sensorWidth, int sensorHeight) {
    PlateSolution p;
    p.RaDeg = s.RaDeg;
    p.DecDeg = s.DecDeg;
    p.PixelScaleArcsec = s.PixelScaleArcsec;
    p.RotationDeg = s.RotationDeg;
    p.FovWidthDeg = s.FovWidthDeg;
    p.FovHeightDeg = s.FovHeightDeg;
    p.Matched = s.Matched;
    p.SensorWidth = sensorWidth;
    p.SensorHeight = sensorHeight;
    const auto& cd = s.Wcs.Cd();
    p.CdXX = cd[0][0];
    p.CdXY = cd[0][1];
    p.CdYX = cd[1][0];
    p.CdYY = cd[1][1];
    return p;
}

// Solve writes the tag after failures too, so a frame without a plate is not tried again until the
// database version changes. A plate that lacks its WCS is solved again even under the same
// version.
bool PlateSolving::NeedsSolve(const FrameResult& frame, const std::string& version) {
    const std::string tag = kVersionPrefix + version;
    const bool sameVersion = frame.PlateVersion && *frame.PlateVersion == tag;
    return !sameVersion || (frame.Plate && !frame.Plate->HasWcs());
}

void PlateSolving::Solve(FrameResult& frame, const FitsImage* image) {
    // Held for the whole call: `database` refers into this snapshot, which keeps it alive if
    // another thread replaces the loaded one.
    const auto snapshot = Handle().Snapshot();
    if (!snapshot || !snapshot->Database) return;
    const auto& database = snapshot->Database;
    const bool hasPixels = image && !image->Pixels.empty();
    if (!frame.IsLightFrame() || frame.Width <= 0 || frame.Height <= 0) return;
    if (frame.Stars.size() < 6 && !hasPixels) return;
    const std::string version = snapshot->Version.value_or("");
    if (!NeedsSolve(frame, version)) return;
    const int bin = frame.AnalysisBin > 0 ? frame.AnalysisBin : 1;
    std::optional<Solution> solution;
    if (frame.Stars.size() >= 6) {
        std::vector<SolveStar> stars;
        stars.reserve(frame.Stars.size());
        // Maps binned pixel centres to full-size ones. With bin 2, X = 10 becomes 10.5 × 2 - 0.5 =
        // 20.5, the middle of pixels 20 and 21.
        for (const auto& s : frame.Stars) stars.push_back({(s.X + 0.5) * bin - 0.5, (s.Y + 0.5) * bin - 0.5, s.Flux});
        solution = PlateSolver(database).Solve(stars, frame.Width * bin, frame.Height * bin);
    }
    // The fallback for frames with fewer than six stars or an unsolved star list; it applies to
    // unbinned frames only.
    if (!solution && hasPixels && bin == 1) solution = SolveFromPixels(database, *image);
    // Written whether or not a solution was found, which is what lets NeedsSolve skip known
    // failures.
    frame.PlateVersion = kVersionPrefix + version;
    frame.Plate = solution ? std::make_shared<PlateSolution>(ToPlate(*solution, frame.Width * bin, frame.Height * bin))
                           : nullptr;
}

std::optional<Solution> PlateSolving::SolveFromPixels(const std::shared_ptr<const StarDatabase>& database,
                                                      const FitsImage& image, SolveReport* report) {
    // Set before the checks, so a caller sees Unusable when the picture is turned down here.
    if (report) *report = {SolveFailure::Unusable, 0, 0};
    const int64_t n = int64_t(image.Width) * int64_t(image.Height);
    if (image.Width <= 0 || image.Height <= 0 || static_cast<int64_t>(image.Pixels.size()) < n) return std::nullopt;
    std::vector<uint16_t> pixels(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // Adding 0.5 before the truncating cast rounds to the nearest value: 999.6 becomes 1000.
        // NaN becomes 0, and values beyond the 16-bit range stop at its ends.
        const float v = image.Pixels[static_cast<size_t>(i)] + 0.5f;
        pixels[static_cast<size_t>(i)] = std::isnan(v) ? 0 : static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
    }
    return SolveFromPixels(database, pixels, image.Width, image.Height, report);
}

// Halves the size at most twice and only while the shorter side stays at 400 or more. 6000 × 4000
// also gives 3000 × 2000 and 1500 × 1000; 1000 × 900 gives only 500 × 450. The integer halving
// must match Bin2, since extraction takes its sizes from this list.
std::vector<std::pair<int, int>> PlateSolving::PixelLevels(int width, int height) {
    std::vector<std::pair<int, int>> levels{{width, height}};
    int f = 1, w = width, h = height;
    while (f < 3 && std::min(w, h) / 2 >= 400) {
        w /= 2;
        h /= 2;
        f *= 2;
        levels.emplace_back(w, h);
    }
    return levels;
}

std::optional<Solution> PlateSolving::SolveFromPixels(const std::shared_ptr<const StarDatabase>& database,
                                                      std::span<const uint16_t> pixels, int width, int height,
                                                      SolveReport* report, double budgetMs) {
    SolveReport local;
    SolveReport& out = report ? *report : local;
    out = {};
    out.Failure = SolveFailure::Unusable;
    if (!database || width <= 0 || height <= 0 ||
        static_cast<int64_t>(pixels.size()) != int64_t(width) * int64_t(height))
        return std::nullopt;
    // The starting verdict once the input is usable; it remains unless an attempt reports
    // something stronger.
    out.Failure = SolveFailure::TooFewStars;
    SolveOptions options;
    options.TimeBudgetMs = budgetMs;
    const PlateSolver solver(database, options);
    // The verdict of all attempts: a spent budget says most (more work might solve it), then
    // exhausted patterns; too few stars only when every attempt had too few.
    auto attempt = [&](const std::vector<SolveStar>& stars) {
        SolveReport r;
        // Solves for the full size at every level, which is why star positions are mapped back
        // beforehand.
        auto s = solver.Solve(stars, width, height, &r);
        out.PatternsTried += r.PatternsTried;
        out.WorkMs += r.WorkMs;
        // Exhausted patterns, then a spent budget, then exhausted patterns again leave BudgetSpent
        // as the verdict, while a solution replaces any earlier failure.
        if (s) out.Failure = SolveFailure::None;
        else if (r.Failure == SolveFailure::BudgetSpent) out.Failure = r.Failure;
        else if (r.Failure == SolveFailure::PatternsExhausted && out.Failure != SolveFailure::BudgetSpent)
            out.Failure = r.Failure;
        return s;
    };
    auto both = [&](const ExtractedStars& stars) -> std::optional<Solution> {
        auto s = attempt(stars.ByFlux);
        // The second ordering is tried only when the first fails and the lists differ, since an
        // identical list would repeat the same search.
        if (!s && !SameStars(stars.ByPeak, stars.ByFlux)) s = attempt(stars.ByPeak);
        return s;
    };
    // The picture at full size, then binned 2 × 2 and 4 × 4 while the short side stays long enough;
    // binned positions are mapped back to full-size pixel centres and solved for the full size.
    const std::vector<std::pair<int, int>> levels = PixelLevels(width, height);
    std::vector<uint16_t> binned;
    std::span<const uint16_t> current = pixels;
    for (size_t level = 0; level < levels.size(); ++level) {
        const auto [w, h] = levels[level];
        if (level > 0) {
            // From the second binning on, `current` views `binned` itself. Bin2 finishes reading
            // it before the assignment replaces the buffer, and `current` must then be pointed at
            // the new one.
            binned = Bin2(current, levels[level - 1].first, levels[level - 1].second);
            current = binned;
        }
        auto stars = SolverExtractor::Extract(current, w, h, 200, 64, 5.0f);
        if (!stars) return std::nullopt;
        const int f = 1 << level;
        auto back = [f](std::vector<SolveStar>& list) {
            for (auto& s : list) {
                // With f = 4, X = 10 becomes 40 + 1.5 = 41.5, the middle of pixels 40 to 43; with
                // f = 1 nothing changes.
                s.X = s.X * f + (f - 1) / 2.0;
                s.Y = s.Y * f + (f - 1) / 2.0;
            }
        };
        back(stars->ByFlux);
        back(stars->ByPeak);
        if (auto s = both(*stars)) return s;
    }
    return std::nullopt;
}

// Averages blocks of 2 × 2 pixels, rounding to nearest: 10, 11, 11 and 11 give (43 + 2) >> 2 = 11.
// An odd last column or row is dropped, so 5 × 5 becomes 2 × 2. The sum is formed in 32 bits
// because four 16-bit values can exceed 65535.
std::vector<uint16_t> PlateSolving::Bin2(std::span<const uint16_t> p, int w, int h) {
    const int ow = w / 2, oh = h / 2;
    if (ow <= 0 || oh <= 0 || static_cast<int64_t>(p.size()) < int64_t(w) * int64_t(h)) return {};
    std::vector<uint16_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
    for (int j = 0; j < oh; ++j) {
        const uint16_t* r0 = p.data() + static_cast<size_t>(2 * j) * w;
        const uint16_t* r1 = r0 + w;
        for (int i = 0; i < ow; ++i)
            out[static_cast<size_t>(j) * ow + i] =
                static_cast<uint16_t>((uint32_t(r0[2 * i]) + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1] + 2) >> 2);
    }
    return out;
}

std::optional<PlateSolution> PlateSolving::SolvePicture(const std::vector<std::vector<float>>& planes, int width,
                                                        int height, SolveReport* report) {
    if (report) *report = {SolveFailure::Unusable, 0, 0};
    const auto database = Database();
    if (!database || planes.empty() || width <= 0 || height <= 0) return std::nullopt;
    const auto s = SolvePlanes(database, planes, width, height, report);
    if (!s) return std::nullopt;
    return ToPlate(*s, width, height);
}

// Works on the database passed in, not the shared one. Planes that cannot be levelled leave the
// report at Unusable, while a plane that is too short throws from Level.
std::optional<Solution> PlateSolving::SolvePlanes(const std::shared_ptr<const StarDatabase>& database,
                                                  const std::vector<std::vector<float>>& planes, int width, int height,
                                                  SolveReport* report, double budgetMs) {
    if (report) *report = {SolveFailure::Unusable, 0, 0};
    if (!database) return std::nullopt;
    const auto levelled = Level(planes, width, height, false);
    if (!levelled.Ok) return std::nullopt;
    return SolveFromPixels(database, levelled.Pixels, width, height, report, budgetMs);
}

std::vector<Star> PlateSolving::ExtractIsolatedStars(const std::vector<std::vector<float>>& planes, int width,
                                                     int height, int maxStars) {
    std::vector<Star> out;
    // Sampling only positive values keeps empty areas of zeros from pulling down the levels. No
    // star database is needed here.
    const auto levelled = Level(planes, width, height, true);
    if (!levelled.Ok) return out;
    const auto stars = SolverExtractor::Extract(levelled.Pixels, width, height, maxStars, 64, 5.0f);
    if (!stars) return out;
    for (const auto& s : stars->ByFlux) {
        Star star;
        star.X = s.X;
        star.Y = s.Y;
        star.Flux = s.Flux;
        // A fixed width, not a measured one.
        star.Fwhm = 3;
        out.push_back(star);
    }
    return out;
}

// Passes no image to Solve, so the pixel fallback cannot run and frames with fewer than six stars
// are left out at once. Workers write to the frames without a lock, so a frame should appear only
// once in the list and not be used elsewhere during the call.
int PlateSolving::SolveMissing(const std::vector<std::shared_ptr<FrameResult>>& frames, std::stop_token stop,
                               const std::function<void(int)>& progress) {
    const auto snapshot = Handle().Snapshot();
    if (!snapshot || !snapshot->Database) return 0;
    const std::string version = snapshot->Version.value_or("");
    std::vector<FrameResult*> picked;
    for (const auto& f : frames)
        if (f && f->IsLightFrame() && f->Stars.size() >= 6 && NeedsSolve(*f, version)) picked.push_back(f.get());
    if (picked.empty()) return 0;
    std::atomic<int> solved{0}, done{0};
    tbb::task_arena arena(SolveWorkers());
    arena.execute([&] {
        // A grain of 1 lets each frame be scheduled separately, as solving times can differ
        // widely.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, picked.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                if (stop.stop_requested()) return;
                Solve(*picked[i], nullptr);
                if (picked[i]->Plate) solved.fetch_add(1);
                // fetch_add returns the value before the addition, hence the + 1. Progress is
                // called from worker threads, so it must be thread-safe, and the counts may arrive
                // out of order.
                const int count = done.fetch_add(1) + 1;
                if (progress) progress(count);
            }
        });
    });
    // A requested stop throws even if every frame was finished; plates already written to frames
    // stay there.
    if (stop.stop_requested()) throw CancelledError();
    return solved.load();
}

// Appends to the warnings without looking for earlier ones, so run it once per set of results.
// Frames without a plate are passed over.
void PlateSolving::ApplyTargetChecks(const std::vector<std::shared_ptr<FrameResult>>& frames) {
    for (const auto& frame : frames) {
        if (!frame || !frame->Plate || !frame->IsLightFrame()) continue;
        const auto& plate = *frame->Plate;
        const auto check = catalog::SkyCatalog::Shared().CheckTarget(frame->Object, plate.RaDeg, plate.DecDeg,
                                                                     plate.FovWidthDeg, plate.FovHeightDeg);
        const std::optional<std::string> suggestion =
            check.Suggestions.empty() ? std::nullopt : std::optional(check.Suggestions.front().Object.DisplayName());
        // A missing name is reported only when the catalogue can suggest an object, whereas a
        // target outside the frame is reported either way.
        if (check.Kind == catalog::TargetCheckKind::NoName && suggestion) {
            frame->Warnings.push_back("no target name - this frame looks like " + *suggestion);
        } else if (check.Kind == catalog::TargetCheckKind::NotInFrame) {
            frame->Warnings.push_back("target " + check.Named->Designation + " is not in this frame - it shows " +
                                      suggestion.value_or("no catalogued object") +
                                      "; check the OBJECT name or the pointing");
        }
    }
}

}  // namespace halvora::engine::solve
