#pragma once
// Blind plate solving against the star database: four-star patterns of the field are hashed and
// looked up, each candidate is checked for shape and field size, fitted, and verified by projecting
// the catalogue into the frame and counting coincidences; a match is accepted only when so many
// coincidences would be very unlikely by chance. An accepted match is refined against many more
// stars before it is described.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "solve/SolveStar.h"
#include "solve/StarDatabase.h"
#include "solve/Wcs.h"

namespace halvora::engine::solve {

struct SolveOptions {
    int PatternStars = 20;         // global patterns use the brightest this many stars
    int MaxPatterns = 4845;        // the number of four-star sets of 20 stars
    double MatchRadiusPx = 4.0;    // raised per solve for large frames
    double FalseAlarm = 1e-9;      // accept below this chance of a random match
    // Checked after each failed pattern. The budget bounds the solver's own work, counted in
    // milliseconds of one core of an idle machine, so a busy machine takes longer but decides alike.
    double TimeBudgetMs = 2000.0;
    int RefineStars = 200;         // at most this many (but at least 40) stars take part
    int LocalStars = 100;          // local patterns are built around the brightest this many stars
    int LocalK = 6;                // a star and three of its this many nearest neighbours

    bool operator==(const SolveOptions&) const = default;
};

// Why a solve found nothing.
enum class SolveFailure {
    None,               // it found a solution
    Unusable,           // no database, or a non-positive frame size
    TooFewStars,        // fewer than 6 usable stars
    PatternsExhausted,  // every pattern was tried
    BudgetSpent,        // the work budget ran out before the patterns did
};
// "too few stars", "patterns exhausted", "budget spent", ...; "" for None.
const char* SolveFailureText(SolveFailure failure);
// The sentence a status line adds for a frame's solve note (a SolveFailureText): why no place in
// the sky was found, in the user's words. "" for a note that says nothing the user can act on.
std::string UnsolvedSentence(std::string_view note);

struct SolveReport {
    SolveFailure Failure = SolveFailure::None;
    int PatternsTried = 0;
    double WorkMs = 0;  // the work done, in the budget's milliseconds
};

struct Solution {
    solve::Wcs Wcs;
    double RaDeg = 0;  // the frame centre
    double DecDeg = 0;
    double PixelScaleArcsec = 0;
    double RotationDeg = 0;
    int Parity = 0;
    double FovWidthDeg = 0;
    double FovHeightDeg = 0;
    int Matched = 0;  // star pairs in the final fit
    double RmsPx = std::numeric_limits<double>::quiet_NaN();
    double FalseAlarmProbability = 0;  // at acceptance, before refinement
    int PatternsTried = 0;

    bool operator==(const Solution&) const = default;
    std::string Describe() const;
};

class PlateSolver {
public:
    struct Accepted {
        solve::Wcs Wcs;
        int Band = 0;
        double LogP = 0;
    };
    struct Area {
        double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        bool operator==(const Area&) const = default;
    };

    // The solver keeps the database alive for as long as it exists.
    PlateSolver(std::shared_ptr<const StarDatabase> database, SolveOptions options = {});

    // Positions have pixel centres at whole numbers counting from 0. nullopt for too few usable
    // stars, a non-positive size, no match, or an exceeded time budget; `report`, when given, says
    // which and how much work was done.
    std::optional<Solution> Solve(std::span<const SolveStar> stars, int width, int height,
                                  SolveReport* report = nullptr) const;

    const SolveOptions& Options() const { return options_; }

    // The box where the stars lie (3 % trimmed at each end, padded by 5 %) when it is clearly
    // smaller than the frame; otherwise the whole frame.
    static Area SkyArea(std::span<const SolveStar> stars, int width, int height);
    // ln P(X ≥ k) for X binomial with n trials and probability p.
    static double LogBinomialTail(int64_t n, int64_t k, double p);
    static Solution Describe(const solve::Wcs& wcs, int matched, int tried, int width, int height, double rms,
                             double logP);

private:
    class Context;
    std::shared_ptr<const StarDatabase> database_;
    SolveOptions options_;
};

}  // namespace halvora::engine::solve
