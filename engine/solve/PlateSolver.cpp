/*
 * Finds where a picture points by matching patterns of four of its stars against a star database.
 * Solve filters and ranks the stars, lists patterns, and hands them one at a time to a Context,
 * which looks up candidates, fits a projection and accepts it only if enough further stars match
 * for chance to be an unlikely explanation. The first accepted projection is refined with more
 * stars and described as a Solution. The Context carries the star list, scratch buffers and work
 * count between these steps, so SetN must come before TryPattern, and RefineAndCentre must follow
 * the accepting call directly.
 */
#include "solve/PlateSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/Invariant.h"
#include "solve/Pattern.h"

namespace halvora::engine::solve {

namespace {

constexpr double kPi = std::numbers::pi;
// The fine ratios are stored in steps of 1/255; allow the probe tolerance plus half a step.
constexpr double kFineTolerance = 0.00596078431372549;
// Four-star sets of the 12 brightest stars: local patterns go in after these.
constexpr size_t kLocalInsertPosition = 495;

// What the steps of a solve cost, in microseconds of one core of an idle machine (measured over
// real pictures' solves, within about 10 %). The budget counts these rather than the clock, so a
// solve does the same work, and reaches the same verdict, however busy the machine is.
constexpr double kPatternUs = 8.0;         // shape, probe keys and hash look-ups of one pattern
constexpr double kFitUs = 57.0;            // a candidate that passed the shape and size tests
constexpr double kVerifyUs = 30.0;         // one round of projection and matching
constexpr double kConeStarUs = 0.24;       // each catalogue star tested in a projection
constexpr double kComparisonUs = 0.0035;   // each projected star against each field star

// A catalogue star placed in the picture: pixel position, its sky position in radians for later
// fits, and the catalogue index that breaks ties in brightness.
struct ProjectedStar {
    double X = 0;
    double Y = 0;
    double Ra = 0;
    double Dec = 0;
    int Index = 0;
    int16_t Brightness = 0;
};

// Rms stays NaN until a fit has succeeded, so a NaN tells that Value is still the starting
// projection.
struct RefineResult {
    Wcs Value;
    double Rms = std::numeric_limits<double>::quiet_NaN();
    int Matched = 0;
};

// Stars holds indices into the list ranked by flux. Local decides how many field stars Solve lets
// the check use.
struct PatternEntry {
    std::array<int, 4> Stars;
    bool Local;
};

}  // namespace

// The working state of one Solve call. Solve itself is const, so whatever changes during a solve
// lives here.
class PlateSolver::Context {
public:
    // The database and options are held by reference and must outlive this object. Pixel centres
    // lie on whole numbers, so a width of 4000 puts the centre at 1999.5.
    Context(const StarDatabase& db, const SolveOptions& options, std::vector<SolveStar> stars, int width, int height,
            Area area)
        : db_(db),
          options_(options),
          stars_(std::move(stars)),
          width_(width),
          height_(height),
          cx_((width - 1) / 2.0),
          cy_((height - 1) / 2.0),
          diagonal_(std::sqrt(double(width) * width + double(height) * height)),
          area_(area),
          areaDiagonal_(std::hypot(area.X1 - area.X0, area.Y1 - area.Y0)),
          radius_(options.MatchRadiusPx),
          used_(stars_.size(), false) {}

    int StarCount() const { return static_cast<int>(stars_.size()); }
    // Left squared because the caller only ranks neighbours by it.
    double DistanceSquared(int a, int b) const {
        const double dx = stars_[a].X - stars_[b].X, dy = stars_[a].Y - stars_[b].Y;
        return dx * dx + dy * dy;
    }
    // Sets how many of the brightest field stars may count as matches; up to twice as many
    // catalogue stars are projected against them.
    void SetN(int n) { n_ = n; }
    double Cx() const { return cx_; }
    double Cy() const { return cy_; }

    // The work done so far, in microseconds of an idle machine.
    double WorkUs() const { return workUs_; }

    // Returns the first candidate that passes the whole check, not the best of several. The
    // pattern's cost is charged even if its shape is refused. On success the matched pairs stay in
    // pairPixels_ and pairSky_ for RefineAndCentre.
    std::optional<Accepted> TryPattern(const std::array<int, 4>& idx) {
        workUs_ += kPatternUs;
        std::array<std::array<double, 2>, 4> points;
        for (int i = 0; i < 4; ++i) points[i] = {stars_[idx[i]].X, stars_[idx[i]].Y};
        const PatternShape shape = Pattern::FromPoints(points);
        if (!shape.Ok) return std::nullopt;
        for (const PatternBins& bins : Pattern::ProbeBins(shape.Ratios, Pattern::kProbeTolerance)) {
            candidates_.clear();
            db_.Candidates(Pattern::HashBins(bins), candidates_);
            for (int candidate : candidates_)
                if (auto accepted = TryCandidate(shape, idx, static_cast<uint32_t>(candidate))) return accepted;
        }
        return std::nullopt;
    }

    // Refines about the frame centre first. If the stars fill only part of the frame, it refines
    // again with the reference pixel moved to the middle of that part, and keeps this second
    // result only if it matches more stars. Otherwise the old centre is put back.
    RefineResult RefineAndCentre(const Accepted& accepted) {
        RefineResult r1 = Refine(accepted.Wcs, accepted.Band);
        // Exact comparison works here because SkyArea returns these very values when it chooses
        // the whole frame.
        const bool wholeFrame = area_.X0 == 0 && area_.Y0 == 0 && area_.X1 == width_ && area_.Y1 == height_;
        if (!wholeFrame) {
            const double oldCx = cx_, oldCy = cy_;
            cx_ = (area_.X0 + area_.X1) / 2;
            cy_ = (area_.Y0 + area_.Y1) / 2;
            auto [ra, dec] = r1.Value.PixelToSky(cx_, cy_);
            RefineResult r2 = Refine(Wcs(r1.Value.Cd(), ra, dec, cx_, cy_), accepted.Band);
            if (r2.Matched > r1.Matched) return r2;
            cx_ = oldCx;
            cy_ = oldCy;
        }
        return r1;
    }

private:
    // Tests run from cheap to costly: stored ratios, stored size, exact size from the star
    // vectors, then a fit and the statistical check. Most of the reading of single stars is
    // thereby saved for candidates whose stored values already agree.
    std::optional<Accepted> TryCandidate(const PatternShape& field, const std::array<int, 4>& idx,
                                         uint32_t patternIndex) {
        const StarDatabase::PatternRecord record = db_.Pattern(patternIndex);
        const auto& bands = db_.Bands();
        // An index beyond the band list would read outside it below.
        if (record.BandIndex >= bands.size()) return std::nullopt;
        const StarDatabase::Band& band = bands[record.BandIndex];

        // For a field ratio of 0.5 the stored steps 126 (0.4941) and 127 (0.4980) pass, and 125
        // (0.4902) fails. The negated form refuses NaN as well.
        for (int i = 0; i < 5; ++i)
            if (!(std::fabs(record.Fine(i) / 255.0 - field.Ratios[i]) <= kFineTolerance)) return std::nullopt;

        // Turns radians per pixel into the angle across the star area in degrees. A 1000 px edge
        // that spans 0.01 rad, with an area diagonal of 5000 px, gives 0.05 rad or about 2.86°.
        const double toDegrees = areaDiagonal_ * 180 / kPi;
        const double stored = (record.Size / 65535.0 * band.MaxEdgeRad) / field.LongestEdge * toDegrees;
        // The stored size is rounded to steps of 1/65535 of the band's longest edge, so this test
        // allows 1 % more at both ends and leaves the borderline to the exact test below.
        if (!(stored >= band.FovDeg / 1.34 / 1.01 && stored <= band.FovDeg * 2.6 * 1.01)) return std::nullopt;

        std::array<V3, 4> vectors;
        for (int i = 0; i < 4; ++i) vectors[i] = db_.StarVector(record.Star(i));
        const PatternShape sky = Pattern::FromVectors(vectors);
        if (!sky.Ok) return std::nullopt;
        const double exact = sky.LongestEdge / field.LongestEdge * toDegrees;
        if (!(exact >= band.FovDeg / 1.34 && exact <= band.FovDeg * 2.6)) return std::nullopt;

        std::array<int, 4> fieldStars;
        std::array<uint32_t, 4> catalogueStars;
        std::array<Point2, 4> pixels, skyPositions;
        // Stars are paired by their rank in distance from the centroid, the one thing that tells
        // which catalogue star belongs to which field star. Pixels and sky positions must stay in
        // the same order for the fit.
        for (int i = 0; i < 4; ++i) {
            fieldStars[i] = idx[field.Order[i]];
            catalogueStars[i] = record.Star(sky.Order[i]);
            pixels[i] = {stars_[fieldStars[i]].X, stars_[fieldStars[i]].Y};
            auto [ra, dec] = vectors[sky.Order[i]].ToRaDec();
            skyPositions[i] = {ra, dec};
        }
        // The fit starts from the mean direction of the four stars. Adding vectors avoids the jump
        // of right ascension at 0°.
        auto [ra0, dec0] = (vectors[0] + vectors[1] + vectors[2] + vectors[3]).ToRaDec();
        workUs_ += kFitUs;
        Wcs::FitResult fit = Wcs::Fit(pixels, skyPositions, cx_, cy_, ra0, dec0);
        // The error limit scales with the pattern: a longest edge of 500 px allows 5 px.
        if (!fit.Ok || !(fit.Rms <= 0.01 * field.LongestEdge)) return std::nullopt;
        return Verify(fit.Value, record.BandIndex, fieldStars, catalogueStars, pixels, skyPositions);
    }

    // Counts how many other stars the projection explains and accepts it once chance would do as
    // well with a probability below FalseAlarm. If the evidence falls short but matches are
    // growing, it refits on all pairs and tries again, for at most four rounds.
    std::optional<Accepted> Verify(Wcs wcs, int band, const std::array<int, 4>& fieldStars,
                                   const std::array<uint32_t, 4>& catalogueStars, const std::array<Point2, 4>& pixels,
                                   const std::array<Point2, 4>& sky) {
        int refits = 0;
        int previous = 0;
        const double limit = std::log(options_.FalseAlarm);
        for (;;) {
            workUs_ += kVerifyUs;
            // The four pattern stars are left out on both sides: the projection was fitted to
            // them, so their agreement proves nothing.
            ProjectField(wcs, band, catalogueStars, 2 * n_);
            // Each round starts again from the four pattern pairs, and MatchField appends to them.
            // The pattern therefore still supports the refit although it is not counted in m.
            pairPixels_.assign(pixels.begin(), pixels.end());
            pairSky_.assign(sky.begin(), sky.end());
            const int m = MatchField(fieldStars, n_);
            // The chance that a random position falls within reach of one of the remaining field
            // stars. With 40 stars, a radius of 3 px and an area of 4000 × 3000 px it is 36 · π ·
            // 9 / 12,000,000, about 0.000085.
            const double p = std::max(n_ - 4, 0) * kPi * radius_ * radius_ /
                             ((area_.X1 - area_.X0) * (area_.Y1 - area_.Y0));
            const double logP = PlateSolver::LogBinomialTail(static_cast<int64_t>(projected_.size()), m, p);
            if (logP < limit) return Accepted{wcs, band, logP};
            // Another round is worth its cost only if the last refit gained matches; this also
            // makes the loop end.
            if (refits == 3 || m < 5 || m <= previous) return std::nullopt;
            previous = m;
            Wcs::FitResult fit = Wcs::Fit(pairPixels_, pairSky_, cx_, cy_, wcs.RaRad(), wcs.DecRad());
            if (!fit.Ok) return std::nullopt;
            wcs = fit.Value;
            ++refits;
        }
    }

    // The band's catalogue stars that fall inside the star area, brightest first.
    template <typename Excluded>
    void ProjectField(const Wcs& wcs, int band, const Excluded& excluded, int limit) {
        // Both lists are emptied before the radius test, so an unusable projection leaves no stars
        // from an earlier call behind.
        cone_.clear();
        projected_.clear();
        // Half the frame diagonal times the mean pixel scale, with 1 % to spare so that stars in
        // the corners are not lost.
        const double radius = std::sqrt(std::fabs(wcs.Det())) * diagonal_ * 0.5 * 1.01;
        if (!std::isfinite(radius)) return;
        const V3 centre = V3::FromRaDec(wcs.RaRad(), wcs.DecRad());
        db_.StarsInCone(band, cone_, centre.X, centre.Y, centre.Z, radius);
        workUs_ += kConeStarUs * static_cast<double>(cone_.size());
        for (int index : cone_) {
            if (std::find(excluded.begin(), excluded.end(), static_cast<uint32_t>(index)) != excluded.end()) continue;
            auto [ra, dec] = db_.StarVector(static_cast<uint32_t>(index)).ToRaDec();
            Wcs::PixelResult p = wcs.SkyToPixel(ra, dec);
            if (!p.Ok || !InArea(p.X, p.Y)) continue;
            projected_.push_back({p.X, p.Y, ra, dec, index, db_.Star(static_cast<uint32_t>(index)).Brightness});
        }
        // The catalogue index settles equal brightness, so the cut below keeps the same stars on
        // every run.
        std::sort(projected_.begin(), projected_.end(), [](const ProjectedStar& a, const ProjectedStar& b) {
            return a.Brightness != b.Brightness ? a.Brightness < b.Brightness : a.Index < b.Index;
        });
        if (projected_.size() > static_cast<size_t>(std::max(limit, 0))) projected_.resize(std::max(limit, 0));
    }

    // The lower edges belong to the area, the upper ones do not.
    bool InArea(double x, double y) const { return x >= area_.X0 && x < area_.X1 && y >= area_.Y0 && y < area_.Y1; }

    // Nearest free field star (of the first n) within the match radius for each projected star.
    template <typename Excluded>
    int MatchField(const Excluded& excluded, int n) {
        const int c = std::min(StarCount(), n);
        // Everything is marked as taken first, and only the first c stars are then freed, apart
        // from the excluded ones.
        std::fill(used_.begin(), used_.end(), true);
        for (int i = 0; i < c; ++i) used_[i] = false;
        for (int e : excluded)
            if (e >= 0 && e < c) used_[e] = true;
        const double r2 = radius_ * radius_;
        int added = 0;
        // 80 projected stars against 40 field stars add 11.2 µs.
        workUs_ += kComparisonUs * static_cast<double>(projected_.size()) * c;
        // Greedy matching, brightest catalogue star first. A field star is used at most once, so a
        // crowd of catalogue stars around it cannot raise the count.
        for (const ProjectedStar& p : projected_) {
            int best = -1;
            double bestD2 = r2;
            for (int i = 0; i < c; ++i) {
                if (used_[i]) continue;
                const double dx = stars_[i].X - p.X, dy = stars_[i].Y - p.Y, d2 = dx * dx + dy * dy;
                if (d2 <= bestD2) {  // on equal distances the later star wins
                    bestD2 = d2;
                    best = i;
                }
            }
            if (best < 0) continue;
            used_[best] = true;
            pairPixels_.push_back({stars_[best].X, stars_[best].Y});
            pairSky_.push_back({p.Ra, p.Dec});
            ++added;
        }
        return added;
    }

    // Starts from the pairs that the previous step left in the buffers, fits them, then matches
    // afresh and fits again. A later result replaces an earlier one only if it matches at least as
    // many stars, so a failed step falls back on the last good projection.
    RefineResult Refine(const Wcs& start, int band) {
        RefineResult result{start, std::numeric_limits<double>::quiet_NaN(), static_cast<int>(pairPixels_.size())};
        Wcs::FitResult fit = Wcs::Fit(pairPixels_, pairSky_, cx_, cy_, start.RaRad(), start.DecRad());
        if (fit.Ok) {
            result.Value = fit.Value;
            result.Rms = fit.Rms;
            // Nothing is excluded now: the pattern stars have to match again like the others, and
            // then count in m.
            ProjectField(fit.Value, band, std::array<uint32_t, 0>{}, 2 * n_);
            pairPixels_.clear();
            pairSky_.clear();
            const int m = MatchField(std::array<int, 0>{}, n_);
            if (m >= result.Matched) {
                Wcs::FitResult second =
                    Wcs::Fit(pairPixels_, pairSky_, cx_, cy_, fit.Value.RaRad(), fit.Value.DecRad());
                if (second.Ok) {
                    result.Value = second.Value;
                    result.Rms = second.Rms;
                    result.Matched = m;
                }
            }
        }
        RefineResult dense;
        // On equal counts the dense result wins.
        if (RefineDense(result.Value, dense) && dense.Matched >= result.Matched) result = dense;
        return result;
    }

    // Matching against every selected star through an X-sorted index.
    bool RefineDense(const Wcs& start, RefineResult& out) {
        // Repeats projecting, matching and fitting for up to five passes, as long as the number of
        // matches grows. It looks up band 0 whatever band the pattern came from, and out is
        // written only on success.
        const int s = StarCount();
        // The cone is read once for all passes while the projection still moves, so its margin is
        // 2 %.
        const double radius = std::sqrt(std::fabs(start.Det())) * diagonal_ * 0.5 * 1.02;
        if (!std::isfinite(radius)) return false;
        cone_.clear();
        const V3 centre = V3::FromRaDec(start.RaRad(), start.DecRad());
        db_.StarsInCone(0, cone_, centre.X, centre.Y, centre.Z, radius);
        struct Catalogue {
            int Index;
            int16_t Brightness;
            double Ra, Dec;
        };
        std::vector<Catalogue> catalogue;
        catalogue.reserve(cone_.size());
        for (int index : cone_) {
            auto [ra, dec] = db_.StarVector(static_cast<uint32_t>(index)).ToRaDec();
            catalogue.push_back({index, db_.Star(static_cast<uint32_t>(index)).Brightness, ra, dec});
        }
        std::sort(catalogue.begin(), catalogue.end(), [](const Catalogue& a, const Catalogue& b) {
            return a.Brightness != b.Brightness ? a.Brightness < b.Brightness : a.Index < b.Index;
        });
        // An index sorted by X rather than the stars themselves, because other steps rely on
        // stars_ being ranked by flux. MatchSorted needs this index ready.
        sortedByX_.resize(s);
        for (int i = 0; i < s; ++i) sortedByX_[i] = i;
        std::stable_sort(sortedByX_.begin(), sortedByX_.end(),
                         [&](int a, int b) { return stars_[a].X < stars_[b].X; });

        Wcs current = start;
        bool succeeded = false;
        int best = 0;
        double rms = std::numeric_limits<double>::quiet_NaN();
        for (int pass = 0; pass < 5; ++pass) {
            projected_.clear();
            for (const Catalogue& c : catalogue) {
                Wcs::PixelResult p = current.SkyToPixel(c.Ra, c.Dec);
                if (!p.Ok || !InArea(p.X, p.Y)) continue;
                projected_.push_back({p.X, p.Y, c.Ra, c.Dec, c.Index, c.Brightness});
                // The catalogue is already sorted by brightness, so stopping early keeps the
                // brightest stars inside the area.
                if (projected_.size() >= static_cast<size_t>(2 * s)) break;
            }
            pairPixels_.clear();
            pairSky_.clear();
            const int m = MatchSorted();
            // Stops below three pairs or when a pass brings no gain. The projection, rms and count
            // of the last improving pass are what is returned.
            if (m < 3 || (succeeded && m <= best)) break;
            Wcs::FitResult fit = Wcs::Fit(pairPixels_, pairSky_, cx_, cy_, current.RaRad(), current.DecRad());
            if (!fit.Ok) break;
            current = fit.Value;
            rms = fit.Rms;
            best = m;
            succeeded = true;
        }
        if (!succeeded) return false;
        out = {current, rms, best};
        return true;
    }

    // Position in sortedByX_ of the first star with X not below x, or the size of the index if
    // there is none.
    int LowerBound(double x) const {
        int lo = 0, hi = static_cast<int>(sortedByX_.size());
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (stars_[sortedByX_[mid]].X < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // The same greedy matching as MatchField, but over all the stars. Only the strip from p.X −
    // radius to p.X + radius is searched, which holds every star that could lie within the radius.
    int MatchSorted() {
        std::fill(used_.begin(), used_.end(), false);
        const double r2 = radius_ * radius_;
        int added = 0;
        for (const ProjectedStar& p : projected_) {
            int best = -1;
            double bestD2 = r2;
            for (size_t k = LowerBound(p.X - radius_); k < sortedByX_.size(); ++k) {
                const int i = sortedByX_[k];
                // The index ascends in X, so no later star can be in reach either.
                if (stars_[i].X > p.X + radius_) break;
                if (used_[i]) continue;
                const double dx = stars_[i].X - p.X, dy = stars_[i].Y - p.Y, d2 = dx * dx + dy * dy;
                if (d2 <= bestD2) {
                    bestD2 = d2;
                    best = i;
                }
            }
            if (best < 0) continue;
            used_[best] = true;
            pairPixels_.push_back({stars_[best].X, stars_[best].Y});
            pairSky_.push_back({p.Ra, p.Dec});
            ++added;
        }
        return added;
    }

    const StarDatabase& db_;
    // Refers to the copy made in Solve, whose match radius has already been adapted to the frame
    // size.
    const SolveOptions& options_;
    std::vector<SolveStar> stars_;
    const double width_;
    const double height_;
    // The reference pixel used by the fits; not const because RefineAndCentre moves it.
    double cx_;
    double cy_;
    const double diagonal_;
    const Area area_;
    const double areaDiagonal_;
    const double radius_;
    int n_ = 0;
    double workUs_ = 0;
    std::vector<int> cone_;
    std::vector<int> candidates_;
    std::vector<ProjectedStar> projected_;
    // These two run in parallel: entry i of one belongs to entry i of the other, so they must be
    // filled and cleared together. Their contents pass from Verify to Refine.
    std::vector<Point2> pairPixels_;
    std::vector<Point2> pairSky_;
    std::vector<bool> used_;
    std::vector<int> sortedByX_;
};

PlateSolver::PlateSolver(std::shared_ptr<const StarDatabase> database, SolveOptions options)
    : database_(std::move(database)), options_(options) {}

// UnsolvedSentence recognises a failure by these exact texts, so a note written with another
// wording gets no sentence.
const char* SolveFailureText(SolveFailure failure) {
    switch (failure) {
    case SolveFailure::None: return "";
    case SolveFailure::Unusable: return "no star database or no frame size";
    case SolveFailure::TooFewStars: return "too few stars";
    case SolveFailure::PatternsExhausted: return "patterns exhausted";
    case SolveFailure::BudgetSpent: return "budget spent";
    }
    return "";
}

// A note that matches none of the three texts, including the one for Unusable, gives an empty
// string.
std::string UnsolvedSentence(std::string_view note) {
    if (note == SolveFailureText(SolveFailure::TooFewStars)) return "Too few stars stood out in it to form patterns.";
    if (note == SolveFailureText(SolveFailure::PatternsExhausted))
        return "Every pattern of its brightest stars was tried, and none matched the star database.";
    if (note == SolveFailureText(SolveFailure::BudgetSpent))
        return "The solver's work budget ran out before a pattern of its stars matched.";
    return "";
}

// The report is optional; a local one takes its place so that the code below can write to it
// freely. Failure is set ahead of each stage, so an early return already carries the right reason.
std::optional<Solution> PlateSolver::Solve(std::span<const SolveStar> input, int width, int height,
                                           SolveReport* report) const {
    SolveReport local;
    SolveReport& out = report ? *report : local;
    out = {};
    out.Failure = SolveFailure::Unusable;
    if (!database_) return std::nullopt;

    std::vector<SolveStar> stars;
    stars.reserve(input.size());
    for (const SolveStar& s : input)
        if (std::isfinite(s.X) && std::isfinite(s.Y) && std::isfinite(s.Flux)) stars.push_back(s);
    // Values that are not finite had to go first, since NaN would break the ordering the sort
    // relies on. Stable sorting keeps stars of equal flux in input order.
    std::stable_sort(stars.begin(), stars.end(), [](const SolveStar& a, const SolveStar& b) { return a.Flux > b.Flux; });
    // At least 40 stars are kept because the global patterns and their check may use that many.
    const size_t keep = static_cast<size_t>(std::max(40, options_.RefineStars));
    if (stars.size() > keep) stars.resize(keep);
    if (width <= 0 || height <= 0) return std::nullopt;
    out.Failure = SolveFailure::TooFewStars;
    if (stars.size() < 6) return std::nullopt;

    const Area area = SkyArea(stars, width, height);
    // A copy, so the solver's own options stay unchanged. The match radius grows with the frame:
    // 6000 × 4000 px has a diagonal of 7211 px and gets at least 4.33 px.
    SolveOptions options = options_;
    options.MatchRadiusPx =
        std::max(options.MatchRadiusPx, std::sqrt(double(width) * width + double(height) * height) * 6e-4);

    // Taken before the list is moved into the context, after which it must not be read here.
    const int count = static_cast<int>(stars.size());
    Context context(*database_, options, std::move(stars), width, height, area);

    // Global patterns: the brightest stars first.
    std::vector<PatternEntry> patterns;
    const int m = std::min({count, 40, options.PatternStars});
    const size_t maxPatterns = static_cast<size_t>(std::max(options.MaxPatterns, 0));
    // The outer loop runs over the faintest star of a set, so sets of bright stars come first: 0,
    // 1, 2, 3, then the four sets that include star 4. Each set appears once.
    for (int i = 3; i < m && patterns.size() < maxPatterns; ++i)
        for (int j = 0; j < i && patterns.size() < maxPatterns; ++j)
            for (int k = j + 1; k < i && patterns.size() < maxPatterns; ++k)
                for (int l = k + 1; l < i && patterns.size() < maxPatterns; ++l)
                    patterns.push_back({{j, k, l, i}, false});

    // Local patterns: each star with three of its nearest neighbours, for fields whose brightest
    // stars are spread too far apart to share a catalogue pattern.
    const int localStars = std::min(count, options.LocalStars);
    // At least six stars and three neighbours are needed to form these patterns.
    if (localStars > 5 && options.LocalK > 2) {
        std::vector<PatternEntry> local;
        std::vector<std::pair<double, int>> neighbours;
        // Five neighbours give ten patterns for each star. The same four stars can turn up again
        // from another star of the group.
        const int kNearest = std::min(options.LocalK, localStars - 1);
        for (int i = 0; i < localStars; ++i) {
            neighbours.clear();
            for (int j = 0; j < localStars; ++j)
                if (j != i) neighbours.push_back({0.0, j});
            for (auto& [d, j] : neighbours) d = context.DistanceSquared(i, j);
            std::stable_sort(neighbours.begin(), neighbours.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (int a = 0; a < kNearest; ++a)
                for (int b = a + 1; b < kNearest; ++b)
                    for (int c = b + 1; c < kNearest; ++c)
                        local.push_back({{i, neighbours[a].second, neighbours[b].second, neighbours[c].second}, true});
        }
        // With fewer global patterns than that, the local ones go at the end. MaxPatterns limits
        // the global patterns only.
        const size_t at = std::min(patterns.size(), kLocalInsertPosition);
        patterns.insert(patterns.begin() + static_cast<std::ptrdiff_t>(at), local.begin(), local.end());
    }

    int tried = 0;
    out.Failure = SolveFailure::PatternsExhausted;
    for (const PatternEntry& pattern : patterns) {
        // Local patterns may be built from fainter stars than the first 40, so their check looks
        // at the longer list.
        context.SetN(pattern.Local ? std::min(count, options.LocalStars) : std::min(count, 40));
        ++tried;
        out.PatternsTried = tried;
        if (auto accepted = context.TryPattern(pattern.Stars)) {
            // Must run before another pattern is tried, because it continues from the pairs of the
            // accepted one.
            RefineResult refined = context.RefineAndCentre(*accepted);
            out.Failure = SolveFailure::None;
            out.WorkMs = context.WorkUs() / 1000;
            return Describe(refined.Value, refined.Matched, tried, width, height, refined.Rms, accepted->LogP);
        }
        out.WorkMs = context.WorkUs() / 1000;
        // Checked after a pattern, so at least one is tried however small the budget, and the last
        // one may run over it.
        if (out.WorkMs > options.TimeBudgetMs) {
            // The last pattern ends the list as well: the budget did not cut anything short.
            if (tried < static_cast<int>(patterns.size())) out.Failure = SolveFailure::BudgetSpent;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Finds the part of the frame that holds the stars, for pictures where something covers the rest.
// It is used only if its diagonal is under 80 % of the frame's; below 20 stars the whole frame is
// taken.
PlateSolver::Area PlateSolver::SkyArea(std::span<const SolveStar> stars, int width, int height) {
    const Area whole{0, 0, double(width), double(height)};
    if (stars.size() < 20) return whole;
    auto span = [](std::vector<double> values, double limit) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        // Drops 3 % of the values at each end so that a few strays do not stretch the range: of
        // 100 values, those at 3 and 96 are used. A range of 1000 to 2000 is then padded to 950 to
        // 2050 and kept inside the frame.
        const size_t t = static_cast<size_t>(static_cast<double>(n) * 0.03);
        const double lo = values[t], hi = values[n - 1 - t];
        const double pad = 0.05 * (hi - lo);
        double low = lo - pad;
        if (!(low > 0)) low = 0;
        return std::pair<double, double>{low, std::min(hi + pad, limit)};
    };
    std::vector<double> xs, ys;
    for (const SolveStar& s : stars) {
        xs.push_back(s.X);
        ys.push_back(s.Y);
    }
    auto [x0, x1] = span(std::move(xs), width);
    auto [y0, y1] = span(std::move(ys), height);
    const double frameDiagonal = std::sqrt(double(width) * width + double(height) * height);
    if (0.8 * frameDiagonal > std::hypot(x1 - x0, y1 - y0)) return {x0, y0, x1, y1};
    return whole;
}

// Natural logarithm of the chance that at least k of n trials succeed, each with probability p.
// Working in logarithms keeps chances too small for a double apart. For n = 2, k = 1, p = 0.5 the
// terms 0.5 and 0.25 add up to ln 0.75.
double PlateSolver::LogBinomialTail(int64_t n, int64_t k, double p) {
    if (k <= 0) return 0;
    if (k > n) return -std::numeric_limits<double>::infinity();
    if (!(p < 1)) return 0;  // also NaN
    if (p <= 0) return -std::numeric_limits<double>::infinity();
    const double lp = std::log(p);
    // ln(1 − p) loses its digits for tiny p; the series is exact enough there.
    const double lq = p < 1e-4 ? -p * (p * (p / 3 + 0.5) + 1) : std::log(1 - p);
    double t = static_cast<double>(k) * lp + static_cast<double>(n - k) * lq;
    // Multiplies in the number of ways to choose k of n, one factor at a time, so no factorial can
    // overflow.
    for (int64_t i = 0; i < k; ++i) t += std::log(static_cast<double>(n - i)) - std::log(static_cast<double>(i + 1));
    double sum = t;
    for (int64_t j = k; j < n; ++j) {
        // Steps from the term for j successes to the one for j + 1.
        t += std::log(static_cast<double>(n - j)) - std::log(static_cast<double>(j + 1)) + lp - lq;
        const double hi = std::max(sum, t), lo = std::min(sum, t);
        // Adds two numbers given as logarithms. Taking out the larger one keeps the exponential at
        // 1 or below.
        sum = hi + std::log(1 + std::exp(lo - hi));
    }
    // Rounding may lift the sum just above 0, which would mean a probability over 1.
    return std::min(sum, 0.0);
}

Solution PlateSolver::Describe(const solve::Wcs& wcs, int matched, int tried, int width, int height, double rms,
                               double logP) {
    Solution s;
    s.Wcs = wcs;
    // Asks for the sky position of the frame centre, since the projection's own reference pixel
    // may be the middle of the star area.
    auto [ra, dec] = wcs.PixelToSky((width - 1) / 2.0, (height - 1) / 2.0);
    s.RaDeg = ra * 180 / kPi;
    // Rounding in the conversion can reach 360, which is written as 0.
    if (s.RaDeg >= 360) s.RaDeg = 0;
    s.DecDeg = dec * 180 / kPi;
    // The root of the determinant is the mean scale of both axes: 0.00001 rad per pixel is about
    // 2.06 arcseconds.
    s.PixelScaleArcsec = std::sqrt(std::fabs(wcs.Det())) * 180 / kPi * 3600;
    s.RotationDeg = wcs.RotationDegrees();
    s.Parity = wcs.Parity();
    s.FovWidthDeg = width * s.PixelScaleArcsec / 3600;
    s.FovHeightDeg = height * s.PixelScaleArcsec / 3600;
    s.Matched = matched;
    s.RmsPx = rms;
    // A very strong match can underflow to 0 here.
    s.FalseAlarmProbability = std::exp(logP);
    s.PatternsTried = tried;
    return s;
}

std::string Solution::Describe() const {
    using core::FormatTrimmed;
    return "RA " + FormatTrimmed(RaDeg, 5) + "°, Dec " + FormatTrimmed(DecDeg, 5) + "°, " +
           FormatTrimmed(PixelScaleArcsec, 3) + "\"/px, rotation " + FormatTrimmed(RotationDeg, 2) + "°, " +
           std::to_string(Matched) + " stars matched";
}

}  // namespace halvora::engine::solve
