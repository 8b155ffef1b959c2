/*
 * Stacks a list of FITS frames into one image. The reference goes first and fixes the star list,
 * sky and noise that later frames are compared with; each further frame is calibrated, measured,
 * aligned, normalised, warped and written to a slab store, which is integrated once the list is
 * done. While one frame is processed, the next file is read in the background into the other of
 * two staging slots. A frame with a fault of its own is recorded as refused and the run goes on,
 * while cancellation, accelerator failures or an unusable reference end it. Device buffers are
 * reused from frame to frame, so a frame's results must be stored before the next one begins.
 */
#include "gpu-engine/GpuFrameStacker.h"

#include "frames/FitsImage.h"
#include "measure/StarDetector.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <memory>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/Invariant.h"
#include "gpu-engine/GpuErrors.h"
#include "gpu-engine/Stage1GpuCalibrator.h"
#include "gpu-engine/Stage3GpuWarper.h"
#include "gpu-engine/Stage3Kernels.h"
#include "gpu-engine/Stage3StarRegistrar.h"
#include "gpu-engine/Stage5SlabIntegrator.h"

namespace halvora::engine::gpu {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per named phase, each measured from the last mark.
class Timings {
public:
    // The map is held by reference and must outlive this object; in Stack it belongs to the result
    // being built.
    explicit Timings(std::map<std::string, double>& map) : map_(map), mark_(Clock::now()) {}
    void Mark() { mark_ = Clock::now(); }
    // Adds to the phase instead of replacing it, so a name recorded in every frame, or twice per
    // frame as Stage4_BackgroundAndNoise is, ends up as a total. Moving the mark lets consecutive
    // calls split the time without gaps.
    void Record(const char* name) {
        const auto now = Clock::now();
        map_[name] += std::chrono::duration<double>(now - mark_).count();
        mark_ = now;
    }

private:
    std::map<std::string, double>& map_;
    Clock::time_point mark_;
};

std::string MegabytesText(int64_t bytes) { return std::to_string(bytes / 1048576); }

// A frame that cannot be used for its own sake; anything else (cancellation, the accelerator,
// exhausted memory) concerns the whole run.
bool IsFrameFault(const std::exception_ptr& error, std::string& message) {
    // Handlers are tried in order, so GpuRuntimeError has to be caught before Error, its base
    // class; otherwise a device failure would be blamed on a single frame. The message is filled
    // only when the result is true.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return false;
    } catch (const GpuRuntimeError&) {
        return false;
    } catch (const Error& e) {
        message = e.what();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (...) {
        return false;
    }
}

// Record for a frame dropped before it was measured: the measurements are zero and the scale is
// the neutral 1. Frames refused later, after registration, keep their measured values.
StackFrameInfo Refused(const std::string& path, std::string reason) {
    StackFrameInfo info;
    info.Path = path;
    info.Used = false;
    info.Reason = std::move(reason);
    info.Sky = 0;
    info.Noise = 0;
    info.Weight = 0;
    info.Scale = 1;
    return info;
}

}  // namespace

GpuFrameStacker::GpuFrameStacker(GpuDeviceContext& context) : context_(context) {
    // On the processor the kernel member stays empty, and ComputeLuminance takes its C++ branch
    // before it would touch it.
    if (!context.IsProcessor()) luminance_ = Stage3Kernel(context, "ComputeLuminanceKernel");
}

// Reference first, then upwards to the end, then downwards to the start: count 5 with reference 2
// gives 2, 3, 4, 1, 0. List neighbours are thus mostly processed one after the other, which helps
// the alignment through recent frames in Stack.
std::vector<int32_t> GpuFrameStacker::ProcessingOrder(int32_t count, int32_t reference) {
    std::vector<int32_t> order;
    if (count <= 0) return order;
    reference = std::clamp(reference, 0, count - 1);
    order.reserve(size_t(count));
    order.push_back(reference);
    for (int32_t i = reference + 1; i < count; ++i) order.push_back(i);
    for (int32_t i = reference - 1; i >= 0; --i) order.push_back(i);
    return order;
}

std::vector<float> GpuFrameStacker::ComputeUndershootLimits(int32_t channels, double noise, double scale) {
    // The limit grows with the noise after scaling, and the floor of 0.001 keeps it above zero for
    // a noiseless frame. Noise 10 at scale 1.2 gives b = 36, so a mono plane gets 36 and three
    // planes get 72, about 50.9 and 72.
    const double b = 3.0 * std::max(noise * scale, 0.001);
    if (channels == 3) return {float(2 * b), float(1.4142135623730951 * b), float(2 * b)};
    return {float(b)};
}

// The keys are tried in order and the first positive, finite number wins, so an EXPTIME of 0 falls
// through to EXPOSURE. The result is 0 when no key qualifies.
double GpuFrameStacker::HeaderExposure(const FitsMetadata& m) {
    for (const char* key : {"EXPTIME", "EXPOSURE", "LIVETIME"})
        if (const std::string* v = m.Header.Find(key))
            if (auto d = core::ParseDouble(*v); d && *d > 0 && std::isfinite(*d)) return *d;
    return 0.0;
}

// Centred band of at most 1024 rows. Both numbers are forced even so that the band starts on the
// same row of a 2x2 colour cell as the frame does: height 3002 gives (3002 - 1024) / 2 = 989,
// lowered to 988.
std::pair<int32_t, int32_t> GpuFrameStacker::ScanBand(int32_t height) {
    const int32_t rows = std::min(height, 1024) / 2 * 2;
    const int32_t y0 = (height - rows) / 2 / 2 * 2;
    return {rows, y0};
}

// Picks the sharpest frame among those with a fair number of stars, so a frame with few detections
// cannot win on its width alone. With 100, 120 and 40 stars the median is 100 and the bar is 70,
// which rules out the third frame however sharp it is.
std::optional<int32_t> GpuFrameStacker::ChooseReference(std::span<const ScanRecord> records) {
    std::vector<const ScanRecord*> eligible;
    for (const ScanRecord& r : records)
        if (r.Stars > 7 && r.EffectiveFwhm > 0) eligible.push_back(&r);
    if (eligible.empty()) return std::nullopt;
    std::vector<int32_t> counts;
    for (const ScanRecord* r : eligible) counts.push_back(r->Stars);
    std::sort(counts.begin(), counts.end());
    // For an even count this is the upper of the two middle values.
    const double m = counts[counts.size() / 2];
    const ScanRecord* best = nullptr;
    for (const ScanRecord* r : eligible) {
        if (!(r->Stars >= 0.7 * m)) continue;
        // The strict comparison keeps the earlier frame on a tie.
        if (!best || r->EffectiveFwhm < best->EffectiveFwhm) best = r;
    }
    if (!best) return std::nullopt;
    return best->Index;
}

// Measures a central band of each matching frame and lets ChooseReference decide. When no band
// fits or no frame qualifies, the caller's index is returned, clamped into the list. The work
// buffers are lent by Stack, which has not begun its own frames at this point.
int32_t GpuFrameStacker::SelectBestReferenceIndex(std::span<const fs::path> paths, int32_t W, int32_t H, bool mosaic,
                                                  Stage4BackgroundAndWeighting& stage4, Stage2StarDetector& stage2,
                                                  DeviceFloats& workA, DeviceFloats& workB,
                                                  const GpuStackOptions& options, std::vector<std::string>& notes,
                                                  std::stop_token cancel) {
    const int32_t count = int32_t(paths.size());
    const auto [rows, y0] = ScanBand(H);
    // A mosaic is scanned as one pixel per 2x2 cell, hence the halved dimensions.
    const int32_t scanW = mosaic ? W / 2 : W;
    const int32_t scanH = mosaic ? rows / 2 : rows;
    if (rows <= 0 || scanW <= 0 || scanH <= 0) return std::clamp(options.ReferenceIndex, 0, count - 1);
    // Four bytes per sample is the larger of the two sizes accepted below, so one buffer serves
    // both.
    std::vector<uint8_t> bytes(size_t(rows) * size_t(W) * 4);
    std::vector<float> band(size_t(rows) * size_t(W));
    std::vector<float> scan(size_t(scanW) * size_t(scanH));
    DeviceFloats device(context_, scan.size());
    GpuStream& stream = context_.Stream(0);
    std::vector<ScanRecord> records(static_cast<size_t>(count));
    // The mosaic scan image has half the resolution, so the aperture shrinks with it to cover the
    // same sky.
    const float radius = float(mosaic ? options.ApertureRadius * 0.5 : options.ApertureRadius);
    for (int32_t i = 0; i < count; ++i) {
        if (cancel.stop_requested()) throw CancelledError("The stacking run was cancelled.");
        records[size_t(i)].Index = i;
        const FitsMetadata m = FitsFormat::ParseHeaderFast(paths[size_t(i)]);
        // A frame of another size, colour type or plane count is passed over without a
        // measurement, so the choice falls on a frame that keeps the geometry Stack has already
        // fixed.
        if (m.Width != W || m.Height != H || m.IsMosaic() != mosaic || m.Naxis3 > 1) continue;
        const int32_t b = std::abs(m.Bitpix) / 8;
        if (b != 2 && b != 4) continue;
        const int64_t n = int64_t(b) * W * rows;
        // Skips y0 full rows of W samples and reads just the band, not the whole frame.
        FitsFormat::ReadRawPayloadBytes(paths[size_t(i)], m.DataOffset + int64_t(y0) * W * b, bytes, n);
        for (size_t k = 0; k < band.size(); ++k) {
            float sample;
            const uint8_t* p = bytes.data() + k * size_t(b);
            if (m.Bitpix == 16) {
                // FITS data is big-endian, and the cast through int16_t restores the sign: bytes
                // FF FE form 0xFFFE, which is -2, and with a Bzero of 32768 and Bscale 1 that
                // becomes 32766.
                sample = float(int16_t(uint16_t(p[0]) << 8 | uint16_t(p[1])));
            } else {
                const uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
                // The assembled bits are taken as an IEEE float as they stand; a numeric
                // conversion would give a different value.
                sample = std::bit_cast<float>(u);
            }
            band[k] = sample * m.Bscale + m.Bzero;
        }
        if (!mosaic) {
            scan = band;
        } else {
            for (int32_t y = 0; y < scanH; ++y)
                for (int32_t x = 0; x < scanW; ++x) {
                    // The index of the cell's top-left sample. For W = 6, x = 1, y = 0 it is 2,
                    // and samples 2, 3, 8 and 9 are averaged.
                    const size_t t = size_t(2 * y) * size_t(W) + size_t(2 * x);
                    scan[size_t(y) * size_t(scanW) + size_t(x)] =
                        (band[t] + band[t + 1] + band[t + size_t(W)] + band[t + size_t(W) + 1]) * 0.25f;
                }
        }
        device.Upload(stream, scan);
        GpuTileBackground bg = stage4.ComputeTileBackground(stream, device, scanW, scanH, 64);
        const std::vector<GpuStar> stars = stage2.DetectStars(stream, device, scanW, scanH, bg, workA, workB,
                                                              options.DetectionSigma, 59000.0f, radius, 4);
        const auto [fwhm, e, eff] = Stage4BackgroundAndWeighting::MeasureFramePsfQuality(stars);
        // The list index is stored in the record, because ChooseReference returns that index and
        // not a position among the eligible frames.
        records[size_t(i)] = {fwhm, e, eff, i, int32_t(stars.size())};
    }
    const std::optional<int32_t> chosen = ChooseReference(records);
    if (!chosen) return std::clamp(options.ReferenceIndex, 0, count - 1);
    const ScanRecord& r = records[size_t(*chosen)];
    notes.push_back("auto-selected sharpest reference #" + std::to_string(r.Index) + " (" +
                    paths[size_t(r.Index)].filename().string() + "): FWHM=" + core::FormatFixed(r.Fwhm, 2) +
                    "px, e=" + core::FormatFixed(r.Ellipticity, 3) + ", stars=" + std::to_string(r.Stars));
    return r.Index;
}

namespace {

// Tiles whose levels are finite in both lists.
int32_t SharedFiniteTiles(std::span<const float> frame, std::span<const float> reference) {
    // Stack uses the count to judge whether the coarse sky tiles suffice for the fit. A tile
    // without a level is not finite, and surplus entries of a longer list are ignored.
    int32_t shared = 0;
    for (size_t k = 0; k < frame.size() && k < reference.size(); ++k)
        if (std::isfinite(frame[k]) && std::isfinite(reference[k])) ++shared;
    return shared;
}

}  // namespace

// Derives white-balance gains from star fluxes relative to green, taking the median over the stars
// so that single odd colours carry little weight. A star with sky-subtracted sums of 800 red, 1200
// green and 1000 blue contributes 1.5 for red and 1.2 for blue; green stays at 1.
std::array<double, 3> GpuFrameStacker::StarColorGains(std::span<const float> red, std::span<const float> green,
                                                      std::span<const float> blue, int32_t width, int32_t height,
                                                      std::span<const GpuStar> stars, std::span<const double> skies,
                                                      double radius, double saturate) {
    const size_t n = size_t(width) * size_t(height);
    if (width <= 0 || height <= 0 || red.size() < n || green.size() < n || blue.size() < n)
        throw ArgumentError("The colour planes are too small.");
    if (skies.size() < 3) throw ArgumentError("The colour gains need a sky level per plane.");
    const auto lumAt = [&](size_t i) { return (red[i] + 2 * green[i] + blue[i]) * 0.25f; };
    float brightest = 0;
    for (size_t i = 0; i < n; ++i) brightest = std::max(brightest, lumAt(i));
    const FitsImage noCard;
    // A known saturation value is used with a 5 percent margin; otherwise the level is derived
    // from the brightest luminance in the frame.
    const double level = saturate > 0 ? 0.95 * saturate : StarDetector::SaturationLevel(noCard, brightest);
    // Looks at the 5x5 box around the star's centre, cut off at the frame edges. One pixel above
    // the level is enough to drop the star, since a clipped channel would distort its colour
    // ratio.
    const auto clipped = [&](int64_t cx, int64_t cy) {
        float peak = -std::numeric_limits<float>::infinity();
        for (int64_t y = std::max<int64_t>(cy - 2, 0); y <= std::min<int64_t>(cy + 2, height - 1); ++y)
            for (int64_t x = std::max<int64_t>(cx - 2, 0); x <= std::min<int64_t>(cx + 2, width - 1); ++x)
                peak = std::max(peak, lumAt(size_t(y) * size_t(width) + size_t(x)));
        return peak > level;
    };
    const int64_t r = int64_t(std::ceil(radius));
    std::vector<double> reds, blues;
    int32_t taken = 0;
    for (const GpuStar& star : stars) {
        // The cap counts stars that passed the clipping test, including those dropped afterwards
        // at the border or for a non-positive sum. Fewer than 100 ratios may therefore be
        // collected even from a long list.
        if (taken >= 100) break;
        if (star.Saturated != 0 || !std::isfinite(star.X) || !std::isfinite(star.Y)) continue;
        // In the default rounding mode halves go to the even neighbour, so 10.5 becomes 10 and
        // 11.5 becomes 12.
        const int64_t cx = int64_t(std::nearbyint(star.X)), cy = int64_t(std::nearbyint(star.Y));
        if (clipped(std::clamp<int64_t>(cx, 0, width - 1), std::clamp<int64_t>(cy, 0, height - 1))) continue;
        ++taken;
        // The whole aperture box must lie inside the frame. This also guards the indexing below,
        // which does no clamping.
        if (cx - r < 0 || cy - r < 0 || cx + r >= width || cy + r >= height) continue;
        double sum[3] = {0, 0, 0};
        for (int64_t i = cy - r; i <= cy + r; ++i)
            for (int64_t j = cx - r; j <= cx + r; ++j) {
                // Distances are taken from the star's fractional position and not from the rounded
                // pixel, so the circle stays centred on the star.
                const double dx = double(j) - star.X, dy = double(i) - star.Y;
                if (dx * dx + dy * dy > radius * radius) continue;
                const size_t k = size_t(i) * size_t(width) + size_t(j);
                sum[0] += double(red[k]) - skies[0];
                sum[1] += double(green[k]) - skies[1];
                sum[2] += double(blue[k]) - skies[2];
            }
        // A zero or negative sum has no usable ratio, and a NaN from a bad pixel fails these
        // comparisons as well.
        if (sum[0] > 0 && sum[1] > 0 && sum[2] > 0) {
            reds.push_back(sum[1] / sum[0]);
            blues.push_back(sum[1] / sum[2]);
        }
    }
    // Fewer than five stars are too few for a median to mean much, so the planes stay unbalanced.
    if (reds.size() < 5) return {1, 1, 1};
    std::sort(reds.begin(), reds.end());
    std::sort(blues.begin(), blues.end());
    return {reds[reds.size() / 2], 1, blues[blues.size() / 2]};
}

std::array<double, 3> GpuFrameStacker::MeasureStarColorGains(GpuStream& stream, const DeviceFloats& red,
                                                             const DeviceFloats& green, const DeviceFloats& blue,
                                                             int32_t width, int32_t height,
                                                             std::span<const GpuStar> stars,
                                                             std::span<const double> skies, double radius,
                                                             double saturate) {
    // The measurement runs on the host, so pending work is finished and three whole planes are
    // copied back. Stack pays for this once, on the reference frame.
    stream.Synchronize();
    const std::vector<float> r = red.Download(stream), g = green.Download(stream), b = blue.Download(stream);
    return StarColorGains(r, g, b, width, height, stars, skies, radius, saturate);
}

void GpuFrameStacker::ComputeLuminance(GpuStream& stream, const DeviceFloats& r, const DeviceFloats& g,
                                       const DeviceFloats& b, DeviceFloats& l, int32_t n) {
    if (context_.IsProcessor()) {
        reference::ComputeLuminance({r.Host(), r.Length()}, {g.Host(), g.Length()}, {b.Host(), b.Length()},
                                    l.HostSpan(), n);
        return;
    }
    try {
        // The arguments are stored in the shared kernel member, so two threads must not call this
        // on the same stacker at once.
        luminance_.setArg(0, r.Cl());
        luminance_.setArg(1, g.Cl());
        luminance_.setArg(2, b.Cl());
        luminance_.setArg(3, l.Cl());
        luminance_.setArg(4, cl_int(n));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, luminance_, cl::NDRange(size_t(n)));
}

// Runs the whole stack. Bad input for the run or the reference throws, whereas a faulty later
// frame ends up in the result with its reason.
StackResult GpuFrameStacker::Stack(std::span<const fs::path> fitsPaths, const GpuCalibrationMasters* masters,
                                   const GpuStackOptions* optionsOrNone, const ProgressSink& progress,
                                   std::stop_token cancel) {
    if (fitsPaths.empty()) throw ArgumentError("No FITS frames provided to stack. (Parameter 'fitsPaths')");
    if (fitsPaths.size() > size_t(std::numeric_limits<int32_t>::max())) throw ArgumentError("Too many frames.");
    const GpuStackOptions defaults;
    const GpuStackOptions& options = optionsOrNone ? *optionsOrNone : defaults;
    const int32_t count = int32_t(fitsPaths.size());
    // Provisional reference, used to read the geometry. The automatic scan may replace it further
    // down, but it passes over frames of another size or colour type.
    int32_t r = std::clamp(options.ReferenceIndex, 0, count - 1);
    // Cleared first so that a run failing early does not leave the previous run's folder behind.
    lastSlabFolder_.clear();

    StackResult result;
    std::vector<std::string>& notes = result.Notes;
    Timings timing(result.Timings);
    notes.push_back("GPU accelerator: " + AcceleratorKindName(context_.Kind()) + " - " + context_.DeviceName() +
                    " (" + MegabytesText(context_.MemoryBytes()) + " MB)");
    timing.Mark();

    const FitsMetadata first = FitsFormat::ParseHeaderFast(fitsPaths[size_t(r)]);
    if (first.Naxis3 > 1)
        throw NotSupportedError("The reference frame " + fitsPaths[size_t(r)].filename().string() + " has " +
                                std::to_string(first.Naxis3) + " planes; only single-plane frames can be stacked.");
    const int32_t W = first.Width, H = first.Height;
    const bool mosaic = first.IsMosaic();
    const int32_t C = mosaic ? 3 : 1;
    const bool superPixel = mosaic && options.DebayerMode == 0;
    // Size of the output planes. At a mosaic width of 6001 the super-pixel mode gives 3000 and the
    // other modes give 6000, dropping the odd last column; a mono frame keeps 6001.
    const int32_t Wp = superPixel ? W / 2 : mosaic ? 2 * (W / 2) : W;
    const int32_t Hp = superPixel ? H / 2 : mosaic ? 2 * (H / 2) : H;
    // The products are formed in 64 bits before N is computed in 32. A 50000x50000 frame has 2.5e9
    // pixels, above the limit of 2147483647, and is refused here.
    if (int64_t(W) * int64_t(H) > std::numeric_limits<int32_t>::max() || W <= 0 || H <= 0 ||
        int64_t(Wp) * int64_t(Hp) > std::numeric_limits<int32_t>::max() || Wp <= 0 || Hp <= 0)
        throw OverflowError("The frame size " + std::to_string(W) + "x" + std::to_string(H) +
                            " does not fit the engine's 32-bit pixel counts.");
    const int32_t N = Wp * Hp;

    std::unique_ptr<GpuCalibrationMasters> ownMasters;
    if (masters) {
        notes.insert(notes.end(), masters->Notes.begin(), masters->Notes.end());
    } else {
        // Neutral masters let the calibrator follow one path whether or not masters were given.
        // They are owned here because the calibrator needs them for the whole run.
        ownMasters = std::make_unique<GpuCalibrationMasters>(context_, W, H, nullptr, nullptr, nullptr, mosaic,
                                                             std::nullopt, false, nullptr, nullptr);
        masters = ownMasters.get();
    }
    timing.Record("0_Setup");

    GpuStream& stream = context_.Stream(0);
    Stage1GpuCalibrator stage1(context_, *masters);
    Stage4BackgroundAndWeighting stage4(context_);
    Stage2StarDetector stage2(context_, options.StarFwhm);
    Stage3GpuWarper warper(context_);
    Stage5SlabIntegrator stage5(context_);
    const size_t rawPixels = size_t(W) * size_t(H);
    DeviceFloats calibrated(context_, rawPixels), cosmetic(context_, rawPixels);
    // Sized for the larger of the raw and the output frame, since both the reference scan and the
    // star detection borrow them.
    DeviceFloats workA(context_, std::max(rawPixels, size_t(N))), workB(context_, std::max(rawPixels, size_t(N)));

    // A negative index asks for the scan as well. A single frame leaves nothing to choose from.
    if ((options.AutoReference || options.ReferenceIndex < 0) && count >= 2) {
        r = SelectBestReferenceIndex(fitsPaths, W, H, mosaic, stage4, stage2, workA, workB, options, notes, cancel);
        timing.Record("0b_AutoReferenceScan");
    }

    // P holds a frame's planes before warping and Q the warped ones. They are allocated once and
    // overwritten by every frame.
    std::vector<DeviceFloats> P, Q;
    for (int32_t c = 0; c < C; ++c) {
        P.emplace_back(context_, size_t(N));
        Q.emplace_back(context_, size_t(N));
    }
    DeviceFloats L(context_, size_t(N));

    const int32_t slabRows =
        options.SlabRows >= 1 ? options.SlabRows : context_.ComputeOptimalSlabRows(Wp, Hp, count, C, 0.35);
    SlabScratchStore store(count, C, Wp, Hp, slabRows, &context_, HostBudget, AcceleratorBudget,
                           options.ScratchFolder);
    lastSlabFolder_ = store.Folder();
    notes.push_back("row-slabbing: " + std::to_string(store.NumSlabs()) + " slab(s) of " +
                    std::to_string(store.SlabHeight()) + " rows (" + store.StorageTierDescription() + ")");

    std::vector<float> hostScratch(static_cast<size_t>(N));
    // Indexed by position in the caller's list, whereas the loop runs in processing order. An
    // empty entry means that nothing has been decided about the frame yet.
    std::vector<std::optional<StackFrameInfo>> records(static_cast<size_t>(count));
    // Maps a store slot to the list index of the frame in it; the weights run parallel to it.
    std::vector<int32_t> used;
    std::vector<float> weights;
    // Stars and reference transforms of up to four recently aligned frames, newest first. They
    // serve as stepping stones when a frame does not match the reference directly.
    std::deque<std::pair<std::vector<GpuStar>, SimilarityTransform>> recent;
    std::unique_ptr<Stage3StarRegistrar> registrar;
    double refSky = 0, refNoise = 0, refFwhm = 0;
    std::vector<double> refPlaneSkies(size_t(C), 0.0);
    std::vector<std::vector<float>> refMedians, refFineMedians;  // the reference's sky tiles of 128 and 64 px
    std::vector<double> gains = C == 3 ? std::vector<double>{1, 1, 1} : std::vector<double>{1};
    std::optional<BayerLayout> layout;
    const std::vector<int32_t> order = ProcessingOrder(count, r);
    // Super-pixel planes have half the resolution, so the star aperture is halved too.
    const float radius = float(superPixel ? options.ApertureRadius * 0.5 : options.ApertureRadius);

    auto refusedCount = [&] {
        int32_t n = 0;
        for (const auto& rec : records)
            if (rec && !rec->Used) ++n;
        return n;
    };
    // Declared after the calibrator, so an unfinished read is waited for before its staging slots go.
    std::future<FitsMetadata> ahead = std::async(std::launch::async, [&stage1, path = fitsPaths[size_t(order[0])]] {
        return stage1.PreloadRawFitsPayload(path, 0);
    });

    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = order[size_t(k)];
        const std::string path = fitsPaths[size_t(i)].string();
        if (cancel.stop_requested()) throw CancelledError("The stacking run was cancelled.");
        if (progress) progress(StackProgress{GpuPhases::Frames, k, count, refusedCount()});
        timing.Mark();
        std::optional<FitsMetadata> read;
        std::string readFault;
        try {
            // Waits for the background read and rethrows whatever it threw.
            read = ahead.get();
        } catch (...) {
            // The first frame processed is the reference, and without it there is nothing to align
            // to, so its fault ends the run. For later frames only a fault of the frame itself is
            // tolerated.
            if (k == 0 || !IsFrameFault(std::current_exception(), readFault)) throw;
        }
        timing.Record("Stage0_DiskReadWait");
        // Started before any of the checks below, so that each early exit from the loop body still
        // leaves a read pending for the next turn. Slots alternate: while frame 1 is used from
        // slot 1, frame 2 is read into slot 0.
        if (k + 1 < count)
            ahead = std::async(std::launch::async, [&stage1, next = fitsPaths[size_t(order[size_t(k + 1)])], k] {
                return stage1.PreloadRawFitsPayload(next, (k + 1) & 1);
            });
        if (!read) {
            records[size_t(i)] = Refused(path, "could not be read: " + readFault);
            continue;
        }
        const FitsMetadata& M = *read;
        // Later frames must match the reference's geometry exactly, because all buffers and the
        // store were sized from it.
        if (M.Width != W || M.Height != H || M.IsMosaic() != mosaic) {
            records[size_t(i)] =
                Refused(path, M.IsMosaic() == mosaic
                                  ? "dimensions " + std::to_string(M.Width) + "x" + std::to_string(M.Height) +
                                        " differ from reference " + std::to_string(W) + "x" + std::to_string(H)
                                  : std::string("color/mono format mismatch with reference frame"));
            continue;
        }
        if (M.Naxis3 > 1 || (M.Bitpix != 16 && M.Bitpix != -32)) {
            const std::string reason = M.Naxis3 > 1 ? std::to_string(M.Naxis3) + " image planes, not one"
                                                    : "BITPIX " + std::to_string(M.Bitpix) + " is not 16 or -32";
            if (k == 0) throw NotSupportedError("The reference frame has " + reason + ".");
            records[size_t(i)] = Refused(path, reason);
            continue;
        }

        // Stage 1.
        timing.Mark();
        const GpuCalibrationMasters* frameMasters = masters;
        if (options.FrameMasters && size_t(i) < options.FrameMasters->size() && (*options.FrameMasters)[size_t(i)])
            frameMasters = (*options.FrameMasters)[size_t(i)].get();
        // Set for every frame, so a frame without masters of its own goes back to the common ones
        // after a frame that had them.
        stage1.SetMasters(*frameMasters);
        stage1.CalibratePreloadedSlotOnGpu(M, k & 1, calibrated, &stream, std::nullopt, false, &cosmetic, 0.0f,
                                           options.CosmeticSigma);
        if (mosaic) {
            // The layout is checked against real samples once, on the reference, and then used for
            // all frames so that their planes keep the same colours. The download needs the queued
            // calibration to be finished.
            if (!layout) {
                stream.Synchronize();
                const std::vector<float> samples = calibrated.Download(stream);
                const BayerLayout::Checked checked = BayerLayout::Validate(*M.Layout, samples, W, H);
                layout = checked.Layout;
                if (!checked.Note.empty()) notes.push_back(checked.Note);
            }
            stage1.LaunchDebayer(stream, calibrated, P[0], P[1], P[2], L, *layout, options.DebayerMode);
        } else {
            calibrated.CopyTo(stream, 0, P[0], 0, size_t(N));
            calibrated.CopyTo(stream, 0, L, 0, size_t(N));
        }
        // The frame must be done with its staging slot here, because the next turn of the loop
        // starts a read into that same slot. It also makes the recorded time cover the device
        // work.
        stream.Synchronize();
        timing.Record("Stage1_IngestCalibrateDebayer");

        // Stage 4, measuring.
        GpuTileBackground bg = stage4.ComputeTileBackground(stream, L, Wp, Hp, 64);
        const double sky = bg.SkyLevel, noise = bg.NoiseLevel;
        std::vector<double> planeSkies;
        // A mono frame's only plane equals the luminance, so its sky is already known; colour
        // planes are measured one by one.
        if (C == 1) planeSkies = {sky};
        else
            for (int32_t c = 0; c < 3; ++c) planeSkies.push_back(stage4.MeasureSkyLevel(stream, P[size_t(c)], Wp, Hp, 128));
        timing.Record("Stage4_BackgroundAndNoise");

        // Stage 2.
        const float saturation = M.HasSaturate && M.Saturate > 0 ? float(0.92 * M.Saturate) : 59000.0f;
        const std::vector<GpuStar> stars = stage2.DetectStars(stream, L, Wp, Hp, bg, workA, workB,
                                                              options.DetectionSigma, saturation, radius, 4);
        const double fwhm = std::get<2>(Stage4BackgroundAndWeighting::MeasureFramePsfQuality(stars));
        timing.Record("Stage2_StarDetection");

        // Stage 3, registration.
        std::optional<RegistrationResult> registration;
        std::string reason;
        double scale = 1;
        // True on the first turn, since the processing order starts with the reference. The
        // registrar and the reference values set here must exist before any other frame reads
        // them.
        if (i == r) {
            registrar = std::make_unique<Stage3StarRegistrar>(context_, stars, 60, 1000);
            // The bar is MinInliers but at most 8: a setting of 20 still accepts a reference with
            // 8 usable stars.
            if (registrar->ReferenceStarCount() < std::min(options.MinInliers, 8))
                throw InvalidOperationError("Reference frame has only " +
                                            std::to_string(registrar->ReferenceStarCount()) + " usable stars.");
            RegistrationResult identity;
            identity.Inliers = registrar->ReferenceStarCount();
            registration = identity;
            refSky = sky;
            refNoise = noise;
            refFwhm = fwhm;
            refPlaneSkies = planeSkies;
            if (C == 3) {
                const auto g = MeasureStarColorGains(stream, P[0], P[1], P[2], Wp, Hp, stars, planeSkies, radius,
                                                     M.HasSaturate && M.Saturate > 0 ? M.Saturate : 0);
                // The gains are reported with the result and passed to the callback; the planes
                // themselves are not multiplied by them here.
                gains = {g[0], g[1], g[2]};
                notes.push_back("color balance from stars: red x" + core::FormatFixed(g[0], 2) + ", green x" +
                                core::FormatFixed(g[1], 2) + ", blue x" + core::FormatFixed(g[2], 2));
            }
            // The callback gets the reference planes as calibrated, before normalising and
            // warping, so the sky levels passed along still apply to them.
            if (options.OnReferenceReady) {
                stream.Synchronize();
                std::vector<std::vector<float>> planes;
                for (int32_t c = 0; c < C; ++c) planes.push_back(P[size_t(c)].Download(stream));
                options.OnReferenceReady(planes, Wp, Hp, gains, planeSkies);
            }
        } else {
            registration = registrar->Register(stream, stars, options.MinInliers, options.MinScale, options.MaxScale,
                                               3.0);
            // Fallback when the direct match fails: the frame is matched to a recently aligned
            // frame, and that transform followed by the recent frame's own leads to the reference.
            // The composed transform is then handed to the reference registrar, so errors of the
            // intermediate step are not simply accepted.
            for (size_t e = 0; !registration && e < recent.size(); ++e) {
                Stage3StarRegistrar temporary(context_, recent[e].first, 60, 1000);
                const auto r1 = temporary.Register(stream, stars, options.MinInliers, options.MinScale,
                                                   options.MaxScale, 3.0);
                if (r1)
                    registration = registrar->RegisterFrom(stars, r1->Transform.Then(recent[e].second),
                                                           options.MinInliers, 3.0);
            }
            if (!registration) reason = "could not be aligned to reference (too few matching stars)";
            else {
                // Entered before the brightness test, so a frame refused only for its brightness
                // can still help to align later ones.
                recent.emplace_front(stars, registration->Transform);
                if (recent.size() > 4) recent.pop_back();
                scale = options.Normalize ? registration->FluxRatio : 1.0;
                // The limit works both ways: with MaxDimming 4, ratios from 0.25 to 4 pass.
                // Without normalising the scale is 1 and the test is skipped.
                if (options.Normalize && (scale > options.MaxDimming || scale < 1.0 / options.MaxDimming))
                    reason = "star brightness ratio " + core::FormatFixed(scale, 1) + "x exceeds MaxDimming (" +
                             core::FormatFixed(options.MaxDimming, 1) + "x)";
            }
        }
        // The frame was measured, so its sky, noise, scale and any registration are kept in the
        // record, with weight 0.
        if (!reason.empty()) {
            StackFrameInfo info;
            info.Path = path;
            info.Used = false;
            info.Reason = reason;
            info.Registration = registration;
            info.Sky = sky;
            info.Noise = noise;
            info.Weight = 0;
            info.Scale = scale;
            info.PlaneSky = planeSkies;
            records[size_t(i)] = std::move(info);
            timing.Record("Stage3_Registration");
            continue;
        }
        const double weight = Stage4BackgroundAndWeighting::ComputeQualityWeight(options.WeightByQuality, refNoise,
                                                                                 noise, scale, refFwhm, fwhm);
        timing.Record("Stage3_Registration");

        // Normalising.
        for (int32_t c = 0; c < C; ++c) {
            if (options.Normalize)
                stage4.NormalizePlaneInPlace(stream, P[size_t(c)], N, float(planeSkies[size_t(c)]), float(scale));
            else
                stage4.NormalizePlaneInPlace(stream, P[size_t(c)], N, float(refPlaneSkies[size_t(c)]), 1.0f);
        }
        stream.Synchronize();
        timing.Record("Stage4_BackgroundAndNoise");

        // Warping.
        const auto offsets = BayerLayout::PlaneOffsets(layout, superPixel);
        // The planes have just been scaled, which is why the noise enters the limits multiplied by
        // the scale.
        const std::vector<float> limits = ComputeUndershootLimits(C, noise, scale);
        for (int32_t c = 0; c < C; ++c) {
            // Each plane gets its own transform, because its sample grid may be offset from the
            // others depending on the layout and the debayer mode.
            const SimilarityTransform t =
                SourceOf(registration->Transform, offsets[size_t(c)].first, offsets[size_t(c)].second);
            if (options.Interpolation != 0) warper.WarpBicubic(stream, P[size_t(c)], Q[size_t(c)], Wp, Hp, t);
            else warper.WarpLanczos3(stream, P[size_t(c)], Q[size_t(c)], Wp, Hp, t, limits[size_t(c)]);
        }
        if (C == 3) warper.ShareGaps3Planes(stream, Q[0], Q[1], Q[2], N);

        // Differential sky against the reference. A tile that holds a pixel the warp left empty
        // has no level, so on a small frame the 128-pixel tiles that both the frame and the
        // reference fill may be too few for the fit: the fit then uses 64-pixel tiles.
        if (options.Normalize) {
            // The reference's tiles are measured after its own warp, so both sides of the later
            // comparison went through the same steps. Both tile sizes are kept, since it is not
            // yet known which one a frame will need.
            if (i == r) {
                for (int32_t c = 0; c < C; ++c) {
                    refMedians.push_back(stage4.ComputeSkyTiles(stream, Q[size_t(c)], Wp, Hp, 128));
                    refFineMedians.push_back(stage4.ComputeSkyTiles(stream, Q[size_t(c)], Wp, Hp, 64));
                }
            } else if (int32_t(refMedians.size()) == C) {
                for (int32_t c = 0; c < C; ++c) {
                    int32_t tile = 128;
                    std::vector<float> levels = stage4.ComputeSkyTiles(stream, Q[size_t(c)], Wp, Hp, tile);
                    const std::vector<float>* reference = &refMedians[size_t(c)];
                    // A 600x400 plane has 5 x 4 = 20 tiles of 128 pixels, so five without a level
                    // already push it below 16; at 64 pixels it has 10 x 7 = 70. The reference
                    // list must change together with the tile size, or the two grids would not
                    // correspond.
                    if (SharedFiniteTiles(levels, *reference) < 16) {
                        tile = 64;
                        levels = stage4.ComputeSkyTiles(stream, Q[size_t(c)], Wp, Hp, tile);
                        reference = &refFineMedians[size_t(c)];
                    }
                    // Rounded up so that partial tiles at the right and bottom edges count.
                    const int32_t rows = (Hp + tile - 1) / tile, cols = (Wp + tile - 1) / tile;
                    const SkyPolynomial2D poly = Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(
                        levels, *reference, rows, cols, tile, Wp, Hp);
                    stage4.SubtractSkyPolynomialInPlace(stream, Q[size_t(c)], Wp, Hp, poly);
                }
            }
        }

        // Storing.
        const int32_t slot = int32_t(used.size());
        used.push_back(i);
        weights.push_back(float(weight));
        for (int32_t c = 0; c < C; ++c) store.WriteAlignedFramePlaneFromGpu(stream, slot, c, Q[size_t(c)], hostScratch);
        // The warped planes are overwritten by the next frame, so the store's queued work must
        // finish first.
        stream.Synchronize();
        if (options.OnFrameWarped) {
            std::vector<std::vector<float>> planes;
            for (int32_t c = 0; c < C; ++c) planes.push_back(Q[size_t(c)].Download(stream));
            options.OnFrameWarped(int32_t(used.size()), count, path, planes, registration->Transform, weight, scale,
                                  refNoise, HeaderExposure(M));
        }
        StackFrameInfo info;
        info.Path = path;
        info.Used = true;
        info.Registration = registration;
        info.Sky = sky;
        info.Noise = noise;
        info.Weight = weight;
        info.Scale = scale;
        info.PlaneSky = planeSkies;
        records[size_t(i)] = std::move(info);
        timing.Record("Stage3_WarpAndSlabWrite");
    }

    if (used.empty()) throw InvalidOperationError("No frames could be aligned and stacked.");
    if (progress) progress(StackProgress{GpuPhases::Integration, 0, store.NumSlabs(), 0});
    timing.Mark();
    // Rejection needs at least four used frames; with fewer, or with rejection switched off, mode
    // 2 is passed instead of the configured one.
    const int32_t mode = options.RejectOutliers && used.size() > 3 ? options.RejectionMode : 2;
    // The store was laid out for the full list, but only the first slots were filled.
    store.SetActiveFrameCount(int32_t(used.size()));
    SlabIntegration integrated =
        stage5.IntegrateAllSlabs(stream, store, weights, refPlaneSkies, options.WinsorizedIterations, refNoise,
                                 float(options.KappaLow), float(options.KappaHigh), mode);
    timing.Record("Stage5_SlabIntegration");
    // The counts come by slot and are brought back to list positions: with used = {2, 4, 1}, the
    // second count belongs to list entry 4.
    for (size_t j = 0; j < used.size() && j < integrated.RejectedCounts.size(); ++j)
        records[size_t(used[j])] = records[size_t(used[j])]->WithRejectedPixels(integrated.RejectedCounts[j]);

    if (C == 1) {
        // Copied, because the planes themselves are moved into the result further down.
        result.Data = integrated.Planes[0];
    } else {
        // The frame loop is finished, so its plane buffers can be reused to form the luminance of
        // the integrated colours.
        for (int32_t c = 0; c < 3; ++c) P[size_t(c)].Upload(stream, integrated.Planes[size_t(c)]);
        ComputeLuminance(stream, P[0], P[1], P[2], L, N);
        stream.Synchronize();
        result.Data = L.Download(stream);
    }
    // The frames are reported in the caller's order, one entry per input path, regardless of the
    // order in which they were processed.
    for (int32_t j = 0; j < count; ++j) {
        if (records[size_t(j)]) result.Frames.push_back(*records[size_t(j)]);
        else result.Frames.push_back(Refused(fitsPaths[size_t(j)].string(), "not processed"));
    }
    if (progress) progress(StackProgress{GpuPhases::Completed, count, count, count - result.UsedFrames()});
    result.Planes = std::move(integrated.Planes);
    if (layout) result.Layout = EngineLayoutOf(*layout);
    result.ChannelGains = gains;
    result.PlaneSky = refPlaneSkies;
    result.Width = Wp;
    result.Height = Hp;
    result.Coverage = std::move(integrated.Coverage);
    result.ReferenceNoise = refNoise;
    result.ReferenceSky = refSky;
    return result;
}

}  // namespace halvora::engine::gpu
