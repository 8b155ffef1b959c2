// Star size against what the rig achieves: rig keys by pixel-scale cluster, instrument floors,
// altitude-corrected (zenith) FWHM, rig baselines per filter and focus drift within a session.
#include <algorithm>
#include <cmath>

#include "core/Text.h"
#include "measure/RuleMath.h"
#include "measure/SessionRules.h"

namespace halvora::engine {

using namespace rules;

namespace {

// Later code dereferences FwhmArcsec without asking again, so frames must pass this test first.
bool IsUsable(const FrameResult& f) {
    return f.NStars > 0 && Above(f.FwhmArcsec(), 0) && Above(f.PixelScale, 0);
}

// Groups by rig key in first-appearance order.
std::vector<std::pair<RigKey, std::vector<FramePtr>>> GroupByRig(std::span<const FramePtr> frames,
                                                                 const SessionRules::RigKeyFunction& rigKey) {
    std::vector<std::pair<RigKey, std::vector<FramePtr>>> groups;
    std::map<RigKey, size_t> index;
    for (const FramePtr& f : frames) {
        RigKey key = rigKey(*f);
        // The map holds positions in the groups vector, which keeps first-appearance order. The
        // key is copied here because it is moved into the new group on the next line.
        auto [it, added] = index.try_emplace(key, groups.size());
        if (added) groups.emplace_back(std::move(key), std::vector<FramePtr>{});
        groups[it->second].second.push_back(f);
    }
    return groups;
}

std::string TrimUpperInvariant(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    std::string out(text.substr(b, e - b));
    // Only ASCII letters change, independent of the locale; other bytes, such as those of UTF-8
    // characters, pass through.
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

// Filter names that differ only in case or outer blanks, such as "Ha " and "HA", fall into one
// group.
std::string SessionRules::FilterKey(const FrameResult& frame) { return TrimUpperInvariant(frame.Filter.value_or("")); }

// Frames without a positive pixel scale get no entry. The map is keyed by frame address, so it is
// only meaningful while those frames live.
SessionRules::RigKeyMap SessionRules::RigKeys(std::span<const FramePtr> frames) {
    std::vector<FramePtr> scaled;
    for (const FramePtr& f : frames) {
        if (f && Above(f->PixelScale, 0)) scaled.push_back(f);
    }
    std::vector<std::vector<FramePtr>> byInstrument;
    std::map<std::string, size_t> index;
    for (const FramePtr& f : scaled) {
        auto [it, added] = index.try_emplace(f->Instrument.value_or(""), byInstrument.size());
        if (added) byInstrument.emplace_back();
        byInstrument[it->second].push_back(f);
    }
    RigKeyMap map;
    for (auto& group : byInstrument) {
        // The clustering below compares each scale with the one before it and so needs ascending
        // order.
        std::stable_sort(group.begin(), group.end(),
                         [](const FramePtr& a, const FramePtr& b) { return *a->PixelScale < *b->PixelScale; });
        double c = 0, d = 0;
        for (const FramePtr& f : group) {
            const double g = *f->PixelScale;
            // A new cluster starts when the scale is over 2 % above its predecessor, not above the
            // cluster's first value. Scales 1.00, 1.015, 1.03 and 1.10 give the keys 1.00, 1.00,
            // 1.00 and 1.10. Scales are positive, so c == 0 marks the start of a group.
            if (c == 0 || g > 1.02 * d) c = g;
            map[f.get()] = RigKey{f->Instrument.value_or(""), c};
            d = g;
        }
    }
    return map;
}

std::map<RigKey, double> SessionRules::InstrumentFloors(std::span<const FramePtr> frames, const RuleSettings& settings,
                                                        const RigKeyFunction& rigKey) {
    std::vector<FramePtr> usable;
    for (const FramePtr& f : frames) {
        if (f && IsUsable(*f)) usable.push_back(f);
    }
    std::map<RigKey, double> floors;
    for (const auto& [key, group] : GroupByRig(usable, rigKey)) {
        std::vector<double> sizes;
        for (const FramePtr& f : group) sizes.push_back(*f->FwhmArcsec());
        // A low percentile rather than the minimum, so that one unusually small value in a large
        // group does not set the floor alone.
        floors[key] = Percentile(sizes, 10) * settings.FloorFactor;
    }
    return floors;
}

std::optional<double> SessionRules::ZenithFwhm(const FrameResult& frame, double floor) {
    const std::optional<double> fwhm = frame.FwhmArcsec();
    if (!Above(fwhm, 0)) return std::nullopt;
    const double F = *fwhm;
    if (Above(frame.Airmass, 1)) {
        // Seeing widens with airmass to the power 0.6; airmass counts up to 3 at most.
        const double c = std::pow(std::min(*frame.Airmass, 3.0), 0.6);
        // Widths add in quadrature, so removing the instrument floor leaves the seeing part s,
        // which is zero when the frame is already below the floor. The cap of 5·c limits how much
        // width is treated as seeing.
        const double s = std::min(std::sqrt(std::max(F * F - floor * floor, 0.0)), 5 * c);
        // Only the seeing part is scaled to the zenith. With F = 5, floor 3 and airmass 2, s = 4
        // and c is about 1.52, so the result is sqrt(9 + 16 / 2.30), about 4.0.
        return std::sqrt(F * F - s * s + s * s / (c * c));
    }
    return F;
}

void SessionRules::ApplyRigBaseline(std::span<const FramePtr> results, std::span<const FramePtr> all,
                                    const RuleSettings& settings, const ZenithFunction& zenith,
                                    const RigKeyFunction& rigKey) {
    // Cleared before the settings are looked at, so that no ratio of an earlier run survives when
    // the rule is off or a rig has too few frames.
    for (const FramePtr& f : results) {
        if (f) f->RigFwhmRatio.reset();
    }
    if (settings.RigSoftRatio <= 0) return;
    std::vector<FramePtr> usableResults, usableAll;
    for (const FramePtr& f : results) {
        if (f && IsUsable(*f)) usableResults.push_back(f);
    }
    for (const FramePtr& f : all) {
        if (f && IsUsable(*f)) usableAll.push_back(f);
    }
    const auto toWrite = GroupByRig(usableResults, rigKey);
    // Holds pointers into toWrite, which must stay unchanged while they are in use.
    std::map<RigKey, const std::vector<FramePtr>*> writeIndex;
    for (const auto& [key, frames] : toWrite) writeIndex[key] = &frames;

    for (const auto& [key, g] : GroupByRig(usableAll, rigKey)) {
        auto written = writeIndex.find(key);
        // The baseline is learned from all frames of the rig, but ratios are written only to the
        // frames in results; rigs without any are skipped.
        if (static_cast<int64_t>(g.size()) < settings.MinRigFrames || written == writeIndex.end()) continue;
        // Usable frames have a positive FwhmArcsec, so every one of them has a zenith value.
        std::vector<double> zeniths;
        for (const FramePtr& f : g) zeniths.push_back(zenith(*f).value_or(0));
        const double M = Median(zeniths);

        std::map<std::string, double> factors;
        std::map<std::string, std::vector<double>> byFilter;
        for (const FramePtr& f : g) byFilter[FilterKey(*f)].push_back(zenith(*f).value_or(0));
        if (M > 0) {
            for (const auto& [filter, values] : byFilter) {
                if (static_cast<int64_t>(values.size()) >= settings.MinFilterFrames)
                    factors[filter] = std::clamp(Median(values) / M, 0.6, 1.6);
            }
        }
        const auto factorOf = [&factors](const FrameResult& f) -> std::optional<double> {
            auto it = factors.find(FilterKey(f));
            return it == factors.end() ? std::nullopt : std::optional<double>(it->second);
        };

        std::vector<double> normalised;
        // Dividing by the factor puts all filters on one scale before the best is taken: with a
        // factor of 0.8, a width of 2.0 counts as 2.5.
        for (const FramePtr& f : g) normalised.push_back(zenith(*f).value_or(0) / factorOf(*f).value_or(1));
        const double best = Percentile(normalised, 10);
        if (!(best > 0)) continue;

        for (const FramePtr& fp : *written->second) {
            FrameResult& f = *fp;
            const double z = zenith(f).value_or(0);
            const std::optional<double> factor = factorOf(f);
            const double J = factor.value_or(1);
            // best·J is the best expected in this filter. With best 2.5 and J 0.8 that is 2.0, so
            // a zenith width of 3.0 gives 1.5.
            f.RigFwhmRatio = Round(z / (best * J), 2);
            // The rounded ratio is compared, so the decision agrees with the number shown in the
            // message.
            if (*f.RigFwhmRatio > settings.RigSoftRatio) {
                const std::string filter = f.Filter.value_or("");
                // The filter is named only if the baseline was really adjusted for it.
                const std::string ending = factor && !filter.empty() ? " in " + filter + ")" : ")";
                Report(f, settings, IssueClass::Soft,
                       "soft for this rig (FWHM " + Num(*f.FwhmArcsec(), "0.0") + "″, " + Num(z, "0.0") +
                           "″ allowing for altitude - " + Num(*f.RigFwhmRatio, "0.00") + "× its best of " +
                           Num(best * J, "0.0") + "″" + ending,
                       false);
            }
        }
    }
}

void SessionRules::WarnFocusDrift(std::span<const FramePtr> frames, const RuleSettings& settings,
                                  const ZenithFunction& zenith) {
    if (settings.FocusDriftRatio <= 0 || settings.MinDriftRun < 1) return;
    std::vector<std::pair<FramePtr, double>> timed;
    for (const FramePtr& f : frames) {
        // Frames without a zenith value are left out entirely, so a run can continue across them.
        // The entries must not be null, as they are dereferenced here.
        if (const std::optional<double> z = zenith(*f)) timed.emplace_back(f, *z);
    }
    // Dates are compared as text, which is time order for ISO timestamps; equal ones keep their
    // list order.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.first->DateObs.value_or("") < b.first->DateObs.value_or("");
    });
    if (static_cast<int64_t>(timed.size()) < settings.MinSessionFrames) return;
    std::vector<double> values;
    for (const auto& [f, z] : timed) values.push_back(z);
    // The lower quartile stands for the session's good frames, so a drift over part of the night
    // hardly moves it.
    const double b = Percentile(values, 25);
    if (!(b > 0)) return;
    const double T = settings.FocusDriftRatio * b;
    const size_t count = timed.size();
    size_t i = 0;
    while (i < count) {
        size_t j = i;
        while (j < count && timed[j].second > T) ++j;
        // With T = 2.6 and a minimum run of 3, the widths 2.1, 2.8, 2.9, 3.0, 2.2 give one run of
        // three, and each of its frames gets the warning with its own ratio.
        if (static_cast<int64_t>(j - i) >= settings.MinDriftRun) {
            for (size_t k = i; k < j; ++k) {
                timed[k].first->Warnings.push_back("focus drift? " + std::to_string(j - i) + " frames in a row " +
                                                   Num(timed[k].second / b, "0.00") + "× softer " +
                                                   "than this session's best (allowing for altitude) - check focus, "
                                                   "or seeing worsened");
            }
        }
        // Jumps past the run just examined; where no run began, j equals i and the i + 1 keeps the
        // loop moving.
        i = std::max(i + 1, j);
    }
}

}  // namespace halvora::engine
