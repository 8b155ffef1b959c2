/*
 * Loads up to four FITS masters and turns them into one dark, one flat and one hot-pixel map,
 * which are then applied to light planes. Load opens what was given, checks that sizes and mosaic
 * layout agree, brings the data to ADU, adapts the dark to the lights' exposure, finds hot pixels
 * and finally normalises the flat. Apply then works row by row in parallel on a caller's plane and
 * ends with FillDefects, so replacements come from calibrated neighbours. The medians behind
 * scaling, defect search and flat normalisation are taken from a sparse grid over the middle of
 * the picture.
 */
#include "engine/stacking/CalibrationMasters.h"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/NanOrder.h"
#include "core/Text.h"
#include "frames/FitsReader.h"

namespace halvora::engine::stacking {

namespace {

using core::FormatTrimmed;

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::optional<double> ExposureOf(const FitsImage& image) {
    return image.GetDouble({"EXPTIME", "EXPOSURE", "LIVETIME"});
}

// Sorts the caller's vector in place and takes the upper middle value: 1, 2, 3, 4 gives 3, with no
// averaging. NaN sort to the front, so they pull the result down, and it becomes NaN once they
// reach the middle index. An empty list gives 0, which Load later treats as a flat without signal.
double ValueAtHalf(std::vector<double>& values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end(), core::NanFirstLess{});
    return values[values.size() / 2];
}

// Guards the unchecked indexing in the callers. A plane longer than width x height passes; only a
// short one or a rejected size throws.
void CheckPlane(const std::vector<float>& plane, int32_t width, int32_t height) {
    const auto n = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!n || int64_t(plane.size()) < *n) throw ArgumentError("A plane does not hold width x height values.");
}

}  // namespace

// Prefers the undebayered mosaic when the reader delivers one, and otherwise takes the ordinary
// pixels, which must match width x height exactly.
CalibrationMasters::Raw CalibrationMasters::Open(const std::filesystem::path& path) {
    FitsImage image = FitsReader::Read(path, false);
    Raw raw;
    if (image.RawMosaic && image.RawWidth > 0) {
        raw.Data = std::move(*image.RawMosaic);
        image.RawMosaic.reset();
        raw.Width = image.RawWidth;
        // The height follows from the data length, and the resize drops an incomplete last row:
        // 1050 values at width 100 give height 10 and keep 1000.
        raw.Height = int32_t(raw.Data.size() / size_t(raw.Width));
        raw.Data.resize(size_t(raw.Width) * size_t(raw.Height));
        raw.Mosaic = true;
    } else {
        raw.Data = std::move(image.Pixels);
        raw.Width = image.Width;
        raw.Height = image.Height;
        const auto n = core::CheckedProduct({raw.Width, raw.Height}, core::kMaxArrayElements);
        if (!n || int64_t(raw.Data.size()) != *n)
            throw InvalidDataError("The master " + path.filename().string() + " holds no usable picture.");
    }
    image.Pixels.clear();
    image.Planes.reset();
    raw.Image = std::move(image);
    return raw;
}

// Samples every fourth pixel of every fourth row in the middle half of each axis: 4000 x 3000
// gives 500 x 375 samples. NaN are left out, and with no sample at all the result is 0. The even
// step means that, on a mosaic, all samples share one position of the 2 x 2 tile; PositionMedians
// covers the four positions separately.
double CalibrationMasters::CentralMedian(const std::vector<float>& plane, int32_t width, int32_t height) {
    CheckPlane(plane, width, height);
    std::vector<double> samples;
    for (int64_t r = height / 4; r < int64_t(height) * 3 / 4; r += 4)
        for (int64_t c = width / 4; c < int64_t(width) * 3 / 4; c += 4) {
            const float v = plane[size_t(r * width + c)];
            if (!std::isnan(v)) samples.push_back(v);
        }
    return ValueAtHalf(samples);
}

// A missing or blank BITPIX and integer data give 1 without looking at the pixels. A float plane
// with median 0.02 gives 65535, one with median 800 gives 1. A float plane holding only NaN has
// median 0 and so also gives 65535.
double CalibrationMasters::ToAduScale(const HeaderMap& header, const std::vector<float>& plane, int32_t width,
                                      int32_t height) {
    const std::string* bitpix = header.Find("BITPIX");
    if (!bitpix) return 1;
    const std::string_view text = core::Trim(*bitpix);
    if (text.empty() || text[0] != '-') return 1;
    return CentralMedian(plane, width, height) <= 1.5 ? 65535 : 1;
}

// Returns a copy even for factor 1, leaving the source intact: Load may scale the dark flat twice,
// once for the dark and once for the flat.
std::vector<float> CalibrationMasters::Scaled(const std::vector<float>& plane, double factor) {
    std::vector<float> out(plane.size());
    const float f = float(factor);
    for (size_t i = 0; i < plane.size(); ++i) out[i] = plane[i] * f;
    return out;
}

std::vector<double> CalibrationMasters::PositionMedians(const std::vector<float>& plane, int32_t width,
                                                        int32_t height, bool mosaic) {
    if (!mosaic) return {CentralMedian(plane, width, height)};
    CheckPlane(plane, width, height);
    std::vector<std::vector<double>> lists(4);
    // Starting on an even row and column and stepping by 4 keeps the tile phase fixed, so list k
    // always holds position 2 * (row % 2) + column % 2. Load indexes the medians by the same
    // formula; change both together.
    for (int64_t r = 2 * (height / 8); r < int64_t(height) * 3 / 4; r += 4)
        for (int64_t c = 2 * (width / 8); c < int64_t(width) * 3 / 4; c += 4)
            for (int k = 0; k < 4; ++k) {
                const int64_t y = r + k / 2, x = c + k % 2;
                if (y >= height || x >= width) continue;
                const float v = plane[size_t(y * width + x)];
                if (!std::isnan(v)) lists[size_t(k)].push_back(v);
            }
    std::vector<double> medians;
    for (auto& list : lists) medians.push_back(ValueAtHalf(list));
    return medians;
}

std::optional<std::vector<uint8_t>> CalibrationMasters::FindDefects(const std::vector<float>& dark, int32_t width,
                                                                    int32_t height, std::vector<std::string>& notes) {
    // Has to come before the direct reads below, because its size check is what covers them.
    const double m = CentralMedian(dark, width, height);
    std::vector<double> deviations;
    for (int64_t r = height / 4; r < int64_t(height) * 3 / 4; r += 4)
        for (int64_t c = width / 4; c < int64_t(width) * 3 / 4; c += 4)
            deviations.push_back(std::fabs(double(dark[size_t(r * width + c)]) - m));
    // Median absolute deviation from m; 1.4826 turns it into a standard deviation for normally
    // distributed noise.
    const double mad = ValueAtHalf(deviations);
    // A NaN spread (a dark full of NaN) must not flag everything: fall back to the floor.
    const double spread = std::isnan(mad) ? 0.5 : std::max(1.4826 * mad, 0.5);
    // A deviation of 4 ADU gives a spread of 5.93 and a threshold of 71.2 ADU. The floor of 0.5
    // keeps the threshold at 6 ADU or more, so a very even dark does not flag ordinary noise.
    const double threshold = 12 * spread;
    std::vector<uint8_t> map(dark.size(), 0);
    int64_t count = 0;
    // Only values above the median count: dark pixels and NaN stay unflagged.
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        if (double(dark[i]) - m > threshold) {
            map[i] = 1;
            ++count;
        }
    notes.push_back("dark: " + std::to_string(count) + " hot pixels (above " + FormatTrimmed(threshold, 1) +
                    " ADU over the median) replaced from their neighbours");
    // No map at all when nothing was found, which lets Apply skip the refill pass.
    if (count == 0) return std::nullopt;
    return map;
}

CalibrationMasters CalibrationMasters::Load(const std::filesystem::path& darkPath,
                                            const std::filesystem::path& biasPath,
                                            const std::filesystem::path& flatPath,
                                            std::optional<double> lightExposure,
                                            const std::filesystem::path& darkFlatPath) {
    CalibrationMasters masters;
    std::optional<Raw> dark, bias, flat, darkFlat;
    // Points into one of the optionals above, so a slot must not be reassigned once it is the
    // reference. The first master given, in the order dark, bias, flat, dark flat, sets the size
    // and layout the others must match.
    const Raw* first = nullptr;
    auto open = [&](const std::filesystem::path& path, std::optional<Raw>& slot) {
        if (path.empty()) return;
        slot = Open(path);
        if (!first) {
            first = &*slot;
            return;
        }
        if (slot->Width != first->Width || slot->Height != first->Height)
            throw InvalidDataError("The masters differ in size (" + Size(slot->Width, slot->Height) + " against " +
                                   Size(first->Width, first->Height) + ").");
        if (slot->Mosaic != first->Mosaic)
            throw InvalidDataError("The masters mix a color mosaic with a mono frame.");
    };
    open(darkPath, dark);
    open(biasPath, bias);
    open(flatPath, flat);
    open(darkFlatPath, darkFlat);
    // Width and Height stay 0 here, which Apply accepts for a frame of any size and leaves the
    // plane unchanged.
    if (!first) {
        masters.Notes.push_back("no masters");
        return masters;
    }
    const int32_t w = first->Width, h = first->Height;
    masters.Width = w;
    masters.Height = h;
    masters.Mosaic = first->Mosaic;
    masters.HasDark = dark.has_value();
    masters.HasBias = bias.has_value();
    masters.HasDarkFlat = darkFlat.has_value();
    auto& notes = masters.Notes;
    if (masters.Mosaic) notes.push_back("masters are raw color mosaics: applied before the colors are separated");

    if (dark) {
        // The ADU scale must be settled before FindDefects, whose noise floor is an absolute
        // number of ADU.
        const double factor = ToAduScale(*dark);
        std::vector<float> d = Scaled(dark->Data, factor);
        if (factor != 1)
            notes.push_back("dark: float master in 0-1 scaled to ADU (x" + FormatTrimmed(factor, 0) + ")");
        const auto td = ExposureOf(dark->Image);
        // Scaling needs both exposures to be known and positive; differences up to 0.5 s are
        // ignored.
        const bool scaling = td && *td > 0 && lightExposure && *lightExposure > 0 &&
                             std::fabs(*td - *lightExposure) > 0.5;
        if (scaling) {
            const double tl = *lightExposure;
            if (bias) {
                const std::vector<float> b = Scaled(bias->Data, ToAduScale(*bias));
                const double k = tl / *td;
                // Only the part above the bias grows with time, so the bias is held fixed. With a
                // 300 s dark at 130, a bias of 100 and 60 s lights, k is 0.2 and the result is
                // 106.
                for (size_t i = 0; i < d.size(); ++i) d[i] = b[i] + float(k * double(d[i] - b[i]));
                masters.BiasUsed = true;
                notes.push_back("dark: " + FormatTrimmed(*td, 1) + " s scaled to the lights' " + FormatTrimmed(tl, 1) +
                                " s (x" + FormatTrimmed(k, 3) + ") on the bias");
            } else if (darkFlat) {
                const std::vector<float> f = Scaled(darkFlat->Data, ToAduScale(*darkFlat));
                const double tf = ExposureOf(darkFlat->Image).value_or(0);
                // Straight line through the dark flat and the dark: 300 s and 5 s masters with 60
                // s lights give 55 / 295 = 0.186. An unknown dark flat exposure counts as 0 and
                // gives tl / td. Exposures within 0.1 s of each other also use tl / td, which
                // avoids dividing by almost nothing.
                const double ratio = std::fabs(*td - tf) <= 0.1 ? tl / *td : (tl - tf) / (*td - tf);
                for (size_t i = 0; i < d.size(); ++i) d[i] = f[i] + float(double(d[i] - f[i]) * ratio);
                masters.DarkFlatUsed = true;
                notes.push_back("dark: " + FormatTrimmed(*td, 1) + " s scaled to the lights' " + FormatTrimmed(tl, 1) +
                                " s (x" + FormatTrimmed(ratio, 3) + ") on the dark flat");
            } else {
                notes.push_back("dark: " + FormatTrimmed(*td, 1) + " s against lights of " + FormatTrimmed(tl, 1) +
                                " s and no bias to scale it with - used as it is");
            }
        }
        // Searches the dark as scaled to the lights, so the threshold applies to what will really
        // be subtracted. It must precede the move of d.
        masters.Defects = FindDefects(d, w, h, notes);
        masters.Dark = std::move(d);
        if (bias && !masters.BiasUsed) notes.push_back("bias: not subtracted (the dark already contains it)");
    } else if (bias) {
        // With no dark, the bias takes its place in Dark; Defects stays empty, since hot pixels
        // are sought only in a real dark.
        masters.Dark = Scaled(bias->Data, ToAduScale(*bias));
        masters.BiasUsed = true;
        notes.push_back("bias: subtracted (no dark given)");
    } else if (darkFlat) {
        masters.Dark = Scaled(darkFlat->Data, ToAduScale(*darkFlat));
        masters.DarkFlatUsed = true;
        notes.push_back("dark flat: subtracted from lights (no dark or bias given)");
    }

    if (flat) {
        std::vector<float> f;
        if (darkFlat) {
            // Both need the ADU scale before they can be subtracted. Without a dark flat no
            // scaling is needed, as the division by the median cancels any constant factor.
            const std::vector<float> a = Scaled(flat->Data, ToAduScale(*flat));
            const std::vector<float> b = Scaled(darkFlat->Data, ToAduScale(*darkFlat));
            f.resize(a.size());
            for (size_t i = 0; i < a.size(); ++i) f[i] = a[i] - b[i];
            masters.DarkFlatUsed = true;
            notes.push_back("dark flat: subtracted from the flat before normalising");
        } else {
            f = std::move(flat->Data);
        }
        const std::vector<double> medians = PositionMedians(f, w, h, masters.Mosaic);
        for (double m : medians)
            if (!(m > 0))
                throw InvalidDataError(darkFlat ? "The master flat has no signal left after subtracting the dark flat."
                                                : "The master flat has no signal.");
        int64_t raised = 0;
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c) {
                float& v = f[size_t(r * w + c)];
                if (std::isnan(v)) continue;
                // A median per tile position removes the flat lamp's color from the result, so
                // dividing by the flat does not shift the balance between the colors.
                const double m = masters.Mosaic ? medians[size_t(2 * (r % 2) + (c % 2))] : medians[0];
                float q = float(double(v) / m);
                // Limits the brightening by the flat to four times: with a median of 20000, a
                // pixel of 3000 gives 0.15 and is raised to 0.25. It also rules out division by
                // zero or a negative value. NaN skip this and stay NaN.
                if (q < 0.25f) {
                    q = 0.25f;
                    ++raised;
                }
                v = q;
            }
        if (masters.Mosaic) {
            std::string list;
            for (size_t i = 0; i < medians.size(); ++i) list += (i ? ", " : "") + FormatTrimmed(medians[i], 4);
            notes.push_back("flat: normalised per color position by its median (" + list + ")");
        } else {
            notes.push_back("flat: normalised by its median (" + FormatTrimmed(medians[0], 4) + ")");
        }
        if (raised > 0)
            notes.push_back("flat: " + std::to_string(raised) + " pixels under " + FormatTrimmed(0.25, 2) +
                            " left at " + FormatTrimmed(0.25, 2));
        masters.Flat = std::move(f);
    }
    if (darkFlat && !masters.DarkFlatUsed)
        notes.push_back("dark flat: not subtracted (no flat given, and the dark or bias already covers the lights)");
    return masters;
}

void CalibrationMasters::Apply(std::vector<float>& plane, int32_t width, int32_t height, double lightScale) const {
    if ((width != Width && Width != 0) || (height != Height && Height != 0))
        throw InvalidDataError("The frame is " + Size(width, height) + " but the masters are " + Size(Width, Height) +
                               ".");
    if (!Dark && !Flat) return;
    CheckPlane(plane, width, height);
    // A light at 0.02 with scale 65535 becomes 1310.7 ADU; minus a dark of 310.7 and divided by a
    // flat of 0.5 it is 2000, stored back as about 0.0305. A zero, negative or non-finite scale is
    // ignored.
    const bool rescale = lightScale != 1 && lightScale > 0 && std::isfinite(lightScale);
    const float up = float(lightScale), down = float(1 / lightScale);
    tbb::parallel_for(int32_t(0), height, [&](int32_t r) {
        float* row = plane.data() + size_t(r) * size_t(width);
        const float* d = Dark ? Dark->data() + size_t(r) * size_t(width) : nullptr;
        const float* f = Flat ? Flat->data() + size_t(r) * size_t(width) : nullptr;
        for (int32_t c = 0; c < width; ++c) {
            float v = rescale ? row[c] * up : row[c];
            if (d) v = v - d[c];
            if (f) v = v / f[c];
            row[c] = rescale ? v * down : v;
        }
    });
    // Runs last, so that the neighbours used for the refill already have dark and flat applied.
    if (Defects) FillDefects(plane, width, height);
}

// Writes flagged pixels only and reads unflagged ones only, so parallel rows cannot disturb each
// other and the result does not depend on their order. Breaking that split would need a copy of
// the plane.
void CalibrationMasters::FillDefects(std::vector<float>& plane, int32_t width, int32_t height) const {
    if (!Defects || int64_t(Defects->size()) < int64_t(width) * height) return;
    CheckPlane(plane, width, height);
    // Two pixels away on a mosaic is the nearest neighbour of the same color position.
    const int s = Mosaic ? 2 : 1;
    const auto& map = *Defects;
    tbb::parallel_for(int32_t(0), height, [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!map[i]) continue;
            float values[8];
            int n = 0;
            for (int dy = -s; dy <= s; dy += s)
                for (int dx = -s; dx <= s; dx += s) {
                    if (dx == 0 && dy == 0) continue;
                    const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
                    // Fewer neighbours remain at the border; a corner pixel has at most three.
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const size_t j = size_t(ny) * size_t(width) + size_t(nx);
                    if (map[j]) continue;
                    values[n++] = plane[j];
                }
            // With every neighbour flagged or outside the picture, the pixel keeps its calibrated
            // value.
            if (n == 0) continue;
            for (int a = 1; a < n; ++a)  // at most eight values: insertion sort, NaN first
                for (int b = a; b > 0 && core::NanFirstLess{}(values[b], values[b - 1]); --b)
                    std::swap(values[b], values[b - 1]);
            // Averages the two middle values for an even count, unlike ValueAtHalf: 100, 102, 104,
            // 500 gives 103, so one bright neighbour barely matters.
            plane[i] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5f;
        }
    });
}

}  // namespace halvora::engine::stacking
