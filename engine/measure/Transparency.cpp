// Transparency: the stars of each frame of a session and pier side are matched with one anchor
// frame; the median flux ratio, fitted against airmass, gives how much a frame was dimmed.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "core/Invariant.h"
#include "measure/Glow.h"
#include "measure/RuleMath.h"
#include "measure/SessionRules.h"

namespace halvora::engine {

using namespace rules;

namespace {

// Caps the matching work per frame; MeasureTransparency sorts the anchor's stars by Flux first, so
// the brightest are kept.
constexpr size_t kMaxAnchorStars = 400;
// With fewer matched pairs than this a frame counts as unmatched, because the median of a few
// chance pairs says little about dimming.
constexpr size_t kMinMatchedStars = 30;
constexpr double kCell = 4;        // pixels per matching cell
constexpr double kMatchRadius = 3;  // pixels

// Compares control blocks rather than locked pointers, so it still tells frames apart after they
// have expired.
bool SameObject(const std::weak_ptr<FrameResult>& a, const std::weak_ptr<FrameResult>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// The process-wide memo: first frame of a measured list → its result. Keys are weak: an entry
// whose frame is gone can never match again (the control block outlives it, so no new frame
// can take its place) and is swept out on the next store.
struct MemoTable {
    // Guards Entries; every function here that reads or changes the table takes it first.
    std::mutex Lock;
    // Ordering by owner keeps a key's place in the map fixed when its frame expires. Ordering by
    // the locked pointer would change under the map and break lookups.
    std::map<std::weak_ptr<FrameResult>, SessionRules::TransparencyMemo, std::owner_less<>> Entries;

    // The caller must already hold Lock. Erasing returns the next iterator, so the loop advances
    // in only one of the two branches.
    void Sweep() {
        for (auto it = Entries.begin(); it != Entries.end();) {
            it = it->first.expired() ? Entries.erase(it) : std::next(it);
        }
    }
};

MemoTable& Memo() {
    static MemoTable table;
    return table;
}

// A saturated star has lost part of its light, so its flux ratio would mislead. The comparison
// also refuses a NaN flux, and a positive flux keeps the ratio's divisor away from zero.
bool IsPhotometric(const Star& s) { return !s.Saturated && s.ApertureFlux > 0; }

std::string DescribeValue(const std::optional<double>& v) {
    if (!v) return "";
    std::string text = core::FormatShortest(*v);
    const std::string& separator = core::NumberFormat::Current()->Numbers.DecimalSeparator;
    if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
    return text;
}

}  // namespace

namespace rules {

// Splits the frames by pier side, so that each side gets its own anchor and fit. Frames without
// stars are dropped before the groups are counted, so they do not help a side reach minFrames.
std::vector<std::vector<std::shared_ptr<FrameResult>>> TransparencyLists(
    std::span<const std::shared_ptr<FrameResult>> session, int32_t minFrames) {
    std::vector<std::shared_ptr<FrameResult>> withStars;
    for (const auto& f : session) {
        if (!f->Stars.empty()) withStars.push_back(f);
    }
    std::vector<std::vector<std::shared_ptr<FrameResult>>> lists;
    for (auto& group : GroupBy(withStars, PierSideOf)) {
        // The cast keeps the comparison signed; against a size_t, a negative minFrames would turn
        // into a huge number and reject every group.
        if (static_cast<int64_t>(group.size()) >= minFrames) lists.push_back(std::move(group));
    }
    return lists;
}

}  // namespace rules

std::string SessionRules::Dimming::Describe() const {
    return std::string("Dimming { Unmatched = ") + (Unmatched ? "True" : "False") +
           ", Transparency = " + DescribeValue(Transparency) + ", Loss = " + DescribeValue(Loss) + " }";
}

bool SessionRules::TransparencyMemo::operator==(const TransparencyMemo& other) const {
    // Values is compared by pointer, so two memos are equal only if they share the same result
    // list, not merely equal numbers.
    if (MinFrames != other.MinFrames || Values != other.Values || Frames.size() != other.Frames.size()) return false;
    for (size_t i = 0; i < Frames.size(); ++i) {
        if (!SameObject(Frames[i], other.Frames[i])) return false;
    }
    return true;
}

std::string SessionRules::TransparencyMemo::Describe() const {
    return "TransparencyMemo { Frames = FrameResult[" + std::to_string(Frames.size()) +
           "], MinFrames = " + std::to_string(MinFrames) + ", Values = List[" +
           std::to_string(Values ? Values->size() : 0) + "] }";
}

// Returns a copy made under the lock, so the caller can read it while other threads replace or
// sweep the entry. The copy shares the measured list with the table.
std::optional<SessionRules::TransparencyMemo> SessionRules::MemoFor(const FramePtr& first) {
    MemoTable& memo = Memo();
    std::lock_guard lock(memo.Lock);
    auto it = memo.Entries.find(std::weak_ptr<FrameResult>(first));
    if (it == memo.Entries.end()) return std::nullopt;
    return it->second;
}

size_t SessionRules::MemoEntries() {
    MemoTable& memo = Memo();
    std::lock_guard lock(memo.Lock);
    // Sweeping first makes the count cover entries whose first frame was still alive at this
    // moment.
    memo.Sweep();
    return memo.Entries.size();
}

// Gives the expected dimming in magnitudes per unit of airmass. The name is trimmed and
// upper-cased for ASCII letters, so " ha " is read as HA and gives 0.10; a name not listed takes
// 0.18.
double SessionRules::TypicalExtinction(std::string_view filter) {
    size_t b = 0, e = filter.size();
    while (b < e && std::isspace(static_cast<unsigned char>(filter[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(filter[e - 1]))) --e;
    std::string key(filter.substr(b, e - b));
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (key == "B" || key == "BLUE") return 0.25;
    if (key == "G" || key == "GREEN" || key == "O" || key == "OIII" || key == "O3") return 0.17;
    if (key == "R" || key == "RED") return 0.12;
    if (key == "H" || key == "HA" || key == "S" || key == "SII" || key == "S2" || key == "NII" || key == "N2")
        return 0.10;
    return 0.18;
}

// Finds how many magnitudes the stars fade per unit of airmass. The measured slope is trusted only
// within 30% of the typical one: for typical 0.25 the result stays between 0.175 and 0.325, so
// cloud that thickens as the target sinks cannot pass entirely for extinction.
double SessionRules::ExtinctionSlope(std::span<const std::pair<double, double>> points, double typical) {
    if (points.empty()) return typical;
    double lo = points[0].first, hi = points[0].first;
    for (const auto& [airmass, magnitude] : points) {
        lo = std::min(lo, airmass);
        hi = std::max(hi, airmass);
    }
    // Over a narrow airmass span, noise in the magnitudes would dominate the slope. The negated
    // test sends a NaN span to the typical value too.
    if (!(hi - lo >= 0.15)) return typical;
    std::vector<double> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const auto& [airmass, magnitude] : points) {
        xs.push_back(airmass);
        ys.push_back(magnitude);
    }
    const std::optional<double> slope = PairSlopeMedian(xs, ys, 0.05, true);
    if (!slope) return typical;
    return std::clamp(*slope, 0.7 * typical, 1.3 * typical);
}

// Sorts the frame's stars into a grid of cells, moves each anchor star by (dx, dy) into the
// frame's coordinates and pairs it with the nearest star there. The result is the median of frame
// flux over anchor flux, so below 1 means the frame is dimmer, and a few wrong pairs barely move
// it.
SessionRules::FluxRatio SessionRules::MatchedFluxRatio(std::span<const Star> frameStars,
                                                       std::span<const Star> anchorStars, double dy, double dx) {
    // Cells far outside any frame cannot hold a match; the bound also keeps the cell numbers exact.
    constexpr double kLimit = 1e9;
    // Floor, not truncation: −0.5 belongs to cell −1, whereas truncating would make cell 0 twice
    // as wide as the others.
    const auto cellOf = [](double v) { return static_cast<int64_t>(std::floor(v / kCell)); };
    // Within kLimit both cell numbers fit in 32 bits, so different cells get different keys.
    // Narrowing cy to 32 bits stops the sign bits of a negative cy from spilling into the half
    // that holds cx.
    const auto key = [](int64_t cx, int64_t cy) { return (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint32_t>(cy); };
    std::unordered_map<uint64_t, std::vector<size_t>> cells;
    for (size_t i = 0; i < frameStars.size(); ++i) {
        const Star& s = frameStars[i];
        // The negated comparisons also drop NaN coordinates, which must not reach the cast to an
        // integer cell.
        if (!IsPhotometric(s) || !(std::fabs(s.X) < kLimit) || !(std::fabs(s.Y) < kLimit)) continue;
        cells[key(cellOf(s.X), cellOf(s.Y))].push_back(i);
    }
    std::vector<double> ratios;
    for (const Star& a : anchorStars) {
        const double x = a.X + dx;
        const double y = a.Y + dy;
        if (!(std::fabs(x) < kLimit) || !(std::fabs(y) < kLimit) || !(a.ApertureFlux > 0)) continue;
        const Star* nearest = nullptr;
        // Squared distances avoid a square root per candidate. The comparison below is strict, so
        // a star exactly 3 pixels away is no match.
        double bestDistance = kMatchRadius * kMatchRadius;
        // The search window is 6 pixels wide and can touch three cells per axis: x = 10 covers 7
        // to 13, which is cells 1 to 3.
        for (int64_t cx = cellOf(x - kMatchRadius); cx <= cellOf(x + kMatchRadius); ++cx) {
            for (int64_t cy = cellOf(y - kMatchRadius); cy <= cellOf(y + kMatchRadius); ++cy) {
                auto it = cells.find(key(cx, cy));
                if (it == cells.end()) continue;
                for (size_t i : it->second) {
                    const Star& s = frameStars[i];
                    const double d2 = (s.X - x) * (s.X - x) + (s.Y - y) * (s.Y - y);
                    if (d2 < bestDistance) {
                        bestDistance = d2;
                        nearest = &s;
                    }
                }
            }
        }
        if (nearest) ratios.push_back(nearest->ApertureFlux / a.ApertureFlux);
    }
    if (ratios.size() < kMinMatchedStars) return {};
    return {true, Median(ratios)};
}

// Finds the shift that takes anchor coordinates to each frame's coordinates, indexed like frames;
// an entry stays empty if no shift was found. Each frame is first compared with the anchor itself,
// and those that fail are linked through a neighbour in time.
std::vector<std::optional<SessionRules::Offset>> SessionRules::OffsetsToAnchor(std::span<const FramePtr> frames,
                                                                               const FramePtr& anchor) {
    const size_t n = frames.size();
    std::vector<std::optional<Offset>> map(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Dates are compared as text, which follows time order for ISO dates of one format. The sort
    // runs over indices, so the caller's order is untouched, and equal dates keep that order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return frames[a]->DateObs.value_or("") < frames[b]->DateObs.value_or("");
    });
    size_t a = n;
    for (size_t p = 0; p < n; ++p) {
        if (frames[order[p]].get() == anchor.get()) {
            a = p;
            break;
        }
    }
    if (a == n) return map;  // the anchor is not one of the frames
    const size_t anchorIndex = order[a];
    map[anchorIndex] = Offset{0, 0};

    // Each task writes its own slot, so no lock is needed. The direct comparisons can run in
    // parallel because none depends on another; the walks below must go step by step.
    std::vector<GlowOffset> direct(n);
    tbb::parallel_for(size_t{0}, n, [&](size_t i) {
        if (i != anchorIndex) direct[i] = Glow::Offset(frames[i]->Stars, anchor->Stars);
    });

    // Moves away from the anchor in time, with prev holding the last frame whose offset is known.
    // A frame that cannot be placed is passed over and prev stays, so the next one is still
    // compared with a located frame.
    const auto walk = [&](int step) {
        size_t prev = anchorIndex;
        for (int64_t p = static_cast<int64_t>(a) + step; p >= 0 && p < static_cast<int64_t>(n); p += step) {
            const size_t f = order[static_cast<size_t>(p)];
            if (f == anchorIndex) continue;
            if (direct[f].Found) {
                map[f] = Offset{direct[f].Dy, direct[f].Dx};
                prev = f;
                continue;
            }
            const GlowOffset o = Glow::Offset(frames[f]->Stars, frames[prev]->Stars);
            if (o.Found && map[prev]) {
                // Shifts add along the chain: if prev lies at (12, −5) and this frame at (3, 1)
                // from prev, it lies at (15, −4) from the anchor.
                map[f] = Offset{map[prev]->Dy + o.Dy, map[prev]->Dx + o.Dx};
                prev = f;
            }
        }
    };
    walk(+1);
    walk(-1);
    return map;
}

// Measures one list, or returns the stored result if the same frame objects in the same order were
// measured with the same minFrames; star data is not compared. Unmatched frames come first in the
// result and measured ones after them, so entries must be paired by their frame pointer, not by
// position.
std::shared_ptr<const SessionRules::DimmingList> SessionRules::MeasureTransparency(std::span<const FramePtr> frames,
                                                                                   int32_t minFrames) {
    if (frames.empty() || !frames[0]) return std::make_shared<const DimmingList>();
    MemoTable& memo = Memo();
    {
        // The lock covers just the lookup. Measuring runs without it, so other lists are not held
        // up; two threads may then measure the same list, and the later store replaces the
        // earlier.
        std::lock_guard lock(memo.Lock);
        auto it = memo.Entries.find(std::weak_ptr<FrameResult>(frames[0]));
        if (it != memo.Entries.end() && it->second.MinFrames == minFrames && it->second.Frames.size() == frames.size()) {
            bool same = true;
            for (size_t i = 0; i < frames.size() && same; ++i) {
                same = SameObject(it->second.Frames[i], std::weak_ptr<FrameResult>(frames[i]));
            }
            if (same) return it->second.Values;
        }
    }

    FramePtr anchor = frames[0];
    // The frame with the most unsaturated stars offers the most pairs; on a tie the earlier one
    // stays. It need not be the clearest frame, since the fitted zero point below takes up its own
    // dimming.
    for (const FramePtr& f : frames) {
        if (f->UnsaturatedStars > anchor->UnsaturatedStars) anchor = f;
    }
    std::vector<Star> anchorStars;
    for (const Star& s : anchor->Stars) {
        if (IsPhotometric(s)) anchorStars.push_back(s);
    }
    std::stable_sort(anchorStars.begin(), anchorStars.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    if (anchorStars.size() > kMaxAnchorStars) anchorStars.resize(kMaxAnchorStars);

    const std::vector<std::optional<Offset>> offsets = OffsetsToAnchor(frames, anchor);

    // Frame is an index into frames. Magnitude is positive for a frame dimmer than the anchor: a
    // ratio of 0.5 gives 0.753.
    struct Point {
        size_t Frame;
        double Ratio, Magnitude, Airmass;
    };
    // Matching is independent per frame; the lists are then assembled in frame order.
    std::vector<FluxRatio> matches(frames.size());
    tbb::parallel_for(size_t{0}, frames.size(), [&](size_t i) {
        // A frame without an offset keeps its default match and is listed as unmatched below.
        if (offsets[i]) matches[i] = MatchedFluxRatio(frames[i]->Stars, anchorStars, offsets[i]->Dy, offsets[i]->Dx);
    });
    auto result = std::make_shared<DimmingList>();
    std::vector<Point> points;
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameResult& f = *frames[i];
        const FluxRatio& match = matches[i];
        if (match.Found && match.Ratio > 0) {
            const double airmass = f.Airmass ? *f.Airmass : anchor->Airmass ? *anchor->Airmass : 1.0;
            points.push_back({i, match.Ratio, -2.5 * std::log10(match.Ratio), airmass});
        } else {
            result->emplace_back(frames[i], Dimming{true, std::nullopt, std::nullopt});
        }
    }

    // Too few points for a fit: the raw ratio is still given, but no loss, so ApplyTransparency
    // reports nothing for these frames.
    if (static_cast<int64_t>(points.size()) < minFrames) {
        for (const Point& p : points) result->emplace_back(frames[p.Frame], Dimming{false, Round(p.Ratio, 3), std::nullopt});
    } else {
        const double k = TypicalExtinction(anchor->Filter.value_or(""));
        // Fits magnitude = zero + slope × airmass. Taking the median for zero keeps a minority of
        // clouded frames from shifting the line.
        const auto fit = [&](const std::vector<const Point*>& use, double& slope, double& zero) {
            std::vector<std::pair<double, double>> xy;
            for (const Point* p : use) xy.emplace_back(p->Airmass, p->Magnitude);
            slope = ExtinctionSlope(xy, k);
            std::vector<double> zeros;
            for (const Point* p : use) zeros.push_back(p->Magnitude - slope * p->Airmass);
            zero = Median(zeros);
        };
        std::vector<const Point*> every;
        for (const Point& p : points) every.push_back(&p);
        double slope = 0, zero = 0;
        fit(every, slope, zero);
        std::vector<const Point*> clear;
        for (const Point& p : points) {
            // The test is one-sided: frames brighter than the line stay, and those 0.03 magnitudes
            // or more below it in brightness are left out. Refitting on the rest brings the line
            // closer to a clear sky; if fewer than minFrames remain, the first fit stands.
            if (p.Magnitude - zero - slope * p.Airmass < 0.03) clear.push_back(&p);
        }
        if (static_cast<int64_t>(clear.size()) >= minFrames) fit(clear, slope, zero);
        for (const Point& p : points) {
            // Turns the distance from the line into the fraction of light left. With slope 0.2,
            // zero −0.2, airmass 1.5 and magnitude 0.4 the excess is 0.3, so t = 0.759 and the
            // loss is 0.241. A frame brighter than the line gets a negative loss.
            const double t = std::pow(10.0, -0.4 * (p.Magnitude - zero - slope * p.Airmass));
            result->emplace_back(frames[p.Frame], Dimming{false, Round(p.Ratio, 3), 1 - t});
        }
    }

    TransparencyMemo entry;
    for (const FramePtr& f : frames) entry.Frames.emplace_back(f);
    entry.MinFrames = minFrames;
    entry.Values = result;
    {
        std::lock_guard lock(memo.Lock);
        memo.Sweep();
        // There is one entry per first frame, so measuring another list that starts with the same
        // frame, or using another minFrames, replaces the older result.
        memo.Entries.insert_or_assign(std::weak_ptr<FrameResult>(frames[0]), std::move(entry));
    }
    return result;
}

// Clears both values on every frame first, so frames in no list, or unmatched this time, do not
// keep results from an earlier run.
void SessionRules::ApplyTransparency(std::span<const FramePtr> frames, const RuleSettings& settings) {
    for (const FramePtr& f : frames) {
        f->Transparency.reset();
        f->TransparencyLoss.reset();
    }
    for (const auto& list : TransparencyLists(frames, settings.MinSessionFrames)) {
        const std::shared_ptr<const DimmingList> values = MeasureTransparency(list, settings.MinSessionFrames);
        for (const auto& [weak, dimming] : *values) {
            // The result list does not keep frames alive, so each one is locked before use.
            const FramePtr frame = weak.lock();
            if (!frame) continue;
            if (dimming.Unmatched) {
                frame->Warnings.push_back("transparency not checked - could not match this frame's stars to the session's");
                continue;
            }
            frame->Transparency = dimming.Transparency;
            if (!dimming.Loss) continue;
            const double loss = *dimming.Loss;
            frame->TransparencyLoss = Round(loss, 3);
            // A fraction of 0 or less turns the report off, though the loss is still stored. The
            // unrounded loss is tested: with a limit of 0.3, a loss of 0.3004 is reported although
            // 0.3 is stored.
            if (settings.DimmerStarsFraction > 0 && loss > settings.DimmerStarsFraction) {
                Report(*frame, settings, IssueClass::Clouds,
                       "stars " + Num(loss, "P0") + " dimmer than this session's clear frames at this altitude - cloud or haze?",
                       loss > 0.5);
            }
        }
    }
}

}  // namespace halvora::engine
