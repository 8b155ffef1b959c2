/*
 * Turns the graded frames of one target into the report of a single night: texts, totals, colours
 * and spark points, all computed once in Build. Build keeps the rows without an error, picks those
 * of the wanted night that have a readable start time, sorts them by start and wraps each with
 * MakeFrame. Everything after that reads the sorted frames, so the earliest one supplies the site,
 * target and clock offset. Losses are put into kinds by Loss::Of, which feeds the colours, the
 * filter segments and the cause texts alike. ToText then joins the finished strings and computes
 * nothing new.
 */
#include "SessionReport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QDateTime>
#include <QTimeZone>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "measure/FieldMapper.h"
#include "measure/Stats.h"
#include "shell/FilterColours.h"
#include "shell/NightVision.h"
#include "solve/Sky.h"

namespace halvora::app::report {

namespace {

using engine::core::FormatCulture;
using engine::core::NumberFormat;

// Invariant-culture patterns; the fixed ones go straight to the fixed-point formatter (same
// rounding), which matters when a report formats a dozen numbers for each of thousands of frames.
std::string Fmt(double value, std::string_view pattern) {
    // Exact string matches, so a pattern not listed here still works but takes the general
    // formatter at the end. Add a branch when a new pattern is used for each frame.
    if (pattern == "0") return engine::core::FormatFixed(value, 0);
    if (pattern == "0.0") return engine::core::FormatFixed(value, 1);
    if (pattern == "0.00") return engine::core::FormatFixed(value, 2);
    if (pattern == "0.#") return engine::core::FormatTrimmed(value, 1);
    // The last argument turns on digit grouping, as N0 asks: 1234 gives "1,234".
    if (pattern == "N0") return engine::core::FormatFixed(value, 0, engine::core::NumberCulture::Invariant(), true);
    // Duration's "00" ends up here, which pads the minutes: 5 becomes "05".
    return NumberFormat::Format(value, pattern, FormatCulture::Invariant());
}

// Exposure-style numbers: white space, a sign, a point and an exponent; non-finite reads as none.
std::optional<double> ParseNumber(std::string_view text) {
    // Infinity and NaN are refused here because a single one would spoil every sum and median it
    // entered.
    const auto value = engine::core::ParseDouble(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Exposure in seconds, with 0 for a missing, unreadable, zero or negative value. The totals can
// therefore add it without checks, and such a frame still counts as a frame while adding no time.
double Seconds(const engine::FrameResult& result) {
    if (!result.ExpTime) return 0;
    const auto value = ParseNumber(*result.ExpTime);
    return value && *value > 0 ? *value : 0;
}

// Takes the padding off a quoted header value: outer blanks first, then the quotes, then the
// blanks that were inside them, so "'Newton  '" gives "Newton". The result is a view into the
// caller's text and must not outlive it.
std::string_view StripQuotes(std::string_view text) {
    text = engine::core::Trim(text);
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return engine::core::Trim(text);
}

QColor Green() { return Palette::Good(); }
QColor Red() { return Palette::Bad(); }
QColor Amber() { return Palette::Warn(); }

// Reads up to maxDigits digits at i and leaves i on the first character not taken. Returns whether
// at least minDigits were there; i has moved past the digits read even when the answer is false,
// so callers give up rather than retry. The largest maxDigits used here is 7, far from overflowing
// the 64-bit result.
bool ReadDigits(std::string_view s, size_t& i, int minDigits, int maxDigits, int64_t& out, int* count = nullptr) {
    int n = 0;
    out = 0;
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0'), ++n;
    if (count) *count = n;
    return n >= minDigits;
}

// A date and clock time as written, before any zone is applied. Zone is empty when the text names
// none, which differs from the zero that a "Z" gives; ParseTime subtracts it, while the DATE-LOC
// reading in Build ignores it.
struct WallTime {
    std::chrono::sys_days Day;
    Ticks TimeOfDay{};
    std::optional<std::chrono::minutes> Zone;
};

// Strict left-to-right reader for ISO-style times. The date is required; the time, seconds,
// fraction and zone are optional, and a bare date means midnight. Month, day, hour, minute and
// second may have one digit, the year needs four. A required piece that is missing or out of
// range, or text left over at the end, fails the whole parse, so a half-read time never gets into
// the report.
std::optional<WallTime> ParseWall(std::string_view text) {
    text = engine::core::Trim(text);
    size_t i = 0;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to come before text[i++], which both reads the separator and steps over
    // it.
    if (!ReadDigits(text, i, 4, 4, year) || i >= text.size() || text[i++] != '-') return std::nullopt;
    if (!ReadDigits(text, i, 1, 2, month) || i >= text.size() || text[i++] != '-') return std::nullopt;
    if (!ReadDigits(text, i, 1, 2, day)) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(int(year)), std::chrono::month(unsigned(month)),
                                          std::chrono::day(unsigned(day))};
    // Refuses dates that the calendar lacks, such as 2023-02-29, before sys_days would turn them
    // into some other day.
    if (!ymd.ok()) return std::nullopt;
    WallTime wall{std::chrono::sys_days(ymd), Ticks(0), std::nullopt};
    if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
        ++i;
        if (!ReadDigits(text, i, 1, 2, hour) || i >= text.size() || text[i++] != ':') return std::nullopt;
        if (!ReadDigits(text, i, 1, 2, minute)) return std::nullopt;
        int64_t fraction = 0;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!ReadDigits(text, i, 1, 2, second)) return std::nullopt;
            if (i < text.size() && text[i] == '.') {
                ++i;
                int digits = 0;
                if (!ReadDigits(text, i, 1, 7, fraction, &digits)) return std::nullopt;
                // Scales the fraction to 100 ns ticks whatever its length: ".5" reads 5 with one
                // digit, is multiplied by ten six times and becomes 5,000,000 ticks, half a
                // second.
                for (; digits < 7; ++digits) fraction *= 10;
                while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;  // beyond 100 ns
            }
        }
        // Second 60 is refused too, so a time written in a leap second does not parse.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        wall.TimeOfDay = std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second) +
                         Ticks(fraction);
        if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
            wall.Zone = std::chrono::minutes(0);
            ++i;
        } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            const int sign = text[i++] == '-' ? -1 : 1;
            int64_t zh = 0, zm = 0;
            if (!ReadDigits(text, i, 2, 2, zh)) return std::nullopt;
            // The colon and the minutes are both optional: "+05:30", "+0530" and "+05" are all
            // accepted.
            if (i < text.size() && text[i] == ':') ++i;
            if (i < text.size()) ReadDigits(text, i, 2, 2, zm);
            // The sign covers hours and minutes together: "-03:30" is -(180 + 30) = -210 minutes.
            wall.Zone = std::chrono::minutes(sign * (zh * 60 + zm));
        }
    }
    // Trailing characters make the text invalid instead of being ignored.
    if (i != text.size()) return std::nullopt;
    return wall;
}

// Reads a night key of exactly the form YYYY-MM-DD. Other keys give nothing, and the callers then
// show the key as it stands.
std::optional<std::chrono::year_month_day> ParseNight(std::string_view night) {
    if (night.size() != 10 || night[4] != '-' || night[7] != '-') return std::nullopt;
    // num() below subtracts '0' without looking, so each digit position has to be checked first.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (night[i] < '0' || night[i] > '9') return std::nullopt;
    const auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t k = 0; k < n; ++k) v = v * 10 + (night[at + k] - '0');
        return v;
    };
    const std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)), std::chrono::month(unsigned(num(5, 2))),
                                          std::chrono::day(unsigned(num(8, 2)))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

const char* MonthName(unsigned month) {
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names[(month - 1) % 12];
}

// Recognises a telescope name that really names a mount or its driver, which lets RigLine move it
// to the "on ..." part. Short model names carry word boundaries or a required digit so that they
// don't match inside ordinary words. The pattern is built on the first call and shared afterwards.
const engine::core::Regex& MountPattern() {
    static const engine::core::Regex pattern(
        R"(\bmount\b|eqmod|eqdir|eqascom|synscan|onstep|simulator|ioptron|\bcem\s?\d|\bgem\s?\d|\bh?eq\s?\d|\bam\s?\d\b|paramount|losmandy|10micron|rainbow|\bcgx|\bcgem|\bavx\b|nexstar|skywatcher eq|mach\s?\d)",
        engine::core::Regex::IgnoreCase);
    return pattern;
}

std::string Join(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    for (const auto& p : parts) {
        // Glue goes in only once there is text before it, so the line never starts with a
        // separator.
        if (!out.empty()) out += glue;
        out += p;
    }
    return out;
}

// Builds the display form of one row. Values that are missing or unusable become "-" in the texts,
// while FwhmArcsec and FwhmPx stay empty so that medians and the sampling text can skip them. The
// row must have a Result, which Build has checked before calling.
ReportFrame MakeFrame(const RowPtr& row, UtcTime start) {
    const engine::FrameResult& r = *row->Result;
    ReportFrame f;
    f.Row = row;
    const bool blankFilter = !r.Filter || engine::core::Trim(*r.Filter).empty();
    f.Filter = blankFilter ? "-" : *r.Filter;
    f.Exposure = Seconds(r);
    f.Start = start;
    // Only the verdict "bad" rejects a frame; any other verdict counts as kept, and the all-nights
    // total in Build uses the same test.
    f.Kept = row->Verdict != "bad";
    const LossKind cause = Loss::Of(*row);
    // The bar colour tells the cause of a loss, whereas VerdictBrush below is plain green or red.
    f.Brush = f.Kept ? Green() : Loss::Brush(cause);
    f.VerdictText = f.Kept ? "Kept" : "Rejected";
    f.VerdictBrush = f.Kept ? Green() : Red();
    // A size of zero or less is treated as not measured. Letting it through would pull the medians
    // down and win the "best" text.
    if (auto arcsec = r.FwhmArcsec(); arcsec && *arcsec > 0) f.FwhmArcsec = arcsec;
    if (r.Measured && r.StarFwhm() > 0) f.FwhmPx = r.StarFwhm();
    f.BigValue = f.FwhmArcsec ? Fmt(*f.FwhmArcsec, "0.00") : "-";
    f.StarSize = f.FwhmPx ? Fmt(*f.FwhmPx, "0.0") + " px" : "-";
    f.StarsFound = r.NStars > 0 ? Fmt(r.NStars, "N0") : "-";
    f.Altitude = r.Altitude ? Fmt(*r.Altitude, "0") + "°" : "-";
    f.Brightness = r.Transparency ? Fmt(*r.Transparency * 100, "0") + "%" : "-";
    f.Elongation = r.Measured ? Fmt(engine::Elongation::Percent(r.CoherentEllip), "0") + "% longer" : "-";
    f.Halo = r.HaloRatio ? Fmt(*r.HaloRatio, "0.00") + "×" : "-";
    // Looks for the side anywhere in the header text, ignoring case, so "pierEast" gives "East".
    // Text with neither word leaves PierSide empty, and the frame then takes no part in finding
    // meridian flips.
    if (r.PierSide) {
        const std::string lower = engine::core::ToLowerInvariant(*r.PierSide);
        if (lower.find("east") != std::string::npos) f.PierSide = "East";
        else if (lower.find("west") != std::string::npos) f.PierSide = "West";
    }
    f.Number = ReportFrame::NumberOf(row->Name);
    f.Title = "Frame " + f.Number + ", " + (f.Filter != "-" ? f.Filter + ", " : std::string()) +
              Fmt(f.Exposure, "0.#") + " s" +
              (f.PierSide ? ", pier " + engine::core::ToLowerInvariant(*f.PierSide) : std::string());
    // On a rejected frame the reasons take the colour of its loss; on a kept frame they are amber,
    // as remarks that did not cost the frame.
    for (const auto& reason : row->Reasons)
        f.Reasons.push_back({ReportFrame::Sentence(reason), f.Kept ? Amber() : Loss::Brush(cause)});
    // Warnings that say something was "not checked" are left out of the list; the others follow
    // the reasons, in amber.
    for (const auto& warning : row->Warnings)
        if (warning.find("not checked") == std::string::npos)
            f.Reasons.push_back({ReportFrame::Sentence(warning), Amber()});
    return f;
}

}  // namespace

// Makes a row from a grading result, copying the texts and sharing ownership of the result itself.
// The name is what follows the last '/', or the whole path if there is none.
std::shared_ptr<const ReportRow> ReportRow::Of(std::shared_ptr<const engine::FrameResult> result, bool manual) {
    auto row = std::make_shared<ReportRow>();
    const std::string& path = result->Path;
    const size_t slash = path.rfind('/');
    row->Name = slash == std::string::npos ? path : path.substr(slash + 1);
    row->IsManual = manual;
    row->Verdict = result->Verdict;
    row->Reasons = result->Reasons;
    row->Warnings = result->Warnings;
    // Moved last, because the lines above still read through result.
    row->Result = std::move(result);
    return row;
}

std::string Loss::Label(LossKind kind) {
    switch (kind) {
        case LossKind::Cloud: return "Cloud or haze";
        case LossKind::BrightSky: return "Bright sky";
        case LossKind::Trailing: return "Trailing";
        case LossKind::Soft: return "Soft stars";
        case LossKind::LowAltitude: return "Too low";
        case LossKind::Manual: return "Rejected by you";
        default: return "Other";
    }
}

// The colour of a loss, found by the numeric value of the kind, so the table has to stay in the
// order of LossKind.
QColor Loss::Brush(LossKind kind) {
    static const std::vector<QColor> table = {
        Palette::Bad(),
        Palette::Warn(),
        NightVision::Map(QColor(0xC2, 0x47, 0x7A)),
        NightVision::Map(QColor(0xD9, 0x77, 0x3D)),
        NightVision::Map(QColor(0x8B, 0x6F, 0xD0)),
        NightVision::Map(QColor(0x6E, 0x76, 0x81)),
    };
    const int index = static_cast<int>(kind);
    // The clamp keeps the lookup inside the table: a value past the end takes the last colour, a
    // negative one the first.
    return table[static_cast<size_t>(std::clamp(index, 0, 5))];
}

// The single mapping from a grading issue to a loss kind. A manual mark wins over whatever the
// grader found, and issues without a kind of their own become Other. It doesn't look at the
// verdict, so the answer matters only for rejected frames.
LossKind Loss::Of(const ReportRow& row) {
    if (row.IsManual) return LossKind::Manual;
    switch (row.Result->RejectedFor) {
        case engine::IssueClass::Roundness: return LossKind::Trailing;
        case engine::IssueClass::Soft: return LossKind::Soft;
        case engine::IssueClass::Clouds: return LossKind::Cloud;
        case engine::IssueClass::BrightSky: return LossKind::BrightSky;
        case engine::IssueClass::LowAltitude: return LossKind::LowAltitude;
        default: return LossKind::Other;
    }
}

// A missing value or colour prints as empty text after its label, and a colour prints as
// #AARRGGBB.
std::string SparkPoint::Describe() const {
    return "SparkPoint { Value = " + (Value ? engine::core::FormatShortest(*Value) : std::string()) +
           ", Brush = " + (Brush ? Brush->name(QColor::HexArgb).toStdString() : std::string()) + " }";
}

// Rewords a grader's reason for the report: session wording becomes night wording, the first
// letter is raised and a full stop is added unless the text ends in '.' or '?'. "softer than this
// session's median" becomes "Softer than the night's median."
std::string ReportFrame::Sentence(std::string_view reason) {
    std::string text(reason);
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"this session's", "the night's"},
                                   {"the session's", "the night's"}}) {
        // The search resumes after the inserted text, so a replacement is never scanned again and
        // the loop must end.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    if (!text.empty()) text[0] = engine::core::ToUpperAscii(text[0]);
    if (text.empty() || (text.back() != '?' && text.back() != '.')) text += ".";
    return text;
}

// The frame's number from its file name: the digits after the last underscore, kept as text so
// that leading zeros survive. "M31_Ha_0042.fits" gives "0042"; "M31_Ha.fits" has no digits there
// and gives the stem "M31_Ha".
std::string ReportFrame::NumberOf(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
    const size_t underscore = stem.rfind('_');
    const std::string_view last = underscore == std::string_view::npos ? stem : stem.substr(underscore + 1);
    if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::string(last);
    return std::string(stem);
}

// Seconds as minutes, or as hours and minutes from 60 minutes up.
std::string SessionReport::Duration(double seconds) {
    // Rounding comes before the comparison, so 3599 s becomes 60 and reads "1 h 00 min" rather
    // than "60 min". Halves go to the even minute in the default rounding mode: 150 s is 2.5 and
    // gives 2.
    const double minutes = std::nearbyint(seconds / 60.0);
    if (minutes < 60) return Fmt(minutes, "0") + " min";
    const auto whole = static_cast<int64_t>(minutes);
    return std::to_string(whole / 60) + " h " + Fmt(double(whole % 60), "00") + " min";
}

// Labels a night by its evening and the following morning: 2024-03-14 gives "14/15 Mar", and
// 2024-03-31 gives "31 Mar/1 Apr". A key that is not a date is returned unchanged.
std::string SessionReport::NightLabel(std::string_view night) {
    const auto ymd = ParseNight(night);
    if (!ymd) return std::string(night);
    // Going through sys_days lets the calendar carry the extra day over month and year ends.
    const std::chrono::year_month_day next{std::chrono::sys_days(*ymd) + std::chrono::days(1)};
    const auto day = [](const std::chrono::year_month_day& d) { return std::to_string(unsigned(d.day())); };
    if (ymd->month() == next.month())
        return day(*ymd) + "/" + day(next) + " " + MonthName(unsigned(next.month()));
    return day(*ymd) + " " + MonthName(unsigned(ymd->month())) + "/" + day(next) + " " +
           MonthName(unsigned(next.month()));
}

// A time without a zone is taken as UTC. With one, the offset is subtracted: 22:10+02:00 becomes
// 20:10 UTC.
std::optional<UtcTime> SessionReport::ParseTime(std::string_view text) {
    const auto wall = ParseWall(text);
    if (!wall) return std::nullopt;
    UtcTime t = UtcTime(wall->Day.time_since_epoch()) + wall->TimeOfDay;
    if (wall->Zone) t -= *wall->Zone;
    return t;
}

std::optional<UtcTime> SessionReport::Utc(const ReportRow& row) {
    if (!row.Result->DateObs) return std::nullopt;
    return ParseTime(*row.Result->DateObs);
}

// Tries the keys in order and returns the first that reads as a finite number. A key that is
// present but unreadable does not stop the search. Quotes are stripped, so a number stored as a
// string works too.
std::optional<double> SessionReport::Header(const ReportRow& row, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const std::string* value = row.Result->Header.Find(key))
            if (auto number = ParseNumber(StripQuotes(*value))) return number;
    return std::nullopt;
}

std::optional<std::string> SessionReport::Text(const ReportRow& row, std::string_view key) {
    const std::string* value = row.Result->Header.Find(key);
    if (!value) return std::nullopt;
    const std::string_view text = StripQuotes(*value);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Composes the equipment line, leaving out whatever the header lacks: telescope and optics joined
// by a comma, then camera, pixel scale, mount and observatory separated by dots.
std::string SessionReport::RigLine(const ReportRow& row, std::optional<double> pixelScale) {
    std::optional<std::string> telescope = Text(row, "TELESCOP");
    std::optional<std::string> mount;
    // The reset is needed because an optional that has been moved from still counts as holding a
    // value; without it the telescope would be listed as well as the mount.
    if (telescope && MountPattern().IsMatch(*telescope)) mount = std::move(telescope), telescope.reset();
    const std::optional<double> focal = Header(row, {"FOCALLEN"});
    std::optional<double> ratio = Header(row, {"FOCRATIO"});
    // A ratio in the header wins; otherwise it is focal length over aperture: 800 mm over 150 mm
    // is 5.33, shown as "f/5.3". Both must be above zero, which also prevents a division by zero.
    if (!ratio && focal && *focal > 0) {
        const std::optional<double> aperture = Header(row, {"APTDIA", "APERTURE"});
        if (aperture && *aperture > 0) ratio = *focal / *aperture;
    }
    std::string optics;
    if (focal && *focal > 0) {
        optics = Fmt(*focal, "0") + " mm";
        if (ratio && *ratio > 0) optics += " f/" + Fmt(*ratio, "0.#");
    }
    std::vector<std::string> first;
    if (telescope) first.push_back(*telescope);
    if (!optics.empty()) first.push_back(optics);
    std::vector<std::string> parts;
    if (!first.empty()) parts.push_back(Join(first, ", "));
    if (auto instrument = Text(row, "INSTRUME")) parts.push_back(*instrument);
    if (pixelScale) parts.push_back(Fmt(*pixelScale, "0.00") + "″ per pixel");
    if (mount) parts.push_back("on " + *mount);
    if (auto observatory = Text(row, "OBSERVAT")) parts.push_back(*observatory);
    return Join(parts, " · ");
}

// Advice on binning or drizzling, decided by the smallest star size alone. From 4 px up it says
// oversampled, from 2 px well sampled, below that undersampled. Sizes of 4.2 to 5.0 px give "Stars
// span 4.2-5.0 px: oversampled" with 2.1-2.5 px after binning.
std::string SessionReport::Sampling(std::span<const ReportFrame> frames) {
    std::vector<double> sizes;
    // Rejected frames count only when no kept frame has a size, so a trailed or soft frame doesn't
    // widen the range of the good ones.
    const bool anyKept = std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.FwhmPx && f.Kept; });
    for (const auto& f : frames)
        if (f.FwhmPx && (f.Kept || !anyKept)) sizes.push_back(*f.FwhmPx);
    if (sizes.empty()) return "";
    const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
    // A span from a size to the same size ("2.6-2.6 px") says one size twice: it is said once.
    const auto span = [](double a, double b) {
        const std::string from = Fmt(a, "0.0"), to = Fmt(b, "0.0");
        return from == to ? from : from + "-" + to;
    };
    // Compares the rounded texts, not the numbers: 2.58 and 2.61 both show as 2.6 and read "Stars
    // are 2.6 px".
    const bool one = Fmt(*lo, "0.0") == Fmt(*hi, "0.0");
    std::string text = (one ? "Stars are " : "Stars span ") + span(*lo, *hi) + " px";
    if (*lo / 2 >= 2)
        text += ": oversampled. Binning 2×2 keeps the detail (" + span(*lo / 2, *hi / 2) +
                " px), doubles the signal-to-noise per pixel and quarters the files.";
    else if (*lo >= 2)
        text += ": well sampled - don't bin.";
    else
        text += ": undersampled, stars look blocky - drizzle when stacking.";
    return text;
}

// Builds the report, or returns null when no usable row of the night has a readable start time.
// The rows are taken as belonging to the target: its name is only a label here and nothing is
// filtered by it. Rows of other nights may be passed and matter for the all-nights total.
std::shared_ptr<const SessionReport> SessionReport::Build(std::string target, std::string night,
                                                          std::span<const RowPtr> rows, const NightFunction& nightOf) {
    // Each usable row's night, asked once.
    std::vector<std::pair<const RowPtr*, std::string>> usable;
    usable.reserve(rows.size());
    // Stores pointers into rows instead of copying the shared pointers; they are valid because the
    // span outlives this call.
    for (const RowPtr& row : rows)
        if (row && row->Result && !row->Result->Error) usable.emplace_back(&row, nightOf(*row));
    std::vector<std::pair<UtcTime, RowPtr>> timed;
    for (const auto& [row, rowNight] : usable) {
        if (rowNight != night) continue;
        if (auto t = Utc(**row)) timed.emplace_back(*t, *row);
    }
    // Stable, so frames with the same start time keep the order in which they were passed.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Past this point there is at least one frame, which front() and the division by count below
    // depend on.
    if (timed.empty()) return nullptr;

    auto report = std::make_shared<SessionReport>();
    SessionReport& s = *report;
    s.Target = std::move(target);
    s.Night = std::move(night);
    // Later steps keep pointers to these frames, so nothing may be added to the list once it is
    // filled.
    s.Frames.reserve(timed.size());
    for (const auto& [t, row] : timed) s.Frames.push_back(MakeFrame(row, t));

    // The site and target come from the earliest frame.
    const ReportRow& first = *s.Frames.front().Row;
    const UtcTime firstStart = s.Frames.front().Start;
    std::optional<UtcTime> local;
    if (auto dateLoc = Text(first, "DATE-LOC"))
        if (auto wall = ParseWall(*dateLoc)) local = UtcTime(wall->Day.time_since_epoch()) + wall->TimeOfDay;
    // The offset is the local clock minus UTC, rounded to a quarter of an hour to absorb small
    // differences between the two header times: 119.9 minutes / 15 is 7.99, rounds to 8 and gives
    // 120.
    if (local) {
        const double minutes = std::chrono::duration<double, std::ratio<60>>(*local - firstStart).count();
        s.UtcOffset = std::chrono::minutes(static_cast<int64_t>(std::nearbyint(minutes / 15.0)) * 15);
    } else {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(firstStart.time_since_epoch()).count();
        const QDateTime at = QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
        // Without a local time in the header, this computer's zone is used, at the moment of the
        // first frame, so summer time follows the date of the night and not today's.
        s.UtcOffset = std::chrono::minutes(QTimeZone::systemTimeZone().offsetFromUtc(at) / 60);
    }
    // The numeric keys win; the sexagesimal text keys are parsed only if those give no number. The
    // flag to ParseAngle tells right ascension from declination.
    s.TargetRa = Header(first, {"RA"});
    if (!s.TargetRa)
        if (auto text = Text(first, "OBJCTRA")) s.TargetRa = engine::Sky::ParseAngle(*text, true);
    s.TargetDec = Header(first, {"DEC"});
    if (!s.TargetDec)
        if (auto text = Text(first, "OBJCTDEC")) s.TargetDec = engine::Sky::ParseAngle(*text, false);
    s.SiteLatitude = Header(first, {"SITELAT"});
    s.SiteLongitude = Header(first, {"SITELONG"});

    // Counts, times and sizes.
    double shot = 0, kept = 0;
    // Sizes of all frames, kept or not. The summary's median uses this list, while MedianFwhmText
    // and BestFwhmText use KeptSizes, so the two medians can differ.
    std::vector<double> allSizes;
    for (const auto& f : s.Frames) {
        shot += f.Exposure;
        if (f.Kept) {
            kept += f.Exposure;
            ++s.KeptCount;
            if (f.FwhmArcsec) s.KeptSizes.push_back(*f.FwhmArcsec);
        } else {
            s.LostSeconds += f.Exposure;
        }
        if (f.FwhmArcsec) allSizes.push_back(*f.FwhmArcsec);
        if (f.PierSide) s.HasPierSides = true;
    }
    const size_t count = s.Frames.size();
    s.HasSizes = !allSizes.empty();
    s.Summary = NightLabel(s.Night) + " · " + std::to_string(s.KeptCount) + " of " + std::to_string(count) +
                " frames kept · " + Duration(kept) + " of " + Duration(shot);
    s.Summary += allSizes.empty() ? std::string(" · scan with Metrics on for star sizes")
                                  : " · median FWHM " + Fmt(engine::Stats::Median(allSizes), "0.0") + "″";
    s.KeptFramesText = std::to_string(s.KeptCount) + " of " + std::to_string(count);
    s.KeptShareText = Fmt(double(s.KeptCount) * 100.0 / double(count), "0") + "% of frames";
    s.KeptTimeText = Duration(kept);
    s.ShotTimeText = "of " + Duration(shot);
    s.LostTimeText = s.LostSeconds > 0 ? Duration(s.LostSeconds) : "none";
    s.LostBrush = s.LostSeconds > 0 ? Amber() : Green();
    s.MedianFwhmText = s.KeptSizes.empty() ? "-" : Fmt(engine::Stats::Median(s.KeptSizes), "0.00") + "″";
    s.BestFwhmText = s.KeptSizes.empty()
                         ? "no star sizes"
                         : "best " + Fmt(*std::min_element(s.KeptSizes.begin(), s.KeptSizes.end()), "0.00") + "″";

    // Kept time per filter.
    std::map<std::string, std::vector<const ReportFrame*>> byFilter;
    for (const auto& f : s.Frames) byFilter[f.Filter].push_back(&f);
    std::vector<std::pair<int, std::string>> order;
    // Ranks filters by the position of their first letter in LRGBHOS, ignoring case: "Ha" ranks 4
    // and "OIII" 5. Others, including the "-" of frames without a filter, rank 99. Equal ranks
    // sort by name.
    for (const auto& [filter, frames] : byFilter) {
        const char c = filter.empty() ? '\0' : engine::core::ToUpperAscii(filter[0]);
        const size_t at = c ? std::string_view("LRGBHOS").find(c) : std::string_view::npos;
        order.emplace_back(at == std::string_view::npos ? 99 : int(at), filter);
    }
    std::sort(order.begin(), order.end());
    double scale = 0;
    for (const auto& [rank, filter] : order) {
        FilterKept row;
        row.Filter = filter;
        double lost[kLossKinds] = {};
        for (const ReportFrame* f : byFilter[filter]) {
            row.ShotSeconds += f->Exposure;
            if (f->Kept) row.KeptSeconds += f->Exposure;
            else lost[int(Loss::Of(*f->Row))] += f->Exposure;
        }
        // The kept segment comes first and is present even at zero seconds; losses follow in the
        // order of their kinds, and only those with time.
        row.Segments.push_back({Green(), row.KeptSeconds});
        for (int k = 0; k < kLossKinds; ++k)
            if (lost[k] > 0) row.Segments.push_back({Loss::Brush(LossKind(k)), lost[k]});
        row.KeptText = Duration(row.KeptSeconds);
        row.ShotText = "of " + Duration(row.ShotSeconds);
        row.FilterBrush = FilterColours::Brush(filter);
        row.HasFilterColour = FilterColours::Has(filter);
        scale = std::max(scale, row.ShotSeconds);
        s.Filters.push_back(std::move(row));
    }
    // All filters share the longest shot time as their scale, known only after the loop, so bars
    // can be compared: with 3 h and 1 h shot, both carry 10800.
    for (auto& row : s.Filters) row.Scale = scale;

    // Losses by cause, in cause order; the main cause in the order the causes first occur.
    double lostBy[kLossKinds] = {};
    bool occurs[kLossKinds] = {};
    std::vector<LossKind> firstSeen;
    for (const auto& f : s.Frames) {
        if (f.Kept) continue;
        const LossKind kind = Loss::Of(*f.Row);
        if (!occurs[int(kind)]) firstSeen.push_back(kind);
        occurs[int(kind)] = true;
        lostBy[int(kind)] += f.Exposure;
    }
    for (int k = 0; k < kLossKinds; ++k) {
        // Tests occurrence and not time, so a cause whose frames have no known exposure is still
        // listed.
        if (!occurs[k]) continue;
        const LossKind kind = LossKind(k);
        s.Losses.push_back({Loss::Label(kind) + ", " + Duration(lostBy[k]), Loss::Brush(kind)});
        s.RejectKinds.push_back({engine::core::ToLowerInvariant(Loss::Label(kind)), Loss::Brush(kind)});
    }
    if (s.LostSeconds <= 0) {
        s.LostCauseText = "every frame was kept";
    } else {
        // Positive lost time means at least one rejected frame, so firstSeen is not empty here.
        LossKind main = firstSeen.front();
        // The strict comparison leaves a tie with the cause that occurred first in the night.
        for (LossKind kind : firstSeen)
            if (lostBy[int(kind)] > lostBy[int(main)]) main = kind;
        const std::string label = engine::core::ToLowerInvariant(Loss::Label(main));
        // "Mostly" needs 60% of the lost time: 7 of 10 minutes of cloud gives "mostly cloud or
        // haze", 5 of 10 gives "cloud or haze the most".
        s.LostCauseText = lostBy[int(main)] >= 0.6 * s.LostSeconds ? "mostly " + label : label + " the most";
    }

    // Totals over every night of the target.
    std::set<std::string> nights;
    double allShot = 0, allKept = 0;
    // Runs over all usable rows, including those without a readable start time, which the night's
    // own frames leave out.
    for (const auto& [row, rowNight] : usable) {
        nights.insert(rowNight);
        const double seconds = Seconds(*(*row)->Result);
        allShot += seconds;
        if ((*row)->Verdict != "bad") allKept += seconds;
    }
    if (nights.size() >= 2)
        s.AllNights = "All " + std::to_string(nights.size()) + " nights: " + Duration(allKept) + " kept of " +
                      Duration(allShot) + ".";

    // Pixel scale and the rig.
    const ReportRow* rigRow = &first;
    for (const auto& f : s.Frames)
        if (f.Result().PixelScale && *f.Result().PixelScale > 0) {
            s.PixelScale = f.Result().PixelScale;
            rigRow = f.Row.get();
            break;
        }
    s.Rig = RigLine(*rigRow, s.PixelScale);

    // Meridian flips in the middle of the gap between the frames either side.
    for (size_t i = 1; i < count; ++i) {
        const ReportFrame& a = s.Frames[i - 1];
        const ReportFrame& b = s.Frames[i];
        // Only neighbouring frames are compared, and both must know their side.
        if (!a.PierSide || !b.PierSide || *a.PierSide == *b.PierSide) continue;
        const double whole = std::floor(a.Exposure);
        // Whole seconds and the remainder are converted separately into 100 ns ticks: 30.5 s is 30
        // s plus 5,000,000 ticks.
        const Ticks exposure = std::chrono::seconds(int64_t(whole)) + Ticks(int64_t((a.Exposure - whole) * 1e7));
        const UtcTime end = a.Start + exposure;
        // Measured from the end of the first exposure: a 300 s frame begun at 22:00 ends at 22:05,
        // and with the next at 22:09 the flip is placed at 22:07.
        const int64_t gap = (b.Start - end).count();
        const Ticks half(static_cast<int64_t>(std::nearbyint(double(gap) / 2.0)));
        s.MeridianFlips.push_back({*a.PierSide, *b.PierSide, end + half});
    }
    s.SamplingText = Sampling(s.Frames);
    s.HasSampling = s.PixelScale && *s.PixelScale > 0 &&
                    std::any_of(s.Frames.begin(), s.Frames.end(), [](const auto& f) { return f.FwhmPx.has_value(); });

    if (const auto ymd = ParseNight(s.Night)) {
        // The year is that of the morning, matching the last date in the label: 2024-12-31 gives
        // "Night of 31 Dec/1 Jan 2025".
        const std::chrono::year_month_day next{std::chrono::sys_days(*ymd) + std::chrono::days(1)};
        s.NightWithYear = "Night of " + NightLabel(s.Night) + " " + std::to_string(int(next.year()));
    } else {
        s.NightWithYear = s.Night;
    }
    // One point per frame in both lists, so they stay in step with Frames; a frame without a size
    // gets an empty value instead of being skipped.
    for (const auto& f : s.Frames) {
        s.KeptSpark.push_back({1.0, f.Brush});
        s.FwhmSpark.push_back({f.FwhmArcsec, f.Brush});
    }
    return report;
}

// The report as plain text, for a report filled by Build. Median, losses, sampling and all-nights
// lines are left out when there is nothing to say.
std::string SessionReport::ToText() const {
    std::string text = Target + " - " + NightWithYear + "\n" + Rig + "\n";
    text += "Kept " + KeptFramesText + " frames: " + KeptTimeText + " " + ShotTimeText + ".";
    if (!KeptSizes.empty()) text += " Median FWHM of the kept frames " + MedianFwhmText + " (" + BestFwhmText + ").";
    text += "\n";
    for (const auto& f : Filters) text += "  " + f.Filter + ": " + f.KeptText + " " + f.ShotText + "\n";
    if (!Losses.empty()) {
        std::vector<std::string> parts;
        for (const auto& l : Losses) parts.push_back(l.Text);
        text += "Lost: " + Join(parts, "; ") + "\n";
    }
    if (!SamplingText.empty()) text += SamplingText + "\n";
    if (!AllNights.empty()) text += AllNights + "\n";
    text += "Graded with Orvella\n";
    return text;
}

}  // namespace halvora::app::report
