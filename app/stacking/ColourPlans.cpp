/*
 * Turns measured frame rows into the numbers and texts a colour picture needs: frame counts per
 * role, a reference index, a memory refusal, notes, captions and store keys. The functions keep no
 * state between calls and only read the rows they are pointed to. Depth matching starts from
 * ColourRolesOf, which filters the roles and sorts their rows by CapSharpness. The counts are
 * prefix lengths of that order, so whoever applies them must sort the frames the same way.
 */
#include "app/stacking/ColourPlans.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/NumberFormat.h"
#include "core/Text.h"
#include "engine/stacking/StackAlign.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

using engine::FrameResult;
using engine::core::NumberFormat;
using engine::stacking::ColourCombine;
using engine::stacking::ColourPalette;
using engine::stacking::StackAlign;

double CapSharpness(const FrameResult& row) {
    const double f = row.StarFwhm() > 0 ? row.StarFwhm() : 99.0;
    return f * (1 + 0.5 * std::max(row.CoherentEllip, 0.0));
}

namespace {

bool IsColourRole(char role) { return role == 'R' || role == 'G' || role == 'B'; }

// The colour roles once each, in palette order, their rows sharpest first (ties keep their order).
std::vector<ColourRoleRows> ColourRolesOf(const std::vector<ColourRoleRows>& roles) {
    std::vector<ColourRoleRows> out;
    for (const ColourRoleRows& r : roles) {
        if (!IsColourRole(r.Role)) continue;
        // The first entry of a role wins; a later one is dropped, not merged.
        if (std::any_of(out.begin(), out.end(), [&](const ColourRoleRows& o) { return o.Role == r.Role; })) continue;
        ColourRoleRows sorted = r;
        std::stable_sort(sorted.Good.begin(), sorted.Good.end(), [](const FrameResult* a, const FrameResult* b) {
            return CapSharpness(*a) < CapSharpness(*b);
        });
        out.push_back(std::move(sorted));
    }
    return out;
}

}  // namespace

std::map<char, int> MatchedFrameCounts(const std::vector<ColourRoleRows>& roles) {
    const std::vector<ColourRoleRows> colours = ColourRolesOf(roles);
    std::map<char, int> counts;
    if (colours.size() < 2) return counts;
    for (const ColourRoleRows& r : colours)
        if (r.Good.size() < 2) return counts;

    // Too few measured SNRs in some colour: match by frame count instead.
    const bool fallback = std::any_of(colours.begin(), colours.end(), [](const ColourRoleRows& r) {
        const auto measured = std::count_if(r.Good.begin(), r.Good.end(), [](auto* f) { return f->StarSnr() > 0; });
        // Exactly half measured still goes by SNR: 5 of 10 compares 10 < 10, while 4 of 10 falls
        // back to counting.
        return size_t(measured) * 2 < r.Good.size();
    });
    if (fallback) {
        size_t m = colours.front().Good.size();
        for (const ColourRoleRows& r : colours) m = std::min(m, r.Good.size());
        for (const ColourRoleRows& r : colours)
            if (r.Good.size() > m) counts[r.Role] = int(m);
        return counts;
    }

    std::vector<std::vector<double>> depths;
    double e = 0;
    for (const ColourRoleRows& r : colours) {
        std::vector<double> snrs;
        for (const FrameResult* f : r.Good)
            if (f->StarSnr() > 0) snrs.push_back(f->StarSnr());
        std::sort(snrs.begin(), snrs.end());
        // The upper middle value for an even count. At least one SNR exists here, since the
        // fallback has already returned when a role had fewer than half measured.
        const double median = snrs.empty() ? 0 : snrs[snrs.size() / 2];
        std::vector<double> d;
        // A frame without an SNR counts with its role's median instead of as zero depth. The
        // values keep the sharpest-first order, which the running sum below depends on.
        for (const FrameResult* f : r.Good) d.push_back(f->StarSnr() > 0 ? f->StarSnr() * f->StarSnr() : median * median);
        const double sum = std::accumulate(d.begin(), d.end(), 0.0);
        e = depths.empty() ? sum : std::min(e, sum);
        depths.push_back(std::move(d));
    }
    for (size_t c = 0; c < colours.size(); ++c) {
        const std::vector<double>& d = depths[c];
        const double total = std::accumulate(d.begin(), d.end(), 0.0);
        // SNR grows with the root of the depth, so roles less than 5 % above the shallowest stay
        // whole: total 110 against e 100 gives 1.049 and is kept, 111 gives 1.054 and is cut.
        if (e <= 0 || std::sqrt(total / e) < 1.05) continue;
        double running = 0;
        size_t i = 0;
        while (i < d.size() && running + d[i] <= e) running += d[i++];
        // The frame that overshoots is still taken when it lands nearer in SNR. With e 100 and 40
        // per frame, two frames give √80 = 8.94 and three give √120 = 10.95; the latter is nearer
        // to 10, so three are kept.
        if (i < d.size() && std::abs(std::sqrt(running + d[i]) - std::sqrt(e)) < std::abs(std::sqrt(running) - std::sqrt(e)))
            ++i;
        // One very deep frame could reach e alone, but a stack needs two.
        i = std::max<size_t>(i, 2);
        if (i < d.size()) counts[colours[c].Role] = int(i);
    }
    return counts;
}

std::optional<std::string> MatchedFramesDetail(const std::vector<ColourRoleRows>& roles) {
    const std::map<char, int> counts = MatchedFrameCounts(roles);
    if (counts.empty()) return std::nullopt;
    std::string text;
    for (const ColourRoleRows& r : ColourRolesOf(roles)) {
        if (!text.empty()) text += " \u00B7 ";
        text += r.Filter + " " + std::to_string(r.Good.size());
        if (auto it = counts.find(r.Role); it != counts.end()) text += " \u2192 " + std::to_string(it->second);
    }
    return text;
}

int PlanReference(const std::vector<const FrameResult*>& frames) {
    if (frames.empty()) return 0;
    std::vector<int> stars;
    for (const FrameResult* f : frames) stars.push_back(f->NStars);
    std::sort(stars.begin(), stars.end());
    // The upper middle value for an even count. Star counts 40, 100, 120 and 130 give 120, so a
    // frame below 84 stars is passed over however sharp it is.
    const double median = stars[stars.size() / 2];
    int best = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameResult& f = *frames[i];
        // The negated comparison refuses a NaN FWHM as well as zero.
        if (f.NStars < 0.7 * median || !(f.StarFwhm() > 0)) continue;
        if (best < 0 || f.StarFwhm() < frames[size_t(best)]->StarFwhm()) best = int(i);
    }
    return std::max(best, 0);
}

std::optional<std::string> PlanMemoryProblem(const std::string& name, const FrameResult& first, int64_t available) {
    const double b = first.AnalysisBin > 0 ? first.AnalysisBin : 1;
    // Multiplying both sides by the bin counts unbinned pixels, in double so that the product
    // cannot overflow an int. 3000 × 2000 at bin 2 is 24 million pixels or 1.152e9 bytes, worded
    // as 1.1 GB and refused when less than 1.44e9 bytes are available.
    const double bytes = double(first.Width) * double(first.Height) * b * b * 48;
    if (available <= 0 || bytes <= 0 || bytes <= 0.8 * double(available)) return std::nullopt;
    return "Stacking the " + name + " frames needs about " + NumberFormat::Format(bytes / 1073741824.0, "0.0") +
           " GB of free memory.";
}

std::string TooFewFramesMessage(const std::string& name, int set) {
    return name + " has fewer than two " + (set == StackSets::kAll ? "" : "good, ") +
           "measured frames to stack: scan with Metrics on first.";
}

namespace {

// Removes "\s*\(\d+ panels?\)\s*$".
std::string_view WithoutPanelCount(std::string_view t) {
    // Parses backwards from the end: bracket, word, one space, digits, bracket. A mismatch at any
    // step returns the text as it came, so "M 31 (core)" is kept whole.
    std::string_view rest = engine::core::TrimEnd(t);
    if (!rest.ends_with(')')) return t;
    rest.remove_suffix(1);
    if (rest.ends_with("panels")) rest.remove_suffix(6);
    else if (rest.ends_with("panel")) rest.remove_suffix(5);
    else return t;
    if (!rest.ends_with(' ')) return t;
    rest.remove_suffix(1);
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit((unsigned char)rest[rest.size() - 1 - digits])) ++digits;
    if (digits == 0) return t;
    rest.remove_suffix(digits);
    if (!rest.ends_with('(')) return t;
    rest.remove_suffix(1);
    return engine::core::TrimEnd(rest);
}

}  // namespace

std::string TitleTarget(std::string_view title) {
    std::vector<std::string_view> parts;
    const std::string_view sep = " \u00B7 ";
    for (size_t start = 0;;) {
        const size_t at = title.find(sep, start);
        parts.push_back(title.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + sep.size();
    }
    // "Stack · M 31 (2 panels) · good" gives "M 31"; a lone "Stack" has no second part and is
    // returned itself.
    const std::string_view chosen = parts.size() >= 2 && parts[0] == "Stack" ? parts[1] : parts[0];
    return std::string(WithoutPanelCount(chosen));
}

StackAlignment AlignmentFrom(const std::string& anchorLabel,
                             const std::optional<engine::stacking::RegistrationResult>& registration) {
    StackAlignment out;
    // Failure and identity both leave Moved false and Transform empty; only Note tells them apart.
    if (!registration) {
        out.Note = "Could not be lined up with the " + anchorLabel +
                   " stack (too few matching stars): shown as made, so it may be shifted.";
        return out;
    }
    const auto& t = registration->Transform;
    if (StackAlign::IsIdentity(t)) {
        out.Note = "Lines up with the " + anchorLabel + " stack.";
        return out;
    }
    // An offset of 3 and 4 makes 5 px. The angle depends only on the ratio of Ai to Ar and their
    // signs, so a scale common to both does not change it.
    const double shift = std::sqrt(t.Br * t.Br + t.Bi * t.Bi);
    const double angle = std::atan2(t.Ai, t.Ar) * 180.0 / M_PI;
    out.Note = "Lined up with the " + anchorLabel + " stack (moved " + NumberFormat::Format(shift, "0.#") +
               " px, turned " + NumberFormat::Format(angle, "0.##") + "\u00B0).";
    out.Moved = true;
    out.Transform = t;
    return out;
}

std::string FluxChangeText(double gain) {
    const double x = (gain - 1) * 100;
    // Catches changes that would read "0.0%": a gain of 1.0004 is 0.04 %.
    if (std::abs(x) < 0.05) return "the same brightness";
    return x > 0 ? NumberFormat::Format(x, "0.0") + "% brighter" : NumberFormat::Format(-x, "0.0") + "% dimmer";
}

std::string DifferenceExplanation(int setA, int setB, double gain, double sigma) {
    const StackSet& a = StackSets::Of(setA);
    const StackSet& b = StackSets::Of(setB);
    // Set B is the subject of every sentence because the picture is B minus A, so gain must be B's
    // flux relative to A's.
    const std::string bar = b.BarLabel;
    return std::string(b.InTexts) + " minus " + a.InTexts + ", on the same pixels.\n" + "Amber: " + bar +
           " is brighter. Blue: " + bar + " is dimmer. Full color at \u00B14\u03C3 (\u03C3 = " +
           NumberFormat::Format(sigma, "0.0") + " ADU).\n" + bar + " was " + FluxChangeText(gain) +
           " in flux; that is removed.\n" +
           "Even speckle is noise the stacks do not share; ring-shaped residues at stars mean one is sharper; a "
           "smooth patch of one color is signal only one of them has.";
}

std::string ColourStoreKey(std::string_view target, ColourPalette palette, bool allFrames) {
    // Trimming and upper-casing let " m 31" and "M 31" share one entry. Changing any part of the
    // key would leave pictures stored under the old one unfound. The last "\x1F" and "all" are
    // separate literals because a hex escape runs on over hex digits and would swallow the 'a'.
    return "color\x1F" + engine::core::ToUpperInvariant(engine::core::Trim(target)) + "|" +
           std::string(ColourCombine::Name(palette)) + "|" + (allFrames ? "all" : "good") +
           (allFrames ? "\x1F" "all" : "");
}

std::string_view PaletteMemberName(ColourPalette palette) {
    switch (palette) {
    case ColourPalette::Rgb: return "RGB";
    case ColourPalette::Lrgb: return "LRGB";
    case ColourPalette::Hoo: return "HOO";
    case ColourPalette::Sho: return "SHO";
    }
    return "RGB";
}

std::string ColourStackCaption(int used, bool matched, int set, int nights) {
    // Matched is tested first, so it decides the wording whatever the set.
    const char* kind = matched ? "sharpest good frames, matched in depth"
                       : set == StackSets::kAll ? "frames, rejected ones too"
                                                : "good frames";
    return "Stack of " + std::to_string(used) + " " + kind +
           (nights > 1 ? " of " + std::to_string(nights) + " nights" : std::string()) + " \u00B7 for the color picture";
}

}  // namespace halvora::app
