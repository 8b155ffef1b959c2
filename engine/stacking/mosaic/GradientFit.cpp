/*
 * Removes a slow brightness gradient from the sky of a picture with one or three planes, and
 * judges whether doing so is advisable. Remove samples tiles of the sky, fits a polynomial surface
 * (with an optional grid of local corrections) in repeated passes, renders it at full size, then
 * subtracts or divides it so that the sky settles on a level measured at dark pixels. Assess
 * starts from the same tile samples but fits just a tilted plane and hands its statistics to
 * Judge. Zero and non-finite pixels count as missing data, and a stop request ends the work with
 * CancelledError. The options also translate into GraXpert arguments and a readable description.
 */
#include "engine/stacking/mosaic/GradientFit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/InvalidOperationError.h"
#include "core/NumberFormat.h"
#include "frames/FreshArray.h"

namespace halvora::engine::stacking {

namespace {

// Cancellation leaves by exception, so a caller never receives a half-finished result. Thrown
// inside a tbb::parallel_for body, it is rethrown to the code that started the loop.
void ThrowIfFitStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// Later code indexes planes by pixel without bounds checks and relies on this test. The product is
// formed in size_t, so large pictures do not overflow 32 bits.
void CheckFitPlanes(const PlaneSet& planes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) throw ArgumentError("The picture size must be positive.");
    if (planes.size() != 1 && planes.size() != 3) throw ArgumentError("A picture needs one or three planes.");
    for (const auto& p : planes)
        if (p.size() != size_t(width) * size_t(height))
            throw ArgumentError("A plane does not hold width × height values.");
}

// Negative values are samples, since a background-subtracted sky may lie below zero; only exact
// zero, NaN and infinities are treated as missing.
bool IsFitSample(float v) { return std::isfinite(v) && v != 0.0f; }

// Three colour planes that are not one plane given three times.
bool DistinctColour(const PlaneSet& planes) {
    return planes.size() == 3 &&
           !(GradientFit::SameData(planes[0], planes[1]) && GradientFit::SameData(planes[1], planes[2]));
}

// Plain == makes NaN differ from itself, so options or advice holding a NaN would not even equal
// their own copy.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The pixels of the darkest sky: skip the very darkest (dead pixels), take the next quarter.
std::pair<size_t, size_t> DarkRange(size_t count) {
    // For 1000 samples this skips 25 and takes 250. Small counts are bounded: 10 samples skip 1
    // and take the other 9, while a single sample skips 1 and takes none, which FitMiddleOf then
    // turns into 0.
    const size_t skip = std::min(count, std::max<size_t>(1, count / 40));
    const size_t take = std::min(std::max<size_t>(16, count / 4), count - skip);
    return {skip, take};
}

// Takes its own copy because nth_element reorders it. An even count gives the upper of the two
// middle values, so {1, 2, 3, 4} yields 3; an empty list yields 0.
double FitMiddleOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Leaves in [skip, skip + take) the keys a stable sort by value would put there (ties keep their
// order of position), without sorting the rest.
template <typename Key>
void SelectDarkRange(std::vector<Key>& keys, size_t skip, size_t take) {
    // Comparing the position after the value leaves no two keys equal, so the chosen set does not
    // depend on how nth_element happens to shuffle ties.
    auto before = [](const Key& a, const Key& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); };
    // The first selection moves the `skip` smallest keys to the front; the second then works
    // behind them and cannot bring them back. Order inside the range stays unspecified, which
    // suits callers that take a median of it.
    if (skip > 0) std::nth_element(keys.begin(), keys.begin() + ptrdiff_t(skip), keys.end(), before);
    if (skip + take < keys.size())
        std::nth_element(keys.begin() + ptrdiff_t(skip), keys.begin() + ptrdiff_t(skip + take), keys.end(), before);
}

}  // namespace

// ---- Options -------------------------------------------------------------------------------

std::string GradientOptions::F(double value) { return core::FormatTrimmed(value, 3); }

// Each method gets just the parameters that belong to it. Anything other than Ai is written as a
// sample-free fit.
std::vector<std::string> GradientOptions::Arguments() const {
    std::vector<std::string> args{"-interpolation", Method == GradientMethod::Ai ? "AI" : "sample_free",
                                  "-correction", Divide ? "Division" : "Subtraction"};
    if (Method == GradientMethod::Ai) {
        args.insert(args.end(), {"-smoothing", F(std::clamp(Smoothing, 0.0, 1.0))});
    } else {
        // The degree limit here is 6, against 4 for the built-in fit. The comparison sends a
        // negative or NaN smoothness to 0.
        args.insert(args.end(), {"-sample_free_degree", std::to_string(std::clamp(Degree, 1, 6)),
                                 "-sample_free_smoothness", F(Smoothness > 0 ? Smoothness : 0.0)});
    }
    return args;
}

std::string GradientOptions::Describe() const {
    std::string text;
    switch (Method) {
        case GradientMethod::Ai:
            text = "GraXpert AI, smoothing " + core::NumberFormat::Format(Smoothing, "0.00");
            break;
        case GradientMethod::SampleFree:
            text = "GraXpert fit, degree " + std::to_string(std::clamp(Degree, 1, 6)) + ", smoothness " +
                   core::NumberFormat::Format(Smoothness, "0.0");
            break;
        default:
            // Uses the same 1 to 4 limit as FitSurface, so the text does not promise a higher
            // degree than the fit can use. The fit may still settle for a lower one when sky cells
            // are scarce.
            text = "Orvella fit, degree " + std::to_string(std::clamp(Degree, 1, 4));
            if (Local) text += ", RBF spline";
            break;
    }
    return text + (Divide ? ", divided" : ", subtracted");
}

// Compares the stored values, not their clamped effect: degrees 6 and 7 are unequal although
// Arguments writes the same text for both.
bool GradientOptions::operator==(const GradientOptions& o) const {
    return Method == o.Method && Divide == o.Divide && SameDouble(Smoothing, o.Smoothing) && Degree == o.Degree &&
           SameDouble(Smoothness, o.Smoothness) && Local == o.Local && AutoSkipNebula == o.AutoSkipNebula;
}

bool GradientAdvice::operator==(const GradientAdvice& o) const {
    return ShouldSkip == o.ShouldSkip && SameDouble(CleanSkyFraction, o.CleanSkyFraction) &&
           SameDouble(StructureContrastSigma, o.StructureContrastSigma) && EmptyQuadrants == o.EmptyQuadrants &&
           Reason == o.Reason;
}

// ---- Surface -------------------------------------------------------------------------------

GradientFit::Surface::Interval GradientFit::Surface::Bracket(const std::vector<double>& centres, double position) {
    // Centres must ascend. The result is the weight of the upper centre, then the two indices:
    // with centres 10, 30, 50, position 35 gives {0.25, 1, 2}. Outside the centres the weight is
    // pinned to 0 or 1, so the edge value is held and not extrapolated.
    const size_t n = centres.size();
    if (n <= 1) return {0, 0, 0};
    if (position <= centres[0]) return {0, 0, 1};
    if (position >= centres[n - 1]) return {1, int(n - 2), int(n - 1)};
    // The loop needs no index limit, because the position is known to lie before the last centre.
    size_t i = 0;
    while (centres[i + 1] < position) ++i;
    return {(position - centres[i]) / (centres[i + 1] - centres[i]), int(i), int(i + 1)};
}

namespace {

// Where each pixel column falls between the local grid's column centres: the left centre's
// index and the weight of the right one. The same for every row, so made once per render.
struct LocalColumns {
    // Both vectors stay empty when the grid has fewer than two columns; AddLocalRow handles a
    // single column without reading them.
    std::vector<int> Left;
    std::vector<double> Weight;
};

LocalColumns ColumnsBetween(const std::vector<double>& centres, int cols, int32_t width) {
    LocalColumns t;
    if (cols < 2) return t;
    t.Left.resize(size_t(width));
    t.Weight.resize(size_t(width));
    // The index carries over from one x to the next, as both x and the centres ascend, so the
    // whole row costs one walk over the centres. With centres 10, 30, 50, x = 35 gives left 1 and
    // weight 0.25; x = 4 would give -0.3 and is clamped to 0.
    int i = 0;
    for (int x = 0; x < width; ++x) {
        while (i < cols - 2 && centres[i + 1] < x) ++i;
        t.Left[x] = i;
        t.Weight[x] = std::clamp((x - centres[i]) / (centres[i + 1] - centres[i]), 0.0, 1.0);
    }
    return t;
}

// Bilinear interpolation in two steps: the two grid rows around y are first blended into one value
// per grid column, then those values are interpolated along x and added to what the row already
// holds.
void AddLocalRow(const GradientFit::Surface& surface, float* row, int32_t width, int32_t y,
                 const LocalColumns& columns) {
    const auto& local = surface.Local;
    const int cols = surface.Cols;
    if (local.empty()) return;
    const auto b = GradientFit::Surface::Bracket(surface.RowCentres, y);
    // Grids of up to 64 columns use the stack, which spares a heap allocation for each picture
    // row; wider ones fall back to the vector.
    double onStack[64];
    std::vector<double> onHeap;
    double* blended = cols <= 64 ? onStack : (onHeap.resize(size_t(cols)), onHeap.data());
    for (int c = 0; c < cols; ++c)
        blended[c] = local[size_t(b.Lower) * cols + c] * (1 - b.Fraction) + local[size_t(b.Upper) * cols + c] * b.Fraction;
    // A single column has no right-hand neighbour, so its value applies to the full row.
    if (cols == 1) {
        for (int x = 0; x < width; ++x) row[x] = float(row[x] + blended[0]);
        return;
    }
    const int* left = columns.Left.data();
    const double* weight = columns.Weight.data();
    for (int x = 0; x < width; ++x) {
        const int i = left[x];
        const double f = weight[x];
        row[x] = float(double(row[x]) + blended[i] * (1 - f) + blended[i + 1] * f);
    }
}

}  // namespace

// Builds the column table on each call. Render makes it once and shares it between rows instead.
void GradientFit::Surface::AddLocal(float* row, int32_t width, int32_t y) const {
    if (Local.empty()) return;
    AddLocalRow(*this, row, width, y, ColumnsBetween(ColumnCentres, Cols, width));
}

// Rows are independent and each task writes just its own, so they can run in parallel. The
// polynomial is written first and the local correction added on top; swapping the two would
// overwrite the correction.
std::vector<float> GradientFit::Surface::Render(int32_t width, int32_t height) const {
    std::vector<float> out = FreshArray<float>(size_t(width) * height);
    const auto terms = Terms(Degree);
    std::vector<double> us(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) us[x] = Normal(width, x);
    const LocalColumns columns = Local.empty() ? LocalColumns{} : ColumnsBetween(ColumnCentres, Cols, width);
    tbb::parallel_for(0, height, [&](int y) {
        // With y fixed, terms sharing a power of x merge into one coefficient. The array has room
        // for powers 0 to 4, which is why Degree must not exceed 4.
        const double v = Normal(height, y);
        // The polynomial in x along this row: coefficient of x^j.
        double px[5] = {0, 0, 0, 0, 0};
        for (size_t k = 0; k < terms.size(); ++k) px[terms[k].second] += Coefficients[k] * std::pow(v, terms[k].first);
        float* row = out.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const double u = us[x];
            // Horner's scheme from the highest power down: for degree 2 it computes (px[2] * u +
            // px[1]) * u + px[0], with no pow call per pixel.
            double s = px[Degree];
            for (int j = Degree - 1; j >= 0; --j) s = s * u + px[j];
            row[x] = float(s);
        }
        AddLocalRow(*this, row, width, y, columns);
    });
    return out;
}

// ---- Fit -----------------------------------------------------------------------------------

GradientFit::Surface GradientFit::FitSurface(const std::vector<float>& plane, int32_t width, int32_t height,
                                             int32_t degree, bool local, std::stop_token stop,
                                             const std::optional<Mask>& joint, bool nebulaGuard) {
    // GridShape gives rows first, whereas TileSamples expects columns first, so the order of the
    // two arguments matters.
    const auto [rows, cols] = GridShape(width, height);
    return FitSurface(TileSamples(plane, width, height, cols, rows, stop), width, height, degree, local, stop, joint,
                      nebulaGuard);
}

// Works by repeated refinement. Each pass fits the samples left by the previous ones, adds that
// fit to running sums, and removes its shape but not its mean from the working samples. The
// caller's samples stay untouched, and their validity mask is used throughout.
GradientFit::Surface GradientFit::FitSurface(const Samples& s, int32_t width, int32_t height, int32_t degree,
                                             bool local, std::stop_token stop, const std::optional<Mask>& joint,
                                             bool nebulaGuard) {
    const int d = std::clamp(degree, 1, 4);
    const int rows = s.Rows, cols = s.Cols;
    // A tilted plane has three coefficients, so fewer than three valid cells cannot determine it.
    const int valid = Count(s.Valid);
    if (valid < 3) throw InvalidOperationError("Too little of the picture is sky to find its gradient.");
    // The typical sky level turns later changes into relative ones. The lower bound avoids
    // dividing by zero when the sky sits near zero.
    const double scale = std::max(std::fabs(FitMiddleOf(Cells(s.Sample, s.Valid))), 1e-6);
    const size_t cells = size_t(rows) * cols;
    // A sky mask must keep 5% of the cells and at least 6, otherwise the fit uses all valid cells:
    // 400 cells need 20, while 100 cells need 6.
    const double enough = std::max(0.05 * double(cells), 6.0);
    // A joint mask made for another grid size is ignored, since its entries could not be matched
    // to these cells.
    const bool useJoint = joint && joint->size() == cells;

    Samples work = s;
    int modelDegree = d;
    std::vector<double> coefSum, localSum(local ? cells : 0, 0.0);
    Surface result;
    result.Rows = rows;
    result.Cols = cols;
    result.ColumnCentres = s.ColumnCentres;
    result.RowCentres = s.RowCentres;
    double previousChange = 0;
    for (int pass = 0; pass < 8; ++pass) {
        ThrowIfFitStopped(stop);
        // The envelope is found again from the flattened samples in each pass, so a cell that the
        // gradient had made look too bright can rejoin the sky.
        const Mask candidate = valid >= 8 ? EnvelopeMask(work.Sample, s.Valid, rows, cols) : s.Valid;
        Mask fit;
        if (useJoint) {
            Mask both(cells);
            for (size_t i = 0; i < cells; ++i) both[i] = s.Valid[i] && (*joint)[i] && candidate[i];
            fit = Count(both) >= enough ? both : s.Valid;
        } else {
            fit = Count(candidate) >= enough ? candidate : s.Valid;
        }
        const int fitCells = Count(fit);
        // The degree drops until there are three fit cells per term, or it reaches 1. With the
        // nebula guard, no usable joint mask and under 35% of cells as sky (under 140 of 400), the
        // first pass goes straight to 1, so a flexible surface cannot bend into the nebula.
        int pd = d;
        if (pass == 0 && nebulaGuard && !useJoint && fitCells < 0.35 * double(cells)) {
            pd = 1;
        } else {
            while (pd > 1 && 3 * int(Terms(pd).size()) > fitCells) --pd;
        }
        if (pass == 0) {
            // The first pass fixes the degree of the whole model and the size of the sums. Later
            // passes may go lower but not higher, because their extra terms would have no slot.
            modelDegree = pd;
            coefSum.assign(Terms(modelDegree).size(), 0.0);
        } else {
            pd = std::min(pd, modelDegree);
        }

        const Polynomial poly = FitPolynomial(work, fit, width, height, pd);
        const auto correction =
            local ? LocalCorrection(work, poly.Inliers, poly.Coefficients, pd, width, height) : std::vector<double>{};
        std::vector<double> model(cells);
        double sum = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const size_t i = size_t(r) * cols + c;
                // Evaluated in the same normalised coordinates that Render uses for pixels, so the
                // surface seen here agrees with the one drawn later.
                model[i] = Evaluate(poly.Coefficients, pd, Normal(width, s.ColumnCentres[c]),
                                    Normal(height, s.RowCentres[r])) +
                           (local ? correction[i] : 0.0);
                if (s.Valid[i]) sum += model[i];
            }
        const double mean = valid ? sum / valid : 0.0;
        double squares = 0;
        for (size_t i = 0; i < cells; ++i)
            if (s.Valid[i]) squares += (model[i] - mean) * (model[i] - mean);
        // How far this pass's model departs from flat, as an RMS relative to the sky level: an RMS
        // of 0.002 on a sky of 0.1 gives 0.02.
        const double change = std::sqrt(squares / valid) / scale;
        // From the third pass on, a change over 5% larger than the last means the refinement is
        // diverging. Leaving before the sums are updated discards this pass and keeps the previous
        // result.
        if (pass >= 2 && change > 1.05 * previousChange) break;

        const auto modelTerms = Terms(modelDegree), passTerms = Terms(pd);
        for (size_t k = 0; k < passTerms.size(); ++k) {
            // Terms are matched by their pair of exponents, as a lower-degree pass has a shorter
            // list whose positions need not line up with the model's.
            const size_t at = size_t(std::find(modelTerms.begin(), modelTerms.end(), passTerms[k]) - modelTerms.begin());
            coefSum[at] += poly.Coefficients[k];
        }
        // The working samples keep their mean, so each pass fits the sky level anew. Only the
        // first may contribute it: with a sky of 0.10, a second pass would otherwise raise the
        // constant term to 0.20.
        if (pass >= 1) coefSum[0] -= mean;
        // Without the local part localSum is empty, so the loop does not run and the empty
        // correction is not read.
        for (size_t i = 0; i < localSum.size(); ++i) localSum[i] += correction[i];
        for (size_t i = 0; i < cells; ++i)
            if (s.Valid[i]) work.Sample[i] -= model[i] - mean;
        // Stored after each accepted pass, so either way out of the loop leaves the last good
        // model in place.
        result.Degree = modelDegree;
        result.Coefficients = coefSum;
        result.Local = localSum;
        previousChange = change;
        if (pass >= 1 && change < 2e-5) break;
    }
    return result;
}

// ---- Levels and application ----------------------------------------------------------------

double GradientFit::DarkSurfaceLevel(const std::vector<float>& plane, const std::vector<float>& model) {
    // Walks the plane with a stride to bound the work: 24 million pixels give a step of 240. The
    // level is the median of the model, not of the picture, at the dark pixels, so noise in the
    // pixels affects just which places are chosen.
    const size_t n = plane.size(), step = std::max<size_t>(1, n / 100000);
    std::vector<std::pair<float, size_t>> keys;
    for (size_t i = 0; i < n; i += step)
        if (IsFitSample(plane[i])) keys.emplace_back(plane[i], i);
    if (keys.empty()) return 0;
    const auto [skip, take] = DarkRange(keys.size());
    SelectDarkRange(keys, skip, take);
    std::vector<double> models;
    for (size_t k = skip; k < skip + take; ++k) models.push_back(model[keys[k].second]);
    return FitMiddleOf(std::move(models));
}

// Reads the three models at the same pixels, so the levels are comparable between channels. The
// key is the brightest channel, so a pixel counts as dark only if it is dark in all three.
std::vector<double> GradientFit::JointDarkSurfaceLevels(const PlaneSet& planes, const PlaneSet& models) {
    const size_t n = planes[0].size(), step = std::max<size_t>(1, n / 100000);
    std::vector<std::pair<float, size_t>> keys;
    for (size_t i = 0; i < n; i += step)
        if (IsFitSample(planes[0][i]) && IsFitSample(planes[1][i]) && IsFitSample(planes[2][i]))
            keys.emplace_back(std::max({planes[0][i], planes[1][i], planes[2][i]}), i);
    std::vector<double> levels(3);
    // No sampled pixel has data in all three channels, so each channel is measured on its own.
    if (keys.empty()) {
        for (int c = 0; c < 3; ++c) levels[c] = DarkSurfaceLevel(planes[c], models[c]);
        return levels;
    }
    const auto [skip, take] = DarkRange(keys.size());
    SelectDarkRange(keys, skip, take);
    for (int c = 0; c < 3; ++c) {
        std::vector<double> values;
        for (size_t k = skip; k < skip + take; ++k) values.push_back(models[c][keys[k].second]);
        levels[c] = FitMiddleOf(std::move(values));
    }
    return levels;
}

std::vector<float> GradientFit::Apply(const std::vector<float>& plane, const std::vector<float>& model, bool divide,
                                      bool keepTarget, double target, double level) {
    const size_t n = plane.size(), step = std::max<size_t>(1, n / 200000);
    std::vector<float> samples;
    for (size_t i = 0; i < n; i += step)
        if (IsFitSample(plane[i])) samples.push_back(plane[i]);
    // Without a single sampled value there is no sky to measure, and the plane comes back
    // unchanged.
    if (samples.empty()) return plane;
    // Written as a negated test so that NaN, like zero or a negative level, leads to a fresh
    // measurement.
    if (!(level > 0)) level = DarkSurfaceLevel(plane, model);
    // The value the sky ends up at: the shared target if the channels are to match, otherwise this
    // plane's own level, which keeps its brightness.
    const double result = keepTarget ? target : level;
    if (divide && !(level > 0))
        throw InvalidOperationError(
            "The sky is at or below zero, so the gradient cannot be divided out: subtract it instead.");
    double floor = 0;
    if (!divide && samples.size() >= 64) {
        // Three order statistics: each selection works inside the part below the one after it.
        const size_t m = samples.size();
        // The 1%, 5% and 25% points; 1000 samples use indices 10, 50 and 250. The largest index
        // must be selected first, since each later selection searches just the part in front of
        // it.
        const size_t i1 = size_t(0.01 * double(m)), i5 = size_t(0.05 * double(m)), i25 = size_t(0.25 * double(m));
        std::nth_element(samples.begin(), samples.begin() + ptrdiff_t(i25), samples.end());
        if (i5 < i25) std::nth_element(samples.begin(), samples.begin() + ptrdiff_t(i5), samples.begin() + ptrdiff_t(i25));
        if (i1 < i5) std::nth_element(samples.begin(), samples.begin() + ptrdiff_t(i1), samples.begin() + ptrdiff_t(i5));
        const double p1 = samples[i1], p5 = samples[i5], p25 = samples[i25];
        const double noise = std::max((p25 - p5) / 1.35, 1e-6);
        // The lower of the 1% point and four noise widths under the sky, but not below result *
        // 1e-5. With result 0.1, p1 0.09 and noise 0.01 the floor is 0.06. Division and small
        // sample sets leave it at 0.
        floor = std::max(result * 1e-5, std::min(p1, result - 4 * noise));
    }
    // Keeps the divisor at a thousandth of the level or more, so a model that falls to zero or
    // below cannot blow up a pixel or flip its sign.
    const double smallest = level * 0.001;
    // Sets the depth of the roll-off: with result 0.1 and floor 0.06 it is 0.02, so a value of
    // 0.04 becomes about 0.045 and nothing ends below 0.04.
    const double soft = std::max(1e-6, (result - floor) / 2);
    std::vector<float> out = FreshArray<float>(n);
    constexpr size_t kBlock = 65536;
    tbb::parallel_for(size_t(0), (n + kBlock - 1) / kBlock, [&](size_t block) {
        const size_t end = std::min(n, (block + 1) * kBlock);
        for (size_t i = block * kBlock; i < end; ++i) {
            const float v = plane[i];
            if (!IsFitSample(v)) {
                // Missing data passes through as it was, so zeros and NaN keep their meaning for
                // later steps.
                out[i] = v;
                continue;
            }
            if (divide) {
                out[i] = float(v * result / std::max(double(model[i]), smallest));
            } else {
                // Only the model's excess over the target is removed: a pixel of 0.13 under a
                // model of 0.12 with result 0.10 becomes 0.11.
                double r = v - (double(model[i]) - result);
                // Values under the floor roll off softly instead of being cut: they stay within
                // soft of it and keep their order.
                if (r < floor) r = floor - soft * std::tanh((floor - r) / soft);
                out[i] = float(r);
            }
        }
    });
    return out;
}

// The address test comes first because NaN differs from itself: a plane with NaN matches itself
// but not a separate copy.
bool GradientFit::SameData(const std::vector<float>& a, const std::vector<float>& b) {
    return &a == &b || (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
}

// ---- Removal -------------------------------------------------------------------------------

GradientResult GradientFit::Remove(const PlaneSet& planes, int32_t width, int32_t height, int32_t degree, bool local,
                                   bool divide, std::stop_token stop, bool nebulaGuard) {
    CheckFitPlanes(planes, width, height);
    ThrowIfFitStopped(stop);
    int d = std::clamp(degree, 1, 4);
    const bool distinct = DistinctColour(planes);
    // Named, not bound: clang does not let a lambda capture a structured binding.
    const std::pair<int, int> grid = GridShape(width, height);
    const int rows = grid.first, cols = grid.second;
    // Colour planes are sampled once, for the joint mask and their own fits alike.
    std::vector<Samples> samples;
    std::optional<Mask> joint;
    if (distinct) {
        samples.resize(planes.size());
        tbb::parallel_for(size_t(0), planes.size(), [&](size_t c) {
            samples[c] = TileSamples(planes[c], width, height, cols, rows, stop);
        });
        joint = JointSkyMask(samples);
    }
    // A joint mask covering under 45% of the grid (under 180 of 400 cells) limits the channels to
    // a tilted plane. It is decided here because FitSurface skips its own guard when it uses a
    // joint mask.
    if (nebulaGuard && joint && Count(*joint) < 0.45 * rows * cols) d = 1;
    // Planes holding the same data as an earlier one reuse its model and result.
    std::vector<size_t> first(planes.size());
    // Maps each plane to the earliest one with equal data: planes A, B, A give 0, 1, 0. An entry
    // never points forward, which the copying below depends on.
    for (size_t c = 0; c < planes.size(); ++c) {
        first[c] = c;
        for (size_t k = 0; k < c; ++k)
            if (SameData(planes[k], planes[c])) {
                first[c] = k;
                break;
            }
    }
    // The planes' fits are independent of each other and mostly serial, so they run side by side.
    std::vector<std::vector<float>> models(planes.size());
    tbb::parallel_for(size_t(0), planes.size(), [&](size_t c) {
        if (first[c] != c) return;
        ThrowIfFitStopped(stop);
        // No samples were prepared unless the planes are distinct colours; in that case FitSurface
        // takes them from the plane itself.
        const Surface surface = samples.empty()
                                    ? FitSurface(planes[c], width, height, d, local, stop, joint, nebulaGuard)
                                    : FitSurface(samples[c], width, height, d, local, stop, joint, nebulaGuard);
        models[c] = surface.Render(width, height);
    });
    // Filled in plane order, so the model a duplicate copies from is already in the list when its
    // turn comes.
    GradientResult result;
    for (size_t c = 0; c < planes.size(); ++c)
        result.Model.push_back(first[c] != c ? result.Model[first[c]] : std::move(models[c]));
    std::vector<double> levels(planes.size());
    bool keepTarget = false;
    double target = 0;
    if (distinct) {
        levels = JointDarkSurfaceLevels(planes, result.Model);
        auto sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        // The middle of the three levels becomes the common sky: 0.08, 0.10 and 0.13 all move to
        // 0.10, which leaves the background neutral. If it is not positive, each channel keeps its
        // own level.
        if (sorted[1] > 0) {
            keepTarget = true;
            target = sorted[1];
        }
    } else {
        for (size_t c = 0; c < planes.size(); ++c) levels[c] = DarkSurfaceLevel(planes[c], result.Model[c]);
    }
    std::vector<std::vector<float>> flattened(planes.size());
    tbb::parallel_for(size_t(0), planes.size(), [&](size_t c) {
        if (first[c] == c) flattened[c] = Apply(planes[c], result.Model[c], divide, keepTarget, target, levels[c]);
    });
    for (size_t c = 0; c < planes.size(); ++c)
        result.Planes.push_back(first[c] != c ? result.Planes[first[c]] : std::move(flattened[c]));
    return result;
}

// ---- Assessment ----------------------------------------------------------------------------

GradientAdvice GradientFit::Assess(const PlaneSet& planes, int32_t width, int32_t height, std::stop_token stop) {
    CheckFitPlanes(planes, width, height);
    ThrowIfFitStopped(stop);
    const auto [rows, cols] = GridShape(width, height);
    const Samples s = TileSamples(planes[0], width, height, cols, rows, stop);
    GradientAdvice advice;
    // Too few cells for quadrant and percentile statistics, so the default advice is returned.
    // This also guarantees that the sorted list and the valid count below are not empty.
    if (Count(s.Valid) < 16) return advice;

    std::optional<Mask> mask;
    if (DistinctColour(planes))
        mask = JointSkyMask(std::vector<Samples>{s, TileSamples(planes[1], width, height, cols, rows, stop),
                                                 TileSamples(planes[2], width, height, cols, rows, stop)});
    // Used when the planes are not distinct colours or no joint mask came back: the sky is then
    // judged from the first plane alone.
    if (!mask) mask = EnvelopeMask(s.Sample, s.Valid, rows, cols);
    // Degree 1 on purpose: a tilt is taken out as gradient, while clouds and dust that a plane
    // cannot follow stay in the residuals to be measured.
    const Polynomial plane = FitPolynomial(s, *mask, width, height, 1);
    const size_t cells = size_t(rows) * cols;
    std::vector<double> residual(cells, 0.0), sorted;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const size_t i = size_t(r) * cols + c;
            if (!s.Valid[i]) continue;
            residual[i] = s.Sample[i] - Evaluate(plane.Coefficients, 1, Normal(width, s.ColumnCentres[c]),
                                                 Normal(height, s.RowCentres[r]));
            sorted.push_back(residual[i]);
        }
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double p5 = sorted[size_t(0.05 * double(n))], p15 = sorted[size_t(0.15 * double(n))],
                 p85 = sorted[size_t(0.85 * double(n))], median = sorted[n / 2];

    // Sky noise from the darkest quarter of a strided walk over the luminance.
    const size_t pixels = planes[0].size(), step = std::max<size_t>(1, pixels / 60000);
    std::vector<float> lum;
    for (size_t i = 0; i < pixels; i += step) {
        const float v = planes.size() == 3
                            ? 0.2126f * planes[0][i] + 0.7152f * planes[1][i] + 0.0722f * planes[2][i]
                            : planes[0][i];
        if (IsFitSample(v)) lum.push_back(v);
    }
    // Stands when fewer than 64 luminance samples exist. Otherwise the noise is the median
    // absolute deviation within the darkest quarter, where stars and nebula matter least; 1.4826
    // scales it to a standard deviation for normal noise.
    double sigma = 1;
    if (lum.size() >= 64) {
        std::sort(lum.begin(), lum.end());
        const size_t u = std::max<size_t>(32, lum.size() / 4);
        const float v = lum[u / 2];
        std::vector<float> dev(u);
        for (size_t i = 0; i < u; ++i) dev[i] = std::fabs(lum[i] - v);
        std::sort(dev.begin(), dev.end());
        sigma = std::max(1e-6, 1.4826 * double(dev[u / 2]));
    }

    // Plain sky is a window around the 15% residual, at least a quarter of the spread wide on each
    // side. With sigma 0.01, p5 -0.02 and p85 0.06, the band is 0.02 and the window runs from p15
    // - 0.025 to p15 + 0.022.
    const double band = (p85 - p5) / 4;
    const double low = p15 - std::max(2.5 * sigma, band), high = p15 + std::max(2.2 * sigma, band);
    // The edge belt is a fifth of the grid on each side and at least two cells: 20 rows give 4.
    const int E = std::max(2, rows / 5), F = std::max(2, cols / 5);
    int valid = 0, clean = 0, edges = 0, cleanEdges = 0;
    int total[4] = {0, 0, 0, 0}, quadrantClean[4] = {0, 0, 0, 0};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const size_t i = size_t(r) * cols + c;
            if (!s.Valid[i]) continue;
            ++valid;
            // Numbers the quadrants 0 to 3: the second half of the rows adds 2, the second half of
            // the columns adds 1.
            const int q = (r >= rows / 2 ? 2 : 0) + (c >= cols / 2 ? 1 : 0);
            ++total[q];
            const bool edge = r < E || r >= rows - E || c < F || c >= cols - F;
            edges += edge;
            if ((*mask)[i] && residual[i] >= low && residual[i] <= high) {
                ++clean;
                ++quadrantClean[q];
                cleanEdges += edge;
            }
        }
    const double cleanFraction = double(clean) / valid;
    const double edgeFraction = double(cleanEdges) / std::max(1, edges);
    int empty = 0;
    for (int q = 0; q < 4; ++q) empty += EmptyQuadrant(total[q], quadrantClean[q]);
    return Judge(cleanFraction, edgeFraction, (p85 - p15) / sigma, (median - p5) / sigma, empty);
}

// A quadrant with under 4 valid cells says too little to count as empty. Otherwise it needs 8%
// clean cells and at least 2: 100 valid cells need 8, 20 need 2.
bool GradientFit::EmptyQuadrant(int validCells, int cleanCells) {
    return validCells >= 4 && cleanCells < std::max(2, int(0.08 * validCells));
}

GradientAdvice GradientFit::Judge(double cleanFraction, double edgeFraction, double contrast, double depth,
                                  int empty) {
    GradientAdvice advice;
    advice.CleanSkyFraction = cleanFraction;
    advice.StructureContrastSigma = contrast;
    // Plain sky along the edges and in every quadrant: the fit has enough to hold on to.
    if (edgeFraction >= 0.42 && empty == 0 && cleanFraction >= 0.3) return advice;
    // Set only past the early return, which already requires that there are none.
    advice.EmptyQuadrants = empty;
    const bool filled = cleanFraction < 0.26 || empty >= 2 || (empty == 1 && cleanFraction < 0.35) ||
                        (depth >= 2.8 && contrast >= 6.5);
    // Skipping needs three signs together: strong structure, little plain sky along the edges, and
    // a filled picture. Contrast 5, edge fraction 0.3, clean fraction 0.2 meets them; with an edge
    // fraction of 0.4 the same picture would still be corrected.
    if (contrast >= 4.5 && edgeFraction < 0.4 && filled) {
        advice.ShouldSkip = true;
        advice.Reason = "Filled with extended nebulosity / Milky Way clouds and dark dust (" +
                        core::NumberFormat::Format(cleanFraction, "P0") +
                        " plain sky) - gradient removal is not recommended as it would subtract faint clouds and "
                        "darken dust lanes.";
    }
    return advice;
}

}  // namespace halvora::engine::stacking
