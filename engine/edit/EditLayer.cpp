/*
 * Keeps a picture's float planes, stored bottom row first, with a smaller preview stored top row
 * first, and makes turned, rotated and cropped versions of them. The main constructor checks the
 * planes, picks the binning from the wanted preview width and has Bin fill the preview and find
 * the peak in one walk; Rebin refreshes just the blocks of a changed rectangle. The geometry
 * functions work on bare planes and return new ones, which Oriented, Rotated and Crop wrap in a
 * new layer. One mutex guards the sky baseline, another lets the neutralising step run once per
 * layer.
 */
#include "engine/edit/EditLayer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/Error.h"
#include "core/Rounding.h"
#include "engine/edit/LanczosRows.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/RowLoop.h"
#include "engine/edit/VectorClones.h"
#include "frames/FreshArray.h"
#include "frames/ScratchBuffers.h"

namespace halvora::engine::edit {
namespace {

std::atomic<uint64_t> nextLayerId{1};

LayerPlanes AllocatePlanes(size_t count, int32_t width, int32_t height) {
    LayerPlanes planes(count);
    // Pages mapped by several threads: on the allocating thread alone a 24 MP picture's are a serial
    // step in front of the parallel fill. The planes are cleared side by side, each by one thread.
    tbb::parallel_for(size_t{0}, count, [&](size_t p) {
        planes[p] = std::make_shared<Plane>(FreshArray<float>(static_cast<size_t>(width) * static_cast<size_t>(height)));
    });
    return planes;
}

// A turn's rows are sampled in bands of this many rows, tiles of this many columns.
constexpr int32_t kTurnBandRows = 16, kTurnTile = 256;

// ((degrees mod 360) + 540) mod 360 − 180 with the dividend's sign kept, and −180 folded to 180.
double NormaliseAngle(double degrees) {
    // fmod keeps the dividend's sign; adding 540 makes it positive, so the result lies in
    // −180…180. 270 gives 810, then 90, then −90. −180 and 540 both end at −180 and are folded to
    // 180, so a half turn has one form.
    double d = std::fmod(std::fmod(degrees, 360.0) + 540.0, 360.0) - 180.0;
    if (std::fabs(d + 180.0) <= 1e-4) d = 180.0;
    return d;
}

std::vector<const float*> PlaneData(const LayerPlanes& planes) {
    std::vector<const float*> data(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) data[p] = planes[p]->data();
    return data;
}

void CheckRowCopyCrop(int32_t layerWidth, int32_t layerHeight) {
    if (layerWidth < 16 || layerHeight < 16) {
        throw ArgumentError("A crop needs a layer of at least 16 × 16 pixels. (Parameter 'planes')");
    }
}

}  // namespace

std::string PixelRect::ToString() const {
    return "PixelRect { X = " + std::to_string(X) + ", Y = " + std::to_string(Y) + ", Width = " +
           std::to_string(Width) + ", Height = " + std::to_string(Height) + " }";
}

bool SkyStretchBaseline::operator==(const SkyStretchBaseline& other) const {
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return Sample == other.Sample && same(SkyMed, other.SkyMed) && same(SkySig, other.SkySig) &&
           same(ChannelScale, other.ChannelScale) && SampleStatistics == other.SampleStatistics;
}

std::string SkyStretchBaseline::ToString() const {
    return PrintedForm("SkyStretchBaseline")
        .Add("Sample", "System.Single[]")
        .Number("SkyMed", SkyMed)
        .Number("SkySig", SkySig)
        .Number("ChannelScale", ChannelScale)
        .Finish();
}

EditLayer::EditLayer(LayerPlanes planes, int32_t width, int32_t height, int32_t previewWidth, bool isStars)
    : planes_(std::move(planes)), width_(width), height_(height), isStars_(isStars), id_(nextLayerId++) {
    if (planes_.size() != 1 && planes_.size() != 3) {
        throw ArgumentError("A layer has one plane or three. (Parameter 'planes')");
    }
    // Two negative sides would pass the size check below, as −2 × −3 is 6. The product there is
    // taken in 64 bits because that of two 32-bit sides may not fit in 32.
    if (width < 0 || height < 0) throw ArgumentError("The planes are not all the layer's size. (Parameter 'planes')");
    const int64_t expected = static_cast<int64_t>(width) * static_cast<int64_t>(height);
    for (const auto& p : planes_) {
        if (!p || static_cast<int64_t>(p->size()) != expected) {
            throw ArgumentError("The planes are not all the layer's size. (Parameter 'planes')");
        }
    }
    // Rounded up so that the preview does not come out wider than asked: 6000 pixels for a 1600
    // pixel preview give 3.75, so binning 4 and 1500 columns. A picture narrower than the preview
    // gets binning 1, and a previewWidth of 0 or less counts as 1.
    const double perPreview = std::ceil(static_cast<double>(width) / std::max(1, previewWidth));
    binning_ = std::max(1, static_cast<int32_t>(std::min(perPreview, 2147483647.0)));
    // Rounded down, so the preview is made of whole blocks. Columns left over are at the right,
    // rows at the bottom of the picture, and a picture lower than one block has a preview of no
    // rows.
    binnedWidth_ = width_ / binning_;
    binnedHeight_ = height_ / binning_;
    binned_ = Bin(planes_, width_, height_, binning_, binnedWidth_, binnedHeight_, isStars_, &peak_);
}

EditLayer::EditLayer(const EditLayer& other)
    : width_(other.width_),
      height_(other.height_),
      binnedWidth_(other.binnedWidth_),
      binnedHeight_(other.binnedHeight_),
      binning_(other.binning_),
      peak_(other.peak_),
      isStars_(other.isStars_),
      id_(nextLayerId++) {
    // Copies the samples, not just the pointers, so an edit of this layer leaves the other
    // untouched. The preview and the peak are taken as they stand, without a new pass over the
    // planes.
    for (const auto& p : other.planes_) planes_.push_back(std::make_shared<Plane>(*p));
    for (const auto& p : other.binned_) binned_.push_back(std::make_shared<Plane>(*p));
    PreserveSkyFrom(other);
}

// Shares the source's planes and makes only a preview of its own, so a change to the samples is
// seen through both layers. The peak is taken over because it depends on the planes alone. The
// layer counts as stars whatever the source was, and the source's sky flag and baseline are not
// carried over.
EditLayer::EditLayer(SharedTag, const EditLayer& source, int32_t binning, int32_t binnedWidth, int32_t binnedHeight)
    : planes_(source.planes_),
      width_(source.width_),
      height_(source.height_),
      binnedWidth_(std::max(0, binnedWidth)),
      binnedHeight_(std::max(0, binnedHeight)),
      binning_(std::max(1, binning)),
      peak_(source.peak_),
      isStars_(true),
      id_(nextLayerId++) {
    // A preview larger than the planes can cover would read past them.
    binnedWidth_ = std::min(binnedWidth_, width_ / binning_);
    binnedHeight_ = std::min(binnedHeight_, height_ / binning_);
    binned_ = Bin(planes_, width_, height_, binning_, binnedWidth_, binnedHeight_, true);
}

std::optional<SkyStretchBaseline> EditLayer::SkyBaseline() const {
    std::lock_guard lock(baselineMutex_);
    return skyBaseline_;
}

void EditLayer::SetSkyBaseline(std::optional<SkyStretchBaseline> baseline) {
    std::lock_guard lock(baselineMutex_);
    skyBaseline_ = std::move(baseline);
}

bool EditLayer::NeutralizeOnce(const std::function<void(EditLayer&)>& neutralize) {
    if (SkyNeutralized()) return false;
    // The first test spares later calls the lock; the second is needed because another thread may
    // have finished while this one waited. The callback runs with the mutex held, so it must not
    // call NeutralizeOnce on the same layer.
    std::lock_guard lock(neutralizeMutex_);
    if (SkyNeutralized()) return false;
    neutralize(*this);
    // Set after the callback, so no other thread takes a half-done layer for finished, and a
    // callback that throws leaves the flag unset for a later call to try again.
    skyNeutralized_.exchange(1, std::memory_order_acq_rel);
    return true;
}

void EditLayer::PreserveSkyFrom(const EditLayer& other) {
    // The flag is raised here but not lowered, while the baseline is replaced even by an empty
    // one. SkyBaseline returns a copy and lets go of the other layer's mutex before SetSkyBaseline
    // takes this one's, so two layers copying from each other cannot deadlock.
    if (other.SkyNeutralized()) skyNeutralized_.exchange(1, std::memory_order_acq_rel);
    SetSkyBaseline(other.SkyBaseline());
}

std::shared_ptr<EditLayer> EditLayer::WithStarsBinning(int32_t binning, int32_t binnedWidth,
                                                       int32_t binnedHeight) const {
    return std::make_shared<EditLayer>(SharedTag{}, *this, binning, binnedWidth, binnedHeight);
}

float EditLayer::BinOne(const Plane& plane, int32_t width, int32_t height, int32_t binning, int32_t bx, int32_t by,
                        bool isStars) {
    double sum = 0;
    int64_t counted = 0;
    for (int32_t j = 0; j < binning; ++j) {
        // Preview rows count from the top, stored rows from the bottom: with height 10 and binning
        // 3, preview row 1 averages stored rows 6, 5 and 4.
        const int64_t row = static_cast<int64_t>(height) - 1 - static_cast<int64_t>(by) * binning - j;
        if (row < 0 || row >= height) continue;
        const float* src = plane.data() + row * width;
        const int64_t x0 = static_cast<int64_t>(bx) * binning;
        for (int64_t x = x0; x < x0 + binning && x < width; ++x) {
            const float v = src[x];
            if (!std::isfinite(v)) continue;
            // Exactly 0 means no data in an ordinary layer, where negative values count; in a
            // stars layer 0 counts and negatives are skipped. A block of 0, 0, 2, 4 averages to 3
            // in the first and to 1.5 in the second.
            if (isStars ? v < 0 : v == 0) continue;
            sum += v;
            ++counted;
        }
    }
    return counted == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(counted));
}

namespace {

// One source row's share of a preview row: each block's `binning` values are added to its sum in
// column order. A value that does not count adds +0.0, which leaves the sum as it was (a sum
// that starts at +0 and adds finite values is never −0), so the lanes need no branch.
template <int32_t kBinning, bool kStars>
HALVORA_VECTOR_CLONES void BinRowInto(const float* in, double* sums, int64_t* counts, int32_t blocks) {
    // Four blocks side by side in vector lanes.
    typedef float Floats __attribute__((vector_size(16)));
    typedef int32_t Ints __attribute__((vector_size(16)));
    typedef double Doubles __attribute__((vector_size(32)));
    typedef int64_t Longs __attribute__((vector_size(32)));
    constexpr int32_t kLanes = 4;
    const Floats largest = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    const Floats zero = {0, 0, 0, 0};
    const Doubles none = {0, 0, 0, 0};
    int32_t bx = 0;
    for (; bx + kLanes <= blocks; bx += kLanes) {
        Doubles sum;
        Longs counted;
        std::memcpy(&sum, sums + bx, sizeof sum);
        std::memcpy(&counted, counts + bx, sizeof counted);
        for (int32_t k = 0; k < kBinning; ++k) {
            // Lane n takes the k-th value of block bx + n, so each block adds its values in the
            // same order as the scalar loops do. Floating-point sums depend on that order, and
            // Rebin, which goes through BinOne, has to write the values that Bin would.
            const Floats v = {in[bx * kBinning + k], in[(bx + 1) * kBinning + k], in[(bx + 2) * kBinning + k],
                              in[(bx + 3) * kBinning + k]};
            const Floats magnitude = v < zero ? -v : v;
            // Finite (NaN fails the comparison) and not a value the layer skips.
            const Ints kept = (magnitude <= largest) & (kStars ? !(v < zero) : v != zero);
            const Longs wide = __builtin_convertvector(kept, Longs);
            sum += wide ? __builtin_convertvector(v, Doubles) : none;
            counted -= wide;  // a kept lane is −1
        }
        std::memcpy(sums + bx, &sum, sizeof sum);
        std::memcpy(counts + bx, &counted, sizeof counted);
    }
    for (; bx < blocks; ++bx) {
        double sum = sums[bx];
        int64_t counted = counts[bx];
        for (int32_t k = 0; k < kBinning; ++k) {
            const float v = in[bx * kBinning + k];
            const bool kept = std::isfinite(v) && (kStars ? !(v < 0) : v != 0);
            sum += kept ? static_cast<double>(v) : 0.0;
            counted += kept ? 1 : 0;
        }
        sums[bx] = sum;
        counts[bx] = counted;
    }
}

template <bool kStars>
void BinRowAny(const float* in, double* sums, int64_t* counts, int32_t blocks, int32_t binning) {
    for (int32_t bx = 0; bx < blocks; ++bx) {
        double sum = sums[bx];
        int64_t counted = counts[bx];
        for (int64_t x = static_cast<int64_t>(bx) * binning, end = x + binning; x < end; ++x) {
            const float v = in[x];
            if (!std::isfinite(v)) continue;
            if (kStars ? v < 0 : v == 0) continue;
            sum += v;
            ++counted;
        }
        sums[bx] = sum;
        counts[bx] = counted;
    }
}

// Every block of a preview row lies inside the source row (the preview width is the source width
// divided by the binning, rounded down).
void BinRow(const float* in, double* sums, int64_t* counts, int32_t blocks, int32_t binning, bool isStars) {
    // The key packs both choices into one number: binning 3 for stars is 7. A binning known at
    // compile time lets the inner loop be unrolled; other sizes take the general loop. Bin copies
    // rows itself at binning 1 and does not come here with it.
    switch (binning * 2 + (isStars ? 1 : 0)) {
        case 4: BinRowInto<2, false>(in, sums, counts, blocks); return;
        case 5: BinRowInto<2, true>(in, sums, counts, blocks); return;
        case 6: BinRowInto<3, false>(in, sums, counts, blocks); return;
        case 7: BinRowInto<3, true>(in, sums, counts, blocks); return;
        case 8: BinRowInto<4, false>(in, sums, counts, blocks); return;
        case 9: BinRowInto<4, true>(in, sums, counts, blocks); return;
        default:
            if (isStars) BinRowAny<true>(in, sums, counts, blocks, binning);
            else BinRowAny<false>(in, sums, counts, blocks, binning);
    }
}

}  // namespace

LayerPlanes EditLayer::Bin(const LayerPlanes& planes, int32_t width, int32_t height, int32_t binning,
                           int32_t binnedWidth, int32_t binnedHeight, bool isStars, double* peak) {
    // Every preview pixel is written below; the arrays go back to the scratch keeper with the layer.
    LayerPlanes binned(planes.size());
    for (auto& b : binned) b = ScratchBuffers::Shared(static_cast<size_t>(binnedWidth) * static_cast<size_t>(binnedHeight));
    // The peak, when asked for, is taken from the same rows while they are in the cache; rows that
    // no preview row covers are looked at after.
    std::mutex peakLock;
    double peakSoFar = 0;
    const auto peakOfRows = [&](int64_t firstRow, int64_t endRow) {
        if (!peak || firstRow >= endRow) return;
        // Reads whole stored rows, the columns beyond the last block too, so the peak covers the
        // full picture and not just what the preview shows. The lock is held only to merge one
        // number.
        const float local = RowsPeak(planes, width, firstRow, endRow);
        std::lock_guard lock(peakLock);
        peakSoFar = std::max(peakSoFar, static_cast<double>(local));
    };
    ForRows(binnedHeight, [&](int32_t by) {
        for (size_t p = 0; p < planes.size(); ++p) {
            const Plane& src = *planes[p];
            float* out = binned[p]->data() + static_cast<size_t>(by) * binnedWidth;
            if (binning == 1) {
                // A top-first copy with the no-data rules applied.
                const float* in = src.data() + static_cast<size_t>(height - 1 - by) * width;
                for (int32_t x = 0; x < binnedWidth; ++x) {
                    const float v = in[x];
                    out[x] = !std::isfinite(v) || (isStars && v < 0) ? 0.0f : v;
                }
                continue;
            }
            // BinOne for the whole preview row: each block's values are summed in the same order
            // (its rows, then its columns), one source row at a time.
            thread_local std::vector<double> sums;
            thread_local std::vector<int64_t> counts;
            sums.assign(static_cast<size_t>(binnedWidth), 0.0);
            counts.assign(static_cast<size_t>(binnedWidth), 0);
            for (int32_t j = 0; j < binning; ++j) {
                const int64_t row = static_cast<int64_t>(height) - 1 - static_cast<int64_t>(by) * binning - j;
                if (row < 0 || row >= height) continue;
                BinRow(src.data() + row * width, sums.data(), counts.data(), binnedWidth, binning, isStars);
            }
            for (int32_t bx = 0; bx < binnedWidth; ++bx) {
                const int64_t counted = counts[static_cast<size_t>(bx)];
                out[bx] = counted == 0 ? 0.0f
                                       : static_cast<float>(sums[static_cast<size_t>(bx)] / static_cast<double>(counted));
            }
        }
        // The stored rows of this preview row: height − 1 − by·binning down to binning rows below.
        const int64_t top = static_cast<int64_t>(height) - static_cast<int64_t>(by) * binning;
        peakOfRows(std::max<int64_t>(0, top - binning), top);
    });
    if (peak) {
        // Stored rows below every preview row (a height that the binning does not divide).
        const int64_t covered = static_cast<int64_t>(binnedHeight) * binning;
        ForRows(static_cast<int32_t>(std::max<int64_t>(0, height - covered)),
                [&](int32_t row) { peakOfRows(row, row + 1); });
        *peak = peakSoFar;
    }
    return binned;
}

void EditLayer::Rebin(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    // The rectangle is inclusive and in stored coordinates, y from the bottom, so the flip makes
    // maxY give the first preview row: with height 100 and binning 4, stored rows 0 to 3 are
    // preview row 24, the last. The limits let a rectangle reach past the picture's edges.
    const int32_t bx0 = std::max(0, minX / binning_);
    const int32_t bx1 = std::min(binnedWidth_ - 1, maxX / binning_);
    const int32_t by0 = std::max(0, (height_ - 1 - maxY) / binning_);
    const int32_t by1 = std::min(binnedHeight_ - 1, (height_ - 1 - minY) / binning_);
    if (bx0 > bx1 || by0 > by1) return;
    for (size_t p = 0; p < planes_.size(); ++p) {
        float* dst = binned_[p]->data();
        for (int32_t by = by0; by <= by1; ++by) {
            for (int32_t bx = bx0; bx <= bx1; ++bx) {
                dst[static_cast<size_t>(by) * binnedWidth_ + bx] =
                    BinOne(*planes_[p], width_, height_, binning_, bx, by, isStars_);
            }
        }
    }
}

float EditLayer::Luminance(const LayerPlanes& planes, size_t index) {
    if (planes.size() == 3) {
        // The weights add up to 1, so a grey pixel keeps its value. PeakOfRange repeats this sum
        // and has to be changed with it.
        return 0.2126f * (*planes[0])[index] + 0.7152f * (*planes[1])[index] + 0.0722f * (*planes[2])[index];
    }
    return (*planes[0])[index];
}

namespace {

// The largest finite value above 0 (else 0) of the luminance, the same single-precision sum as
// Luminance, in eight lanes: the largest of a set does not depend on the order it is looked at.
template <bool kColour>
HALVORA_VECTOR_CLONES float PeakOfRange(const float* r, const float* g, const float* b, size_t start, size_t end) {
    constexpr size_t kLanes = 8;
    // Each lane keeps its own largest value from 0 up; a NaN or infinite sum fails the test and
    // leaves the lane as it was. A range with nothing above 0 gives 0.
    float lanes[kLanes] = {};
    size_t i = start;
    for (; i + kLanes <= end; i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            const size_t at = i + k;
            const float v = kColour ? 0.2126f * r[at] + 0.7152f * g[at] + 0.0722f * b[at] : r[at];
            lanes[k] = std::isfinite(v) && v > lanes[k] ? v : lanes[k];
        }
    }
    float local = 0;
    for (; i < end; ++i) {
        const float v = kColour ? 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i] : r[i];
        if (std::isfinite(v) && v > local) local = v;
    }
    for (float lane : lanes) local = lane > local ? lane : local;
    return local;
}

}  // namespace

float EditLayer::RowsPeak(const LayerPlanes& planes, int32_t width, int64_t firstRow, int64_t endRow) {
    const bool colour = planes.size() == 3;
    const float* r = planes[0]->data();
    const float* g = colour ? planes[1]->data() : nullptr;
    const float* b = colour ? planes[2]->data() : nullptr;
    const size_t start = static_cast<size_t>(firstRow) * width, end = static_cast<size_t>(endRow) * width;
    return colour ? PeakOfRange<true>(r, g, b, start, end) : PeakOfRange<false>(r, g, b, start, end);
}

double EditLayer::PeakOf(const LayerPlanes& planes, int32_t width, int32_t height) {
    std::mutex mergeLock;
    double peak = 0;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, height), [&](const tbb::blocked_range<int32_t>& rows) {
        const float local = RowsPeak(planes, width, rows.begin(), rows.end());
        std::lock_guard lock(mergeLock);
        peak = std::max(peak, static_cast<double>(local));
    });
    return peak;
}

double EditLayer::Lanczos3(double t) {
    // At 0 the formula below is 0 ÷ 0, whose limit is 1. The sine vanishes at distances 1 and 2,
    // so a pixel a whole step away adds next to nothing; between them the weight goes negative,
    // about −0.135 at 1.5.
    if (std::fabs(t) < 1e-9) return 1;
    if (std::fabs(t) >= 3) return 0;
    const double pt = std::numbers::pi * t;
    return 3 * std::sin(pt) * std::sin(pt / 3) / (pt * pt);
}

float EditLayer::SampleLanczos3(const Plane& plane, int32_t width, int32_t height, bool isStars, double x, double y) {
    return SampleLanczos3At(plane.data(), width, height, isStars, x, y);
}

SizedPlanes EditLayer::OrientPlanes(const LayerPlanes& planes, int32_t width, int32_t height, int code) {
    const bool swap = code == 0 || code == 1;
    const int32_t nw = swap ? height : width, nh = swap ? width : height;
    SizedPlanes out{AllocatePlanes(planes.size(), nw, nh), nw, nh};
    for (size_t p = 0; p < planes.size(); ++p) {
        const float* src = planes[p]->data();
        float* dst = out.Planes[p]->data();
        ForRows(nh, [&](int32_t y) {
            float* row = dst + static_cast<size_t>(nh - 1 - y) * nw;
            for (int32_t x = 0; x < nw; ++x) {
                // sx and sy are the source pixel for output x, y, all counted from the top left;
                // the flips around them convert to stored rows. Code 0 is a quarter turn
                // counter-clockwise (the output's top left comes from the source's top right), 1 a
                // quarter turn clockwise, 2 a half turn, 3 a left-right mirror, any other a
                // top-bottom mirror. Values are moved, not resampled.
                int32_t sx, sy;
                switch (code) {
                    case 0: sx = width - 1 - y; sy = x; break;
                    case 1: sx = y; sy = height - 1 - x; break;
                    case 2: sx = width - 1 - x; sy = height - 1 - y; break;
                    case 3: sx = width - 1 - x; sy = y; break;
                    default: sx = x; sy = height - 1 - y; break;
                }
                row[x] = src[static_cast<size_t>(height - 1 - sy) * width + sx];
            }
        });
    }
    return out;
}

SizedPlanes EditLayer::RotatePlanes(const LayerPlanes& planes, int32_t width, int32_t height, bool isStars,
                                    double degrees) {
    if (!std::isfinite(degrees)) degrees = 0;
    const double theta = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double ac = std::fabs(c), as = std::fabs(s);
    // Taking 1e-6 off before rounding up stops a tiny error in the sine or cosine from adding a
    // row or column: 50.0000000001 becomes 50, not 51. A 100 × 100 picture turned by 45 degrees
    // needs 141.4 and gets 142. The upper limit keeps the cast within int32_t.
    const auto side = [](double v) { return std::max(16, static_cast<int32_t>(std::min(std::ceil(v - 1e-6), 1e9))); };
    const int32_t nw = side(width * ac + height * as);
    const int32_t nh = side(width * as + height * ac);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double ncx = (nw - 1) / 2.0, ncy = (nh - 1) / 2.0;
    SizedPlanes out{AllocatePlanes(planes.size(), nw, nh), nw, nh};
    const std::vector<const float*> sources = PlaneData(planes);
    const SampledPlanes sampled{sources.data(), sources.size(), width, height, isStars};
    // A row's covered pixels are one run (the positions move monotonically along it), sampled as a
    // row: positions and weights are shared by every plane. A band's rows are walked in tiles across
    // them, so that the source rows a turned tile reads stay in the caches and the address
    // translation buffers between the band's rows (a whole turned row reads a thousand source rows).
    ForBands(nh, kTurnBandRows, [&](int32_t firstY, int32_t endY) {
        std::vector<double> xs(kTurnTile), ys(kTurnTile);
        std::vector<float*> outs(planes.size());
        for (int32_t x0 = 0; x0 < nw; x0 += kTurnTile) {
            const int32_t x1 = std::min(nw, x0 + kTurnTile);
            for (int32_t y = firstY; y < endY; ++y) {
                const size_t outRow = static_cast<size_t>(nh - 1 - y) * nw;
                const double dy = y - ncy;
                int32_t run = x0;
                // Samples the columns from run up to end in one call for all planes. xs and ys
                // hold one tile, hence the offset by x0; an empty run returns at once, as when the
                // tile's last pixel lay outside.
                const auto flush = [&](int32_t end) {
                    if (end <= run) return;
                    for (size_t p = 0; p < planes.size(); ++p) outs[p] = out.Planes[p]->data() + outRow + run;
                    SampleLanczos3Row(sampled, xs.data() + (run - x0), ys.data() + (run - x0), end - run, outs.data());
                };
                for (int32_t x = x0; x < x1; ++x) {
                    const double dx = x - ncx;
                    // The inverse turn: it asks where an output pixel came from, so each covered
                    // output pixel gets a value. At 90 degrees the pixel to the right of the
                    // centre reads the one above it, which is a clockwise turn.
                    const double sx = cx + dx * c + dy * s;
                    const double sy = cy - dx * s + dy * c;
                    const double storedY = height - 1 - sy;
                    xs[static_cast<size_t>(x - x0)] = sx;
                    ys[static_cast<size_t>(x - x0)] = storedY;
                    // A pixel reaches half a step beyond its centre, so positions up to 0.5
                    // outside the first and last centres still count as covered. Others end the
                    // run and keep the 0 of the cleared plane.
                    if (sx < -0.5 || sx > width - 0.5 || storedY < -0.5 || storedY > height - 0.5) {
                        flush(x);
                        run = x + 1;
                    }
                }
                flush(x1);
            }
        }
    });
    return out;
}

SizedPlanes EditLayer::CropPlanes(const LayerPlanes& planes, int32_t layerWidth, int32_t layerHeight, int32_t width,
                                  int32_t height, bool isStars, double centreX, double centreY, double degrees) {
    const double d = NormaliseAngle(degrees);
    if (std::fabs(d) < 1e-4) {
        // The centre is in edge coordinates, so taking off half the size leads straight to the
        // left edge: centre 51.5 and width 100 give 1.5, which rounds to 2, while 50.5 gives 0.5
        // and rounds to 0.
        const double left = core::RoundHalfEven(centreX - width / 2.0);
        const double top = core::RoundHalfEven(centreY - height / 2.0);
        const auto toInt = [](double v) {
            return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
        };
        return CropPlanes(planes, layerWidth, layerHeight, toInt(left), toInt(top), width, height);
    }
    const int32_t nw = std::max(width, 16), nh = std::max(height, 16);
    const double theta = d * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    SizedPlanes out{AllocatePlanes(planes.size(), nw, nh), nw, nh};
    const std::vector<const float*> sources = PlaneData(planes);
    const SampledPlanes sampled{sources.data(), sources.size(), layerWidth, layerHeight, isStars};
    ForRows(nh, [&](int32_t y) {
        const size_t outRow = static_cast<size_t>(nh - 1 - y) * nw;
        const double dy = y - (nh - 1) / 2.0;
        std::vector<double> xs(static_cast<size_t>(nw)), ys(static_cast<size_t>(nw));
        std::vector<float*> outs(planes.size());
        for (int32_t x = 0; x < nw; ++x) {
            const double dx = x - (nw - 1) / 2.0;
            // Pixel centres lie half a pixel in from the edges, hence the − 0.5: centre 50 and
            // width 100 at almost no turn put output column 0 at source column 0. The signs of s
            // are the reverse of RotatePlanes: positive degrees turn the box clockwise, so its
            // contents come out turned counter-clockwise.
            const double sx = (centreX - 0.5) + dx * c - dy * s;
            const double sy = (centreY - 0.5) + dx * s + dy * c;
            xs[static_cast<size_t>(x)] = sx;
            ys[static_cast<size_t>(x)] = layerHeight - 1 - sy;
        }
        for (size_t p = 0; p < planes.size(); ++p) outs[p] = out.Planes[p]->data() + outRow;
        SampleLanczos3Row(sampled, xs.data(), ys.data(), nw, outs.data());
    });
    return out;
}

SizedPlanes EditLayer::CropPlanes(const LayerPlanes& planes, int32_t layerWidth, int32_t layerHeight, int32_t left,
                                  int32_t top, int32_t width, int32_t height) {
    // Checked before clamping: with a layer under 16 pixels the clamp bounds would cross.
    CheckRowCopyCrop(layerWidth, layerHeight);
    // Moves the corner back until 16 pixels fit, then cuts the size to what is left: in a layer
    // 100 wide, left 95 with width 50 becomes left 84 with width 16. Callers must read the size
    // from the result, not from their request.
    left = std::clamp(left, 0, std::max(0, layerWidth - 16));
    top = std::clamp(top, 0, std::max(0, layerHeight - 16));
    width = std::clamp(width, 16, layerWidth - left);
    height = std::clamp(height, 16, layerHeight - top);
    SizedPlanes out{AllocatePlanes(planes.size(), width, height), width, height};
    // Top counts from the top, rows are stored from the bottom: a layer 100 high cropped at top 10
    // with height 30 takes stored rows 60 to 89. Both sides store rows in the same order, so they
    // are copied straight.
    const int32_t rowOffset = layerHeight - top - height;
    for (size_t p = 0; p < planes.size(); ++p) {
        const float* src = planes[p]->data();
        float* dst = out.Planes[p]->data();
        ForRows(height, [&](int32_t r) {
            const float* from = src + static_cast<size_t>(r + rowOffset) * layerWidth + left;
            std::copy(from, from + width, dst + static_cast<size_t>(r) * width);
        });
    }
    return out;
}

PixelRect EditLayer::FindAutoCropBounds(const LayerPlanes& planes, int32_t width, int32_t height) {
    const PixelRect whole{0, 0, width, height};
    // The samples that set the thresholds skip a margin at each side, so a border does not pull
    // down the level it is to be judged by.
    const int32_t mx = std::max(4, width / 16), my = std::max(4, height / 16);
    const int32_t step =
        std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(static_cast<double>(width) * height / 40000.0)));
    // Each channel is judged on its own: channels stacked apart leave borders of their own depths,
    // and a pixel that one of them does not cover is border even where the others keep it bright.
    struct Channel {
        const Plane* Values;
        float Threshold;
        bool LowMarksBorder;
    };
    std::vector<Channel> channels;
    std::vector<float> values;
    values.reserve(41000);
    for (const SharedPlane& plane : planes) {
        values.clear();
        int64_t finite = 0, negative = 0;
        for (int32_t y = my; y < height - my; y += step) {
            for (int32_t x = mx; x < width - mx; x += step) {
                const float v = (*plane)[static_cast<size_t>(y) * width + x];
                if (!std::isfinite(v)) continue;
                ++finite;
                if (v > 0) values.push_back(v);
                else if (v < 0) ++negative;
            }
        }
        if (values.size() < 32) continue;  // an empty channel tells nothing about coverage
        // Only one order statistic is needed: the value a full sort would put at 2 %.
        const size_t at = static_cast<size_t>(static_cast<double>(values.size()) * 0.02);
        std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
        // A sky that sits about zero (its level taken off, or a faint calibrated sky) is as low as
        // an uncovered border: there only pixels that are not numbers can mark the border.
        channels.push_back({plane.get(), values[at] * 0.2f, negative <= finite / 100});
    }
    if (channels.empty()) return whole;

    const auto dark = [&](int32_t x, int32_t displayY) {
        const size_t index = static_cast<size_t>(height - 1 - displayY) * width + x;
        for (const Channel& c : channels) {
            const float v = (*c.Values)[index];
            if (!std::isfinite(v) || (c.LowMarksBorder && !(v > c.Threshold))) return true;
        }
        return false;
    };
    const auto clean = [](int64_t samples, int64_t darkCount) {
        // One dark sample is forgiven in a short line, one in 80 in a longer one: 512 samples may
        // hold 6. A line without samples is not clean.
        return samples > 0 && darkCount <= std::max<int64_t>(1, samples / 80);
    };
    const auto rowClean = [&](int32_t y, int32_t x0, int32_t x1) {
        const int32_t t = std::max(1, (x1 - x0) / 512);
        int64_t n = 0, d = 0;
        for (int32_t x = x0; x < x1; x += t, ++n) d += dark(x, y);
        return clean(n, d);
    };
    const auto colClean = [&](int32_t x, int32_t y0, int32_t y1) {
        const int32_t t = std::max(1, (y1 - y0) / 512);
        int64_t n = 0, d = 0;
        for (int32_t y = y0; y < y1; y += t, ++n) d += dark(x, y);
        return clean(n, d);
    };

    const int32_t rowLimit = height / 6, colLimit = width / 6;
    // No side can lose more than a sixth. Rows are judged without the outer twelfth at both ends,
    // as borders at the left and right could otherwise make each row look dark; columns are judged
    // after the rows, between the top and bottom found, for the same reason.
    const int32_t rx0 = colLimit / 2, rx1 = width - colLimit / 2;
    int32_t top = 0, bottom = height - 1, left = 0, right = width - 1;
    while (top < rowLimit && !rowClean(top, rx0, rx1)) ++top;
    while (height - 1 - bottom < rowLimit && !rowClean(bottom, rx0, rx1)) --bottom;
    while (left < colLimit && !colClean(left, top, bottom + 1)) ++left;
    while (width - 1 - right < colLimit && !colClean(right, top, bottom + 1)) --right;
    // Steps two more pixels into the picture where a border was found, within the limit of a
    // sixth: in a height of 600, 10 dark rows make top 12. An edge that was clean from the start
    // is not moved.
    if (top > 0) top = std::min(top + 2, rowLimit);
    if (bottom < height - 1) bottom = std::max(bottom - 2, height - 1 - rowLimit);
    if (left > 0) left = std::min(left + 2, colLimit);
    if (right < width - 1) right = std::max(right - 2, width - 1 - colLimit);
    return {left, top, std::max(64, right - left + 1), std::max(64, bottom - top + 1)};
}

std::shared_ptr<EditLayer> EditLayer::Oriented(int code, int32_t previewWidth) const {
    SizedPlanes p = OrientPlanes(planes_, width_, height_, code);
    // A fresh layer through the main constructor: its own id, binning, preview and peak. The sky
    // flag and baseline are not handed on here, nor in Rotated and Crop; PreserveSkyFrom is what
    // copies them.
    return std::make_shared<EditLayer>(std::move(p.Planes), p.Width, p.Height, previewWidth, isStars_);
}

std::shared_ptr<EditLayer> EditLayer::Rotated(int32_t previewWidth, double degrees) const {
    SizedPlanes p = RotatePlanes(planes_, width_, height_, isStars_, degrees);
    return std::make_shared<EditLayer>(std::move(p.Planes), p.Width, p.Height, previewWidth, isStars_);
}

std::shared_ptr<EditLayer> EditLayer::Crop(int32_t width, int32_t height, int32_t previewWidth, double centreX,
                                           double centreY, double degrees) const {
    SizedPlanes p = CropPlanes(planes_, width_, height_, width, height, isStars_, centreX, centreY, degrees);
    return std::make_shared<EditLayer>(std::move(p.Planes), p.Width, p.Height, previewWidth, isStars_);
}

PixelRect EditLayer::FindAutoCropBounds() const { return FindAutoCropBounds(planes_, width_, height_); }

}  // namespace halvora::engine::edit
