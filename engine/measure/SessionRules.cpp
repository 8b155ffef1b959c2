/*
 * Judges frames in two stages and leaves verdicts, reasons and warnings on them. ApplyFrameVerdict
 * looks at one frame by itself and starts by emptying its messages; Apply then compares frames
 * with each other and adds to the messages already there, so it belongs after the first stage.
 * Within Apply, rig baselines come first, then the frames with stars are grouped by instrument,
 * object, filter, exposure and night, and the groups are judged in parallel. The rules of one
 * session run in a fixed order, because later ones read ratios that earlier ones stored. Report
 * decides between reason and warning but leaves Verdict alone, so the callers bring the verdict
 * into line afterwards.
 */
#include "measure/SessionRules.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/NumberFormat.h"
#include "measure/FieldMapper.h"
#include "measure/FrameAnalyzer.h"
#include "measure/Glow.h"
#include "measure/RuleMath.h"

namespace halvora::engine {

using namespace rules;

namespace {

// Stands between the parts of a session key so that neighbouring texts cannot run together: "M3" +
// "1" and "M" + "31" give different keys.
constexpr char kUnitSeparator = '\x1f';

// ---- dates ----

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year. The month lengths then follow one formula with no leap
    // case.
    y -= m <= 2;
    // Integer division truncates towards zero; the shift by 399 makes it round down for negative
    // years, which keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, counted from March: April is month 1 and gives (153 + 2) / 5 = 31,
    // May gives 308 / 5 = 61.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01.
    // For 1970-01-01 itself era is 4 and doe 135080, so 584388 + 135080 − 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Exact inverse of DaysFromCivil, with the same 400-year eras and March-based years. Night relies
// on the pair to step back a day across month and year ends.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take the leap days out before dividing by 365. On the last day of an era,
    // doe = 146096, they give 146096 − 100 + 4 − 1 = 145999 and so year 399; a plain division
    // would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, undoing the shift made in
    // DaysFromCivil.
    y = yoe + era * 400 + (m <= 2);
}

// The month must already be within 1..12, since it indexes the table directly.
int DaysInMonth(int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// A header time as the night rule reads it: as written, or in local time when it names a zone.
struct HeaderTime {
    // Minutes are not kept: the night turns at 12:00, so the hour alone decides, and any zone
    // shift has been applied before this is filled.
    int64_t Year = 0;
    int Month = 0, Day = 0, Hour = 0;
};

// Reads 1..maxDigits decimal digits.
bool Digits(std::string_view s, size_t& i, int minDigits, int maxDigits, int& out) {
    // Moves i past the digits it took even when it returns false, so a caller has to give up on
    // failure rather than try another form from the same place. Stopping at maxDigits lets "+0530"
    // be read as 05 and then 30.
    int n = 0;
    out = 0;
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n >= minDigits;
}

// The ISO forms frame headers use: a date, optionally "T" or a space and hh:mm[:ss[.fff]], then
// optionally "Z" or ±hh[[:]mm]. A value with a zone is moved to this computer's local time, so the
// night turns at local noon where the observer is; a value without one is used as written.
std::optional<HeaderTime> ParseDateTime(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    size_t i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order within the condition matters: i is checked against the end before text[i++] reads
    // the separator and steps over it.
    if (!Digits(text, i, 4, 4, year) || i >= text.size() || text[i++] != '-') return std::nullopt;
    if (!Digits(text, i, 1, 2, month) || i >= text.size() || text[i++] != '-') return std::nullopt;
    if (!Digits(text, i, 1, 2, day)) return std::nullopt;
    // The month is tested before DaysInMonth is called, which would otherwise read outside its
    // table.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
        ++i;
        if (!Digits(text, i, 1, 2, hour) || i >= text.size() || text[i++] != ':') return std::nullopt;
        if (!Digits(text, i, 1, 2, minute)) return std::nullopt;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!Digits(text, i, 1, 2, second)) return std::nullopt;
            if (i < text.size() && text[i] == '.') {
                ++i;
                const size_t start = i;
                while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
                // A point has to be followed by at least one digit. The fraction itself is
                // skipped, as it cannot change the night.
                if (i == start) return std::nullopt;
            }
        }
        // A leap second such as 23:59:60 is refused here, so Night falls back to the date as it is
        // written.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    // Empty means no zone was given, which differs from zero: "Z" sets 0 and the time is still
    // moved to local time.
    std::optional<int> zoneMinutes;
    if (i < text.size() && text[i] == 'Z') {
        zoneMinutes = 0;
        ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        const int sign = text[i++] == '-' ? -1 : 1;
        int zh = 0, zm = 0;
        if (!Digits(text, i, 1, 2, zh)) return std::nullopt;
        if (i < text.size() && text[i] == ':') ++i;
        // The minutes may be left out, so "+05" is five hours; if more text follows the hours it
        // has to begin with two digits.
        if (i < text.size() && !Digits(text, i, 2, 2, zm)) return std::nullopt;
        if (zh > 14 || zm > 59) return std::nullopt;
        zoneMinutes = sign * (zh * 60 + zm);
    }
    // Anything left over makes the whole value unreadable, rather than being ignored.
    if (i != text.size()) return std::nullopt;
    if (!zoneMinutes) return HeaderTime{year, month, day, hour};
    // The offset is subtracted to reach UTC. Counting in total minutes carries the date along:
    // 01:30 at +05:30 is 90 − 330 = −240 minutes, that is 20:00 on the day before.
    const int64_t utcMinutes = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - *zoneMinutes;
    const auto seconds = static_cast<std::time_t>(utcMinutes * 60 + second);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0.
    return HeaderTime{static_cast<int64_t>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour};
}

// Night passes only years 1 to 9999, so the result has ten characters, as long as the prefix it
// uses for unreadable dates.
std::string FormatDate(int64_t y, int m, int d) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(y), m, d);
    return buffer;
}

// ---- parallel loops ----

int JudgeWidth() {
    // Leaves one processor free for the rest of the program, but never goes below one thread, also
    // when no ProcessorCount function is set.
    const SystemResources resources = SystemResources::Current();
    const int processors = resources.ProcessorCount ? resources.ProcessorCount() : 1;
    return std::max(processors - 1, 1);
}

// Returns only when every body call has finished, which lets Apply use one loop's results in the
// next. Calls for different indexes may overlap and come in no fixed order, so a body may write
// only to what belongs to its own index.
template <typename Body>
void ParallelFor(size_t count, const Body& body) {
    if (count == 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    // The arena caps the threads of this loop at JudgeWidth; without it parallel_for would use the
    // width of the caller's arena.
    tbb::task_arena arena(JudgeWidth());
    arena.execute([&] {
        tbb::parallel_for(size_t{0}, count, [&](size_t i) { body(i); });
    });
}

// Removes the ratios of an earlier run, since a rule that is skipped this time would leave its old
// value to be read as new. Reasons and Warnings are not touched: they hold the findings of
// ApplyFrameVerdict.
void ClearSessionProperties(FrameResult& f) {
    f.WingRatio.reset();
    f.ShapeDeviation.reset();
    f.HaloGlowRatio.reset();
    f.HaloRatio.reset();
    f.SkyNoiseRatio.reset();
    f.SkyRatio.reset();
    f.CloudGlow.reset();
    f.StarRatio.reset();
    f.FwhmRatio.reset();
    f.SessionSize = 0;
    f.SessionUnchecked = false;
    f.CloudUnchecked = false;
}

// Compares each frame's HaloSpread with the session's median. Frames without a positive value
// neither count towards the minimum nor get a ratio.
void HaloSpread(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<double> spreads;
    for (const FramePtr& f : frames) {
        if (Above(f->HaloSpread, 0)) spreads.push_back(*f->HaloSpread);
    }
    if (static_cast<int64_t>(spreads.size()) < settings.MinSessionFrames) return;
    const double h = Median(spreads);
    std::vector<double> deviations;
    for (double v : spreads) deviations.push_back(std::fabs(v - h));
    // 1.4826 turns the median absolute deviation into a standard deviation for normally
    // distributed values. Unlike a plain deviation, it is hardly moved by the few hazy frames the
    // rule is looking for.
    const double sigma = 1.4826 * Median(deviations);
    if (!(h > 3 * sigma)) return;  // too scattered to tell a halo from the usual
    for (const FramePtr& f : frames) {
        if (!Above(f->HaloSpread, 0)) continue;
        f->HaloRatio = Round(*f->HaloSpread / h, 2);
        // Both the ratio and the distance must be large. With h = 10, sigma = 0.5 and a limit of
        // 1.2, a spread of 12.5 is reported (1.25, and 2.5 > 2); with sigma = 0.8 it is not, as
        // 2.5 is below 3.2. The ratio is stored even when the limit switches the report off.
        if (settings.HaloRatioLimit > 0 && *f->HaloRatio > settings.HaloRatioLimit && *f->HaloSpread - h > 4 * sigma) {
            SessionRules::Report(*f, settings, IssueClass::Clouds,
                                 "halo around bright stars (" + Num(*f->HaloRatio, "0.00") +
                                     "× wider than this session's) - thin cloud or dew?",
                                 false);
        }
    }
}

// Sets FwhmRatio and StarRatio against the session medians. SkyAndAltitude and ReportFewStars read
// both, so this has to run before them.
void SizeAndCount(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<double> sizes, counts;
    for (const FramePtr& f : frames) {
        sizes.push_back(f->StarFwhm());
        counts.push_back(f->NStars);
    }
    const double F = Median(sizes);
    const double N = Median(counts);
    for (const FramePtr& f : frames) {
        // The limit is applied to the rounded ratio, so what is judged agrees with what is stored:
        // 1.304 becomes 1.3 and does not exceed a limit of 1.3.
        if (F > 0) f->FwhmRatio = Round(f->StarFwhm() / F, 2);
        if (N > 0) f->StarRatio = Round(f->NStars / N, 2);
        if (Above(f->FwhmRatio, settings.SessionFwhmRatio)) {
            SessionRules::Report(*f, settings, IssueClass::Soft,
                                 "bloated stars (FWHM " + Num(*f->FwhmRatio, "0.0") + "× session)", false);
        }
    }
}

// Frames are compared only with those on the same pier side, and each side needs MinSessionFrames
// of its own: a session of 12 split 9 and 3 has only the 9 checked when 5 are needed. Frames
// without a background map are passed over without a note.
void CloudGlow(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<FramePtr> mapped;
    for (const FramePtr& f : frames) {
        if (f->BackgroundMap) mapped.push_back(f);
    }
    const int32_t m = settings.MinSessionFrames;
    for (const auto& group : GroupBy(mapped, PierSideOf)) {
        const size_t k = group.size();
        const std::string side = PierSideOf(*group.front());
        std::string note;
        if (static_cast<int64_t>(k) < m) {
            note = "cloud glow not checked - only " + std::to_string(k) + " frame" + Plural(static_cast<long long>(k)) +
                   (side.empty() ? "" : " on the " + side + " side of the meridian flip") + " (needs " +
                   std::to_string(m) + "); judge by eye";
        } else {
            std::vector<FrameResult*> pointers;
            for (const FramePtr& f : group) pointers.push_back(f.get());
            if (!Glow::Compute(pointers)) note = "cloud glow not checked - frames of different sizes in this session";
        }
        if (note.empty()) continue;
        for (const FramePtr& f : group) {
            // The whole group is marked, because the check either ran for all its frames or for
            // none.
            f->CloudUnchecked = true;
            f->Warnings.push_back(note);
        }
    }
}

// Comes last in the session: it reads ratios the earlier rules stored, and its final step turns
// their reasons into verdicts.
void SkyAndAltitude(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<double> levels, variances;
    for (const FramePtr& f : frames) {
        if (f->SkyLevel > 0) {
            // The pedestal is an offset rather than light, so it is taken off before levels are
            // compared; with it left in, the ratios would be drawn towards 1.
            const double d = f->SkyLevel - f->Pedestal.value_or(0);
            if (d > 0) levels.push_back(d);
        }
        // Noise is squared because the variance of photon noise, not its deviation, grows in
        // proportion to the light. A noise of 12 against a reference variance of 100 gives 144 /
        // 100 = 1.44.
        if (f->SkyNoise > 0) variances.push_back(f->SkyNoise * f->SkyNoise);
    }
    // The 25th percentile stands for the dark part of the session, so moonlight in over half of
    // the frames does not become the norm, and one odd low value does not set it either.
    const double sky = levels.empty() ? 0 : Percentile(levels, 25);
    const double noise =
        static_cast<int64_t>(variances.size()) >= settings.MinSessionFrames ? Percentile(variances, 25) : 0;
    for (const FramePtr& fp : frames) {
        FrameResult& f = *fp;
        const double d = f.SkyLevel - f.Pedestal.value_or(0);
        if (sky > 0 && d > 0) f.SkyRatio = Round(d / sky, 2);
        if (noise > 0 && f.SkyNoise > 0) f.SkyNoiseRatio = Round(f.SkyNoise * f.SkyNoise / noise, 2);
        if (f.StarRatio && *f.StarRatio < settings.MinStarRatio) SessionRules::ReportFewStars(f, settings);
        const std::optional<double> brightness = f.SkyBrightness();
        if (Above(brightness, settings.MaxSkyBrightness)) {
            // A missing SkyRatio counts as 0, so the noise is then named as the source whenever it
            // has a ratio.
            const bool fromNoise = f.SkyNoiseRatio && *f.SkyNoiseRatio > f.SkyRatio.value_or(0);
            SessionRules::Report(f, settings, IssueClass::BrightSky,
                                 "bright sky (" + Num(*brightness, "0.0") + "× the session's darkest frames" +
                                     (fromNoise ? ", from its noise" : "") + ") - moon/twilight/airglow?",
                                 false);
        }
        // Goes straight into Reasons, so RejectFor has no influence on this rule; MinAltitude at
        // or below 0 switches it off.
        if (settings.MinAltitude > 0 && f.Altitude && *f.Altitude < settings.MinAltitude) {
            // RejectedFor keeps the class of the first reason, as in Report, so it is set only
            // while the list is empty.
            if (f.Reasons.empty()) f.RejectedFor = IssueClass::LowAltitude;
            // Very low frames have no airmass (the measure gives none near the horizon).
            f.Reasons.push_back("low altitude (" + Num(*f.Altitude, "0") + "°" +
                                (f.Airmass ? ", airmass " + Num(*f.Airmass, "0.0") : std::string()) + ")");
        }
        if (Above(f.CloudGlow, settings.CloudThreshold)) {
            f.Warnings.push_back("cloud glow? brighter patches of sky (" + Num(*f.CloudGlow * 100, "0") +
                                 "% of the noise over the session's sky) - check by eye");
        }
        // Covers the band the other two rules leave open. With the defaults, a StarRatio of 0.6 at
        // brightness 1.7 is reported here; below 0.5 ReportFewStars has dealt with the frame, and
        // above 2.0 the bright-sky report has.
        if (f.StarRatio && *f.StarRatio < settings.BrightSkyStarRatio && Above(brightness, settings.BrightSkyLevel) &&
            *f.StarRatio >= settings.MinStarRatio && *brightness <= settings.MaxSkyBrightness) {
            SessionRules::Report(f, settings, IssueClass::BrightSky,
                                 "few stars (" + Num(*f.StarRatio, "P0") + " of session) in a bright sky (" +
                                     Num(*brightness, "0.0") + "× the darkest frames) - moon/twilight?",
                                 false);
        }
        // Report never changes Verdict, so this catches reasons from every rule before it.
        // "unknown" is kept, since a frame that could not be measured should not appear as judged.
        if (!f.Reasons.empty() && f.Verdict != "unknown") f.Verdict = "bad";
    }
}

// Runs on one thread per session and writes only to that session's frames.
void JudgeSession(std::span<const FramePtr> frames, const RuleSettings& settings,
                  const SessionRules::ZenithFunction& zenith) {
    const size_t n = frames.size();
    const int32_t m = settings.MinSessionFrames;
    for (const FramePtr& f : frames) f->SessionSize = static_cast<int32_t>(n);
    // Medians of so few frames would mostly compare a frame with itself, so the session rules are
    // skipped and the frames say so in a warning.
    if (static_cast<int64_t>(n) < m) {
        const std::string note = "clouds, bright sky and soft stars not checked - only " + std::to_string(n) +
                                 " frame" + Plural(static_cast<long long>(n)) +
                                 " of this target/filter/exposure that night (needs " + std::to_string(m) +
                                 "); judge by eye";
        for (const FramePtr& f : frames) {
            f->SessionUnchecked = true;
            f->Warnings.push_back(note);
            // A rig-baseline reason may already stand; the verdict has to follow it.
            if (!f->Reasons.empty() && f->Verdict != "unknown") f->Verdict = "bad";
        }
        return;
    }
    // Has to come before the other session rules: it forgives a frame only when the trail is its
    // sole reason, and any reason added earlier would prevent that.
    SessionRules::RelaxSharpTrails(frames, settings);
    SessionRules::WarnFocusDrift(frames, settings, zenith);
    SessionRules::ApplyShapeDeviation(frames, settings);
    SessionRules::ApplyStarHalos(frames, settings);
    SessionRules::ApplyTransparency(frames, settings);
    HaloSpread(frames, settings);
    SessionRules::ApplyHaloGlow(frames, settings);
    // The ratios set here and by the rules above feed SkyAndAltitude, which therefore stays at the
    // end.
    SizeAndCount(frames, settings);
    CloudGlow(frames, settings);
    SkyAndAltitude(frames, settings);
}

}  // namespace

// ---- shared ----

void SessionRules::Report(FrameResult& result, const RuleSettings& settings, IssueClass kind,
                          const std::string& message, bool unusable) {
    // RejectFor is a set of flags. A class outside it yields a warning only, and the frame is not
    // marked Unusable even if the caller asked for it.
    if ((kind & settings.RejectFor) != IssueClass::None) {
        // Only the first reason sets the class, so the order in which rules report decides what a
        // frame counts as rejected for.
        if (result.Reasons.empty()) result.RejectedFor = kind;
        result.Reasons.push_back(message);
        if (unusable) result.Unusable = true;
    } else {
        result.Warnings.push_back(message + " - not checked");
    }
}

std::string SessionRules::Night(const std::optional<std::string>& dateObs) {
    if (!dateObs) return "";
    if (const std::optional<HeaderTime> t = ParseDateTime(*dateObs)) {
        int64_t days = DaysFromCivil(t->Year, t->Month, t->Day);
        // 2024-02-29T21:00 stays on its date and 2024-03-01T02:00 moves back one day, so both
        // belong to the night 2024-02-29.
        if (t->Hour < 12) --days;  // noon to noon is one night
        int64_t y = 0;
        int m = 0, d = 0;
        CivilFromDays(days, y, m, d);
        if (y >= 1 && y <= 9999) return FormatDate(y, m, d);
    }
    // An unreadable date still groups frames by its first ten characters; a shorter one gives the
    // same empty night as a missing header.
    return dateObs->size() >= 10 ? dateObs->substr(0, 10) : "";
}

// Frames with equal keys are judged together. A missing field counts as an empty one, and the
// parts are compared as text, so exposures written "60" and "60.0" are two sessions.
std::string SessionRules::SessionKey(const FrameResult& result) {
    std::string key = result.Instrument.value_or("");
    key += kUnitSeparator;
    key += result.Object.value_or("");
    key += kUnitSeparator;
    key += result.Filter.value_or("");
    key += kUnitSeparator;
    key += result.ExpTime.value_or("");
    key += kUnitSeparator;
    key += Night(result.DateObs);
    return key;
}

// ---- per frame ----

std::string SessionRules::Direction(double dx, double dy) {
    static const char* kNames[] = {"right", "up-right", "up", "up-left", "left", "down-left", "down", "down-right"};
    // A positive dy means up. For (1, −1) the angle is −45°, turned to 315°, and 315 / 45 = 7
    // gives "down-right".
    const double a = std::atan2(dy, dx) * 180.0 / M_PI;
    const double turned = std::fmod(a + 360.0, 360.0);
    const double k = std::nearbyint(turned / 45.0);
    // Checked before the cast, because converting NaN or infinity to int is undefined.
    if (!std::isfinite(k)) return kNames[0];
    // Rounding can reach 8, as for 350° (7.78), and the remainder brings that back to "right".
    const int index = ((static_cast<int>(k) % 8) + 8) % 8;
    return kNames[index];
}

std::string SessionRules::MoffatNote(const FrameResult& result) {
    if (!Above(result.MoffatEccentricity, 0)) return "";
    return "; eccentricity " +
           core::NumberFormat::Format(*result.MoffatEccentricity, "0.00", core::FormatCulture::Invariant());
}

double SessionRules::SmearMargin(const FrameResult& result, const RuleSettings& settings) {
    return std::max(settings.MinSmearMargin, 3 * result.SmearNoise.value_or(0));
}

std::string SessionRules::ApplyFrameVerdict(FrameResult& result, const RuleSettings& settings) {
    // Emptying everything first makes the call repeatable, but it also drops session findings, so
    // Apply has to follow again.
    result.Reasons.clear();
    result.Warnings.clear();
    result.RejectedFor = IssueClass::None;
    result.Unusable = false;
    if (!result.Measured) return result.Verdict = "unknown";
    // The reason explains the frame, yet the verdict is "unknown" instead of "bad", and the later
    // rules leave it so.
    if (result.NStars == 0) {
        result.Unusable = true;
        result.Reasons.push_back("no stars detected - overcast, dew or a covered scope?");
        return result.Verdict = "unknown";
    }
    const double t = settings.TrailThreshold;
    const auto P = [](double e) { return Num(Elongation::Percent(e), "0"); };

    if (result.CoherentEllip > t) {
        Report(result, settings, IssueClass::Roundness,
               "trailed stars (" + P(result.CoherentEllip) + "% longer than wide, at " + Num(result.TrailAngle, "0") +
                   "°" + MoffatNote(result) + ")",
               true);
    } else if (Above(result.FieldRotation, t)) {
        Report(result, settings, IssueClass::Roundness,
               "trailed stars round the centre - field rotation (" + P(*result.FieldRotation) +
                   "% longer than wide towards the edges): an alt-az mount needs shorter exposures, or a derotator",
               true);
    }

    if (result.GhostStrength && *result.GhostStrength >= settings.MinGhostStrength) {
        Report(result, settings, IssueClass::Roundness,
               "double stars - the mount jumped (a copy of each star " + Num(*result.GhostStrength * 100, "0.#") +
                   "% as bright, " + Num(std::hypot(double(result.GhostDx), double(result.GhostDy)), "0") + " px " +
                   Direction(result.GhostDx, result.GhostDy) + ")",
               true);
    }

    // Recognised by the opening words of the message, so that wording is part of the logic. A jump
    // that already shows as double stars is not reported again as streaks.
    const bool hasDouble = std::any_of(result.Reasons.begin(), result.Reasons.end(),
                                       [](const std::string& r) { return StartsWith(r, "double stars"); });
    if (settings.MinStreakZ > 0 && result.StreakZ && *result.StreakZ >= settings.MinStreakZ && result.StreakExcess &&
        *result.StreakExcess >= settings.MinStreakExcess && !hasDouble) {
        Report(result, settings, IssueClass::Roundness,
               "streaks - every bright star has a thin line running " + Direction(result.StreakDx, result.StreakDy) +
                   " for " + std::to_string(result.StreakLength) + "+ px " +
                   "(the mount moved fast for part of the exposure: a jump or a guiding kick; " +
                   Num(*result.StreakExcess * 100, "0.##") + "% of a star's peak)",
               true);
    }

    // With t = 0.15, cores at 0.08 and a SmearEllip of 0.14 are reported: the excess 0.06 passes
    // 0.045, and 0.14 passes 0.8 × 0.15 = 0.12. Cores above t are excluded, since the trail rule
    // covers them. Tails are tried only if this fails, and only for cores from 0.12 to 0.15.
    const double ce = result.CoherentEllip;
    if (result.SmearEllip && *result.SmearEllip - ce >= SmearMargin(result, settings) && *result.SmearEllip >= 0.8 * t &&
        ce <= t) {
        Report(result, settings, IssueClass::Roundness,
               "smeared stars - the mount moved for part of the exposure (each star " + P(*result.SmearEllip) +
                   "% longer than wide with its faint light, at " + Num(result.SmearAngle, "0") + "°; the cores " +
                   P(ce) + "%)",
               false);
    } else if (result.TailShift && *result.TailShift >= settings.MinTailShift && 0.8 * t <= ce && ce <= t) {
        Report(result, settings, IssueClass::Roundness,
               "tailed stars - each star has a tail " + Direction(result.TailDx, result.TailDy) + " (" + P(ce) +
                   "% longer than wide, its light " + Num(*result.TailShift * 100, "0") +
                   "% of the FWHM off the peak) - wind, a guiding kick or tilt?",
               false);
    }

    const std::optional<double> arcsec = result.FwhmArcsec();
    if (settings.MaxFwhm > 0) {
        if (settings.MaxFwhmInPixels) {
            if (result.StarFwhm() > settings.MaxFwhm) {
                Report(result, settings, IssueClass::Soft,
                       "FWHM " + Num(result.StarFwhm(), "0.0") + " px, over the " + Num(settings.MaxFwhm, "0.0") +
                           " px limit",
                       false);
            }
        } else if (arcsec) {
            if (*arcsec > settings.MaxFwhm) {
                Report(result, settings, IssueClass::Soft,
                       "FWHM " + Num(*arcsec, "0.0") + "″, over the " + Num(settings.MaxFwhm, "0.0") + "″ limit", false);
            }
        } else {
            // The limit cannot be converted without a pixel scale, so the user is told it had no
            // effect instead of the frame passing silently.
            result.Warnings.push_back(
                "FWHM limit not applied - no pixel scale in the header (set the limit in pixels)");
        }
    }

    // Only a warning, so it never changes the verdict. Coarser scales than SoftPixelScale are left
    // out, because there the pixels themselves widen the stars.
    if (Above(result.PixelScale, 0) && *result.PixelScale <= settings.SoftPixelScale &&
        Above(arcsec, settings.SoftFwhmArcsec)) {
        result.Warnings.push_back("soft stars (FWHM " + Num(*arcsec, "0.0") + "″) - seeing or focus");
    }

    return result.Verdict = result.Reasons.empty() ? "good" : "bad";
}

// ---- session judging ----

void SessionRules::Apply(std::span<const FramePtr> results, const RuleSettings& settings,
                         std::span<const FramePtr> reference) {
    // Null entries are dropped here, so the rules below can dereference every pointer.
    std::vector<FramePtr> judged;
    for (const FramePtr& f : results) {
        if (f) judged.push_back(f);
    }
    for (const FramePtr& f : judged) ClearSessionProperties(*f);
    // Reference frames widen the basis for the rig keys, floors and baselines, but they are not
    // cleared, grouped into sessions or judged.
    std::vector<FramePtr> all = judged;
    for (const FramePtr& f : reference) {
        if (f) all.push_back(f);
    }

    const RigKeyMap rigMap = RigKeys(all);
    // The map is keyed by address, so a copy of a frame would not be found and would get the
    // fallback key.
    const RigKeyFunction rigKey = [&rigMap](const FrameResult& f) {
        auto it = rigMap.find(&f);
        return it != rigMap.end() ? it->second : RigKey{f.Instrument.value_or(""), 0};
    };
    const std::map<RigKey, double> floors = InstrumentFloors(all, settings, rigKey);
    // Holds references to floors and rigKey, so it must not outlive this call.
    const ZenithFunction zenith = [&floors, &rigKey](const FrameResult& f) {
        auto it = floors.find(rigKey(f));
        return ZenithFwhm(f, it != floors.end() ? it->second : 0);
    };
    // Runs before the sessions so that its reasons are in place when JudgeSession sets verdicts
    // and when RelaxSharpTrails looks for a sole reason.
    ApplyRigBaseline(judged, all, settings, zenith, rigKey);

    // Frames without stars would pull down the session medians and count towards the minimum size.
    std::vector<FramePtr> withStars;
    for (const FramePtr& f : judged) {
        if (f->NStars > 0) withStars.push_back(f);
    }
    const std::vector<std::vector<FramePtr>> sessions = GroupBy(withStars, SessionKey);

    // Measuring all lists in one loop spreads the work evenly even when a single session holds
    // nearly all frames. Short sessions are skipped because JudgeSession returns before it needs
    // their transparency.
    std::vector<std::vector<FramePtr>> warmUp;
    for (const auto& session : sessions) {
        if (static_cast<int64_t>(session.size()) < settings.MinSessionFrames) continue;
        for (auto& list : TransparencyLists(session, settings.MinSessionFrames)) warmUp.push_back(std::move(list));
    }
    ParallelFor(warmUp.size(), [&](size_t i) { MeasureTransparency(warmUp[i], settings.MinSessionFrames); });
    ParallelFor(sessions.size(), [&](size_t i) { JudgeSession(sessions[i], settings, zenith); });
}

// Takes back a trail rejection when the stars are still about as sharp as the session's untrailed
// ones.
void SessionRules::RelaxSharpTrails(std::span<const FramePtr> frames, const RuleSettings& settings) {
    const double t = settings.TrailThreshold;
    if (settings.SharpTrailFactor <= 0 || t <= 0) return;
    std::vector<double> untrailed;
    for (const FramePtr& f : frames) {
        if (f->Measured && f->CoherentEllip < t && f->StarFwhm() > 0) untrailed.push_back(f->StarFwhm());
    }
    if (static_cast<int64_t>(untrailed.size()) < settings.MinSessionFrames) return;
    const double u = Median(untrailed);
    for (const FramePtr& fp : frames) {
        FrameResult& f = *fp;
        // The bracket in the prefix matters: the field-rotation message also begins with "trailed
        // stars" but goes on with "round", and is not forgiven.
        if (f.Reasons.size() != 1 || !StartsWith(f.Reasons[0], "trailed stars (")) continue;
        if (!(f.StarFwhm() > 0) || !(f.CoherentEllip < 1.5 * t)) continue;
        // Long axis estimated from size and ellipticity. A FWHM of 3.0 at 0.21 gives 3.0 × 1.1 =
        // 3.3, under 1.15 × 3.0 = 3.45, so the frame is kept; a FWHM of 3.2 gives 3.52 and stays
        // rejected.
        const double a = f.StarFwhm() * std::sqrt(1 + f.CoherentEllip);
        if (!(a < settings.SharpTrailFactor * u)) continue;
        const std::string old = f.Reasons[0];
        f.Reasons.clear();
        f.RejectedFor = IssueClass::None;
        f.Unusable = false;
        f.Warnings.push_back(old + " - kept, the stars are no softer than the session's (" + Num(a, "0.0") +
                             " px long axis, usual " + Num(u, "0.0") + ")");
        // The only reason has just been removed, so "good" is consistent again; other verdicts are
        // left alone.
        if (f.Verdict == "bad") f.Verdict = "good";
    }
}

// Looks for the likeliest cause, with the checks in order of precedence. At brightness 1.7 and a
// loss of 0.05 the sky is blamed; at 1.2 with a FwhmRatio of 1.2 it is the focus or seeing.
void SessionRules::ReportFewStars(FrameResult& frame, const RuleSettings& settings) {
    const std::string r = Num(frame.StarRatio.value_or(0), "P0");
    const std::optional<double> brightness = frame.SkyBrightness();
    // An unknown loss is treated like a real one, so without a measurement clouds are assumed.
    // Only this branch marks the frame Unusable.
    if (!frame.TransparencyLoss || *frame.TransparencyLoss >= 0.15) {
        Report(frame, settings, IssueClass::Clouds, "few stars (" + r + " of session) - clouds/haze?", true);
    } else if (Above(brightness, settings.MaxSkyBrightness)) {
        // the bright-sky rule reports this frame
    } else if (Above(brightness, settings.BrightSkyLevel)) {
        Report(frame, settings, IssueClass::BrightSky,
               "few stars (" + r + " of session) in a bright sky (" + Num(*brightness, "0.0") +
                   "× the darkest frames) - moon/twilight?",
               false);
    } else if (frame.FwhmRatio && *frame.FwhmRatio >= 1.1) {
        Report(frame, settings, IssueClass::Soft,
               "few stars (" + r + " of session), no dimmer but softer (FWHM " + Num(*frame.FwhmRatio, "0.0") +
                   "× session) - seeing or focus?",
               false);
    } else {
        Report(frame, settings, IssueClass::Clouds,
               "few stars (" + r + " of session), though those found are no dimmer - check by eye", false);
    }
}

}  // namespace halvora::engine
