#include "stores/MasterRecords.h"

#include <sys/stat.h>

#include <cmath>

#include "core/Invariant.h"
#include "core/Text.h"
#include "stores/MasterLibrary.h"

namespace halvora::app {

using engine::core::FormatShortest;
using engine::core::ParseDouble;
using engine::core::Trim;

std::string_view MasterKindName(MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return "Dark";
        case MasterKind::Flat: return "Flat";
        case MasterKind::DarkFlat: return "DarkFlat";
        case MasterKind::Bias: return "Bias";
    }
    return "Dark";
}

std::optional<MasterKind> ParseMasterKind(std::string_view text) {
    for (MasterKind k : {MasterKind::Dark, MasterKind::Flat, MasterKind::DarkFlat, MasterKind::Bias}) {
        if (text == MasterKindName(k)) return k;
    }
    if (auto n = engine::core::ParseInt32(text); n && *n >= 0 && *n <= 3) return static_cast<MasterKind>(*n);
    return std::nullopt;
}

namespace stores_detail {

std::optional<double> FirstNumber(const engine::HeaderMap& header, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const std::string* v = header.Find(key);
        if (!v) continue;
        if (auto d = ParseDouble(*v)) return d;
    }
    return std::nullopt;
}

std::optional<std::string> FirstText(const engine::HeaderMap& header, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const std::string* v = header.Find(key);
        if (!v || v->empty()) continue;
        return TrimmedOrNone(*v);
    }
    return std::nullopt;
}

std::optional<std::string> TrimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t = Trim(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<DateTime> ParseUtc(std::string_view text) {
    std::string s(Trim(text));
    // A blank between date and time is as good as the "T".
    if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
    std::optional<DateTime> t = DateTime::ParseIso(s);
    if (!t) return std::nullopt;
    DateTime utc;
    utc.TimeKind = DateTime::Kind::Utc;
    utc.Ticks = t->Ticks;
    if (t->TimeKind == DateTime::Kind::Local) utc.Ticks -= int64_t(t->OffsetMinutes) * 60 * DateTime::kTicksPerSecond;
    return utc;
}

std::string RoundTripText(const DateTime& utc) {
    const int64_t fraction = ((utc.Ticks % DateTime::kTicksPerSecond) + DateTime::kTicksPerSecond) %
                             DateTime::kTicksPerSecond;
    DateTime whole{utc.Ticks - fraction, DateTime::Kind::Unspecified, 0};
    std::string digits = std::to_string(fraction);
    digits.insert(0, 7 - digits.size(), '0');
    return whole.ToIso() + "." + digits + "Z";
}

}  // namespace stores_detail

namespace {

using namespace stores_detail;

std::string Opt(const std::optional<std::string>& v) { return v ? *v : std::string(); }
std::string Opt(const std::optional<double>& v) { return v ? FormatShortest(*v) : std::string(); }
std::string Opt(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : std::string(); }
std::string Opt(const std::optional<DateTime>& v) { return v ? v->ToIso() : std::string(); }
const char* Bool(bool b) { return b ? "True" : "False"; }

}  // namespace

std::string MasterInfo::FileName() const {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool MasterInfo::Exists() const {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string MasterInfo::Describe() const {
    return "MasterInfo { Path = " + Path + ", Kind = " + std::string(MasterKindName(Kind)) + ", Camera = " +
           Opt(Camera) + ", Width = " + std::to_string(Width) + ", Height = " + std::to_string(Height) +
           ", Binning = " + Opt(Binning) + ", Gain = " + Opt(Gain) + ", Offset = " + Opt(Offset) +
           ", Temperature = " + Opt(Temperature) + ", Exposure = " + Opt(Exposure) + ", Filter = " + Opt(Filter) +
           ", Date = " + Opt(Date) + ", Size = " + std::to_string(Size) +
           ", ModifiedTicks = " + std::to_string(ModifiedTicks) + ", FileName = " + FileName() +
           ", Exists = " + Bool(Exists()) + " }";
}

LightProfile LightProfile::From(const engine::FrameResult& frame) {
    const int bin = frame.AnalysisBin <= 0 ? 1 : frame.AnalysisBin;
    LightProfile p;
    p.Camera = TrimmedOrNone(frame.Instrument);
    p.Width = frame.Width * bin;
    p.Height = frame.Height * bin;
    const engine::HeaderMap& h = frame.Header;
    if (auto b = FirstNumber(h, {"XBINNING"}); b && std::isfinite(*b) && std::fabs(*b) < 2e9)
        p.Binning = static_cast<int32_t>(std::trunc(*b));
    p.Gain = FirstNumber(h, {"GAIN"});
    p.Offset = FirstNumber(h, {"OFFSET"});
    p.Temperature = FirstNumber(h, {"CCD-TEMP", "SET-TEMP"});
    p.Exposure = FirstNumber(h, {"EXPTIME", "EXPOSURE"});
    if (!p.Exposure && frame.ExpTime) p.Exposure = ParseDouble(*frame.ExpTime);
    p.Filter = TrimmedOrNone(frame.Filter);
    if (frame.DateObs) p.Date = ParseUtc(*frame.DateObs);
    return p;
}

std::string LightProfile::Describe() const {
    return "LightProfile { Camera = " + Opt(Camera) + ", Width = " + std::to_string(Width) +
           ", Height = " + std::to_string(Height) + ", Binning = " + Opt(Binning) + ", Gain = " + Opt(Gain) +
           ", Offset = " + Opt(Offset) + ", Temperature = " + Opt(Temperature) + ", Exposure = " + Opt(Exposure) +
           ", Filter = " + Opt(Filter) + ", Date = " + Opt(Date) + " }";
}

std::string MasterMatch::Folder() const { return MasterLibrary::ShortFolder(Master.Path); }

std::string MasterMatch::Display() const {
    return Master.FileName() + "  -  " + (Why.empty() ? std::string("no matching details in the header") : Why) +
           "  \u00B7  " + Folder();
}

std::string MasterMatch::Describe() const {
    return "MasterMatch { Master = " + Master.Describe() + ", Score = " + std::to_string(Score) + ", Why = " + Why +
           ", ExposureMatches = " + Bool(ExposureMatches) + ", FilterMatches = " + Bool(FilterMatches) +
           ", Folder = " + Folder() + ", Display = " + Display() + " }";
}

}  // namespace halvora::app
