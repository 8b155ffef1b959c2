/*
 * Keeps projects as folders with a "project.json" beside their pictures, and turns that file into
 * ProjectData and back. SaveFolder stages the new files under a suffix, writes a move list in one
 * atomic step and then has ApplyCommit rename them into place. Load first calls Recover, which
 * finishes a save whose list was written and discards one that never got that far. Folders being
 * saved are held in a set guarded by SavingGate, so recovery leaves a running save alone. Reading
 * is lenient: apart from the format word, unusable values fall back on defaults and are named in
 * Unusable.
 */
#include "projects/ProjectStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Leftovers.h"
#include "core/Text.h"

namespace halvora::app {
namespace fs = std::filesystem;
using engine::InvalidDataError;
using engine::IoError;
using engine::edit::CurvePoint;
using engine::edit::CurvePtr;
using engine::edit::LayerKind;
using engine::edit::LayerLook;
using engine::edit::ToneCurve;

namespace {
constexpr int64_t kTicksPerSecond = DateTime::kTicksPerSecond;
// The 719,162 days from 0001-01-01 to 1970-01-01 in 100 ns ticks; adding it turns a Unix time into
// DateTime ticks.
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts matching characters from both ends only. A text made up entirely of them gives an empty
// string, as both indexes meet.
std::string Trim(std::string s, bool (*drop)(char)) {
    size_t b = 0, e = s.size();
    while (b < e && drop(s[b])) ++b;
    while (e > b && drop(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Ticks hold the local wall clock, with the zone offset in force at that very moment, summer time
// included. For second 0 in a zone one hour ahead, Ticks is the epoch plus 36'000'000'000 and
// OffsetMinutes is 60. The fraction is in ticks and has to lie within 0 to 9'999'999, so callers
// round negative times down first.
DateTime LocalFromUnix(int64_t seconds, int64_t fraction) {
    const time_t t = time_t(seconds);
    tm local{};
    localtime_r(&t, &local);
    DateTime d;
    d.TimeKind = DateTime::Kind::Local;
    d.OffsetMinutes = int32_t(local.tm_gmtoff / 60);
    d.Ticks = kUnixEpochTicks + (seconds + local.tm_gmtoff) * kTicksPerSecond + fraction;
    return d;
}

// Lenient about content: anything but an array gives an empty list, and items that are not strings
// are skipped, so ["a", 3, "b"] reads as two texts. UnusableCheck::Texts reports such a list by
// its key.
std::vector<std::string> Texts(const JsonValue* node) {
    std::vector<std::string> out;
    if (!node || node->type != JsonValue::Type::Array) return out;
    for (const JsonValue& item : node->items)
        if (item.type == JsonValue::Type::String) out.push_back(item.text);
    return out;
}

void WriteTexts(JsonWriter& w, const std::vector<std::string>& texts) {
    w.BeginArray();
    for (const auto& t : texts) w.String(t);
    w.EndArray();
}

// JSON has no form for NaN or infinity. The null written instead makes Number return nothing on
// reading, which FromJsonValue turns into NaN again.
void NullableNumber(JsonWriter& w, double v) {
    if (std::isfinite(v)) w.Double(v);
    else w.Null();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Document helpers

namespace documents {

std::string RoundTrip(const DateTime& t) {
    // The shared writer drops a zero fraction; this form always keeps seven digits.
    std::string iso = DateTime{t.Ticks - t.Ticks % kTicksPerSecond, DateTime::Kind::Unspecified, 0}.ToIso();
    // The fraction is padded to seven digits: 1234 ticks become ".0001234". Negative ticks count
    // as a zero fraction, because a minus sign among the digits would spoil the text.
    std::string digits = std::to_string((t.Ticks < 0 ? 0 : t.Ticks) % kTicksPerSecond);
    iso += "." + std::string(7 - digits.size(), '0') + digits;
    if (t.TimeKind == DateTime::Kind::Utc) {
        iso += 'Z';
    } else if (t.TimeKind == DateTime::Kind::Local) {
        // The sign comes from the whole offset and not from the hours, so -30 minutes gives
        // "-00:30" and -330 gives "-05:30".
        const int32_t m = std::abs(t.OffsetMinutes);
        const std::string hh = std::to_string(m / 60), mm = std::to_string(m % 60);
        iso += t.OffsetMinutes < 0 ? '-' : '+';
        iso += std::string(2 - std::min<size_t>(2, hh.size()), '0') + hh + ":" +
               std::string(2 - std::min<size_t>(2, mm.size()), '0') + mm;
    }
    return iso;
}

// A time that carries a zone is converted to this machine's local time, keeping the same instant:
// 12:00+02:00 is taken back to 10:00 UTC and then given the local offset. A time without a zone is
// returned as read, since there is no instant to convert from.
std::optional<DateTime> ParseRoundTrip(std::string_view text) {
    std::optional<DateTime> t = DateTime::ParseIso(text);
    if (!t || t->TimeKind == DateTime::Kind::Unspecified) return t;
    const int64_t utcTicks = t->Ticks - int64_t(t->OffsetMinutes) * 60 * kTicksPerSecond;
    const int64_t sinceEpoch = utcTicks - kUnixEpochTicks;
    int64_t seconds = sinceEpoch / kTicksPerSecond, fraction = sinceEpoch % kTicksPerSecond;
    // Division truncates toward zero, so times before 1970 need rounding down: one tick before the
    // epoch gives second 0 and fraction -1, corrected here to second -1 and fraction 9'999'999.
    if (fraction < 0) {
        fraction += kTicksPerSecond;
        --seconds;
    }
    return LocalFromUnix(seconds, fraction);
}

// Goes by way of the system clock because the file clock's own epoch is up to the library.
// Nanoseconds before 1970 are rounded down as in ParseRoundTrip, and the rest divided by 100 gives
// ticks.
DateTime LocalTimeOf(fs::file_time_type time) {
    const auto sys = std::chrono::file_clock::to_sys(time);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    int64_t seconds = ns / 1'000'000'000, rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    return LocalFromUnix(seconds, rest / 100);
}

void PutText(JsonWriter& w, std::string_view key, std::string_view text) {
    w.Name(key);
    w.String(text);
}
void PutFlag(JsonWriter& w, std::string_view key, bool value) {
    w.Name(key);
    w.Bool(value);
}
void PutNumber(JsonWriter& w, std::string_view key, double value) {
    w.Name(key);
    w.Double(value);
}
void PutInt(JsonWriter& w, std::string_view key, int64_t value) {
    w.Name(key);
    w.Int(value);
}

// Returns nullptr both for a missing key and for a value that is no object, so callers can chain
// it without a type check. A key set to null is found and returned as a Null node. The first match
// wins. The pointer leads into the given object and is valid only as long as that lives unchanged.
const JsonValue* Member(const JsonValue& object, std::string_view key) {
    if (object.type != JsonValue::Type::Object) return nullptr;
    for (const auto& [name, value] : object.members)
        if (name == key) return &value;
    return nullptr;
}

// Numbers are held as text and converted here. One that does not parse or is not finite counts as
// absent, so callers need a single value_or for every bad case.
std::optional<double> Number(const JsonValue* node) {
    if (!node || node->type != JsonValue::Type::Number) return std::nullopt;
    const std::optional<double> v = engine::core::ParseDouble(node->text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<bool> Flag(const JsonValue* node) {
    if (!node || node->type != JsonValue::Type::Bool) return std::nullopt;
    return node->boolean;
}

JsonValue ParseFile(const fs::path& path) {
    std::string text = engine::core::ReadWholeFile(path);
    // A byte order mark, which some text editors put in front of UTF-8, is dropped before parsing.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    try {
        return ParseJson(text);
    } catch (const InvalidDataError& e) {
        // The reader's words without its own "settings text" start, and the file named.
        std::string reason = e.what();
        // Has to match the start of the parser's message word for word. With it, "The settings
        // text is not valid JSON: x." ends up as "The file <path> is damaged (not valid JSON:
        // x)."; trailing dots are cut so that none stands before the bracket. A message with
        // another start is put in the brackets whole.
        const std::string start = "The settings text is not valid JSON: ";
        if (reason.rfind(start, 0) == 0) reason = "not valid JSON: " + reason.substr(start.size());
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        throw InvalidDataError("The file " + path.string() + " is damaged (" + reason + ").");
    }
}

// ParseFile's own errors already start with "The file " and name the path, so they pass unchanged;
// the others get the path put in front.
std::string DamagedSentence(const fs::path& file, const std::exception& e) {
    const std::string message = e.what();
    if (message.rfind("The file ", 0) == 0) return message;
    return "The file " + file.string() + " could not be read: " + message;
}

}  // namespace documents

using documents::Flag;
using documents::Member;
using documents::Number;

// ---------------------------------------------------------------------------------------------
// Data

bool ProjectData::operator==(const ProjectData& o) const {
    // NaN stands for an unknown sky noise and is unequal to itself, so a plain comparison would
    // make a project without that value differ from its own copy. Unusable takes no part in the
    // comparison: it tells about the file that was read, not about the project.
    auto sameNumber = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    return Name == o.Name && Kind == o.Kind && Title == o.Title && Detail == o.Detail && FileStem == o.FileStem &&
           Created == o.Created && Saved == o.Saved && FitFullResolution == o.FitFullResolution &&
           sameNumber(SkyNoise, o.SkyNoise) && sameNumber(SkyNoisePeak, o.SkyNoisePeak) && HasStars == o.HasStars &&
           StarsFromThis == o.StarsFromThis && StarsFrom == o.StarsFrom && SkyLook == o.SkyLook &&
           StarsLook == o.StarsLook && BaseSkyLook == o.BaseSkyLook && BaseStarsLook == o.BaseStarsLook &&
           Steps == o.Steps && FrameOn == o.FrameOn && FrameStyle == o.FrameStyle && FrameTitle == o.FrameTitle &&
           FrameSubtitle == o.FrameSubtitle && Inputs == o.Inputs && SkyAnchor == o.SkyAnchor;
}

// ---------------------------------------------------------------------------------------------
// Folders

fs::path ProjectStore::Root() {
    const fs::path home = SyncPaths::Home();
    fs::path docs = SyncPaths::UserFolder(SyncPaths::UserFolderKind::Documents);
    // Trailing slashes are cut so that "/home/u/" and "/home/u" compare equal; a lone "/" stays.
    auto bare = [](const fs::path& p) {
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    // The Documents setting can be empty or point at the home folder itself. Both cases use
    // "Documents" below home, so projects do not land directly in the home folder.
    if (docs.empty() || bare(docs) == bare(home)) docs = home / "Documents";
    return docs / "Orvella";
}

// Turns a title into a single folder name. " a/b:c. " is trimmed, becomes "a_b_c." and ends as
// "a_b_c". Dots go from both ends, so the result is neither hidden nor "..", and a name with
// nothing left, such as "...", becomes "Project". Exists and NewFolder both pass their names
// through here, so the two agree on the folder meant.
std::string ProjectStore::SafeName(const std::string& name) {
    std::string s = Trim(name, IsSpace);
    for (char& c : s)
        if (c == '\0' || c == '/' || c == ':' || c == '\\') c = '_';
    s = Trim(s, IsSpace);
    s = Trim(s, [](char c) { return c == '.'; });
    return s.empty() ? "Project" : s;
}

fs::path ProjectStore::NewFolder(const std::string& name) {
    const std::string safe = SafeName(name);
    const fs::path root = Root();
    fs::path candidate = root / safe;
    std::error_code ec;
    // The status of the entry itself is asked, so a link that points nowhere still counts as
    // taken. If "M31" exists the next tries are "M31 (2)" and "M31 (3)". Nothing is created here;
    // the name was free at the time of the call and is not reserved.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = root / (safe + " (" + std::to_string(n) + ")");
    return candidate;
}

bool ProjectStore::Exists(const std::string& name) {
    std::error_code ec;
    return fs::is_directory(Root() / SafeName(name), ec);
}

// Makes an entry for each subfolder that holds a project file. Because Load runs Recover, listing
// can change the disk: it may finish or clear away an interrupted save. One unreadable project
// does not stop the others. A missing root gives an empty list, while a root that cannot be opened
// throws.
std::vector<ProjectInfo> ProjectStore::List(std::vector<std::string>* damaged) {
    std::vector<ProjectInfo> out;
    const fs::path root = Root();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    fs::directory_iterator it(root, ec);
    // The message is the system's reason alone: the window names the folder around it.
    if (ec) throw IoError(ec.message() + ".");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failure while stepping through the root ends the listing with the projects gathered so
        // far.
        if (ec) break;
        const fs::path folder = it->path();
        std::error_code fileEc;
        if (!it->is_directory(fileEc) || !fs::is_regular_file(folder / kFileName, fileEc)) continue;
        try {
            ProjectInfo info;
            info.Folder = folder;
            info.Data = Load(folder);
            if (fs::is_regular_file(folder / "preview.jpg", fileEc)) info.Preview = folder / "preview.jpg";
            for (fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, fileEc),
                 end;
                 !fileEc && walk != end; walk.increment(fileEc)) {
                std::error_code sizeEc;
                if (walk->is_regular_file(sizeEc)) {
                    // Size errors are kept apart from the walk's own error code: a file that
                    // vanishes in between adds nothing and the walk goes on.
                    const auto size = walk->file_size(sizeEc);
                    if (!sizeEc) info.Bytes += int64_t(size);
                }
            }
            out.push_back(std::move(info));
        } catch (const engine::Error& e) {
            // unreadable, malformed or not a project: left out of the cards, named in `damaged`
            if (damaged) damaged->push_back(documents::DamagedSentence(folder / kFileName, e));
        } catch (const fs::filesystem_error& e) {
            if (damaged) damaged->push_back(documents::DamagedSentence(folder / kFileName, e));
        }
    }
    // Newest first. Projects with the same saved time keep the order in which the folder listing
    // gave them, and those with zero ticks come after the dated ones.
    std::stable_sort(out.begin(), out.end(),
                     [](const ProjectInfo& a, const ProjectInfo& b) { return a.Data.Saved.Ticks > b.Data.Saved.Ticks; });
    return out;
}

ProjectData ProjectStore::Load(const fs::path& folder) {
    try {
        Recover(folder);
    } catch (const std::exception&) {
        // an unfinishable save leaves the folder as it is; reading goes on with what is there
    }
    const JsonValue root = documents::ParseFile(folder / kFileName);
    // The folder's own name stands in for a missing name or title. A path ending in a slash has an
    // empty filename, so pass the folder without one.
    return FromJsonValue(root, folder.filename().string());
}

ProjectData ProjectStore::FromJson(std::string_view text, const std::string& folderName) {
    return FromJsonValue(ParseJson(text), folderName);
}

namespace {
// The members of "skyAnchor", in writing order.
constexpr const char* kAnchorKeys[] = {"floor",  "noise",       "channelScale", "noiseRatio", "sampleMax",
                                       "median", "sampleNoise", "low",          "p5",         "p20"};
// The values of a project file that are there but cannot be used, named as "skyLook.brightness".
std::vector<std::string> UnusableValues(const JsonValue& root);
}  // namespace

// The format word is the one thing demanded; every other key may be missing or of the wrong kind
// and then takes the default given here. The "version" that ToJson writes is not looked at.
ProjectData ProjectStore::FromJsonValue(const JsonValue& root, const std::string& folderName) {
    if (root.type != JsonValue::Type::Object) throw InvalidDataError("project.json is not a project.");
    const JsonValue* format = Member(root, "format");
    if (!format || format->type != JsonValue::Type::String || format->text != kFormat)
        throw InvalidDataError("project.json is not a Orvella project.");
    ProjectData d;
    d.Name = Str(root, "name", folderName);
    d.Kind = Str(root, "kind", "picture");
    d.Title = Str(root, "title", folderName);
    d.Detail = Str(root, "detail", "");
    d.FileStem = Str(root, "fileStem", "picture");
    d.Created = Date(root, "created");
    d.Saved = Date(root, "saved");
    d.FitFullResolution = Flag(Member(root, "fitFullResolution")).value_or(false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    d.SkyNoise = Number(Member(root, "skyNoise")).value_or(nan);
    d.SkyNoisePeak = Number(Member(root, "skyNoisePeak")).value_or(nan);
    d.HasStars = Flag(Member(root, "hasStars")).value_or(false);
    d.StarsFromThis = Flag(Member(root, "starsFromThis")).value_or(false);
    d.StarsFrom = Str(root, "starsFrom", "");
    const JsonValue* sky = Member(root, "skyLook");
    const JsonValue* stars = Member(root, "starsLook");
    d.SkyLook = LookFrom(sky, LayerKind::Sky);
    d.StarsLook = LookFrom(stars, LayerKind::Stars);
    // Without a base look, or with null there, the current look also serves as the base. A base
    // look that is there but is no object still goes to LookFrom, which answers with the layer's
    // defaults.
    auto present = [](const JsonValue* v) { return v && v->type != JsonValue::Type::Null; };
    const JsonValue* baseSky = Member(root, "baseSkyLook");
    const JsonValue* baseStars = Member(root, "baseStarsLook");
    d.BaseSkyLook = LookFrom(present(baseSky) ? baseSky : sky, LayerKind::Sky);
    d.BaseStarsLook = LookFrom(present(baseStars) ? baseStars : stars, LayerKind::Stars);
    d.Steps = Texts(Member(root, "steps"));
    if (const JsonValue* frame = Member(root, "frame"); frame && frame->type == JsonValue::Type::Object) {
        d.FrameOn = Flag(Member(*frame, "on")).value_or(false);
        // The fraction is cut and the value clamped before the cast, since converting a double
        // outside the int32_t range is undefined. So 2.9 gives 2 and 1e12 gives INT32_MAX.
        if (const auto style = Number(Member(*frame, "style")))
            d.FrameStyle = int32_t(std::clamp(std::trunc(*style), double(INT32_MIN), double(INT32_MAX)));
        d.FrameTitle = Str(*frame, "title", "");
        d.FrameSubtitle = Str(*frame, "subtitle", "");
    }
    d.Inputs = Texts(Member(root, "inputs"));
    // Older projects have none; an anchor with a value missing or not finite counts as none.
    if (const JsonValue* anchor = Member(root, "skyAnchor"); anchor && anchor->type == JsonValue::Type::Object) {
        ProjectSkyAnchor a;
        // Must stay in the order of kAnchorKeys, as must the array in ToJson: values and keys are
        // matched by index alone, and a swap would store numbers under the wrong names without any
        // error.
        double* fields[] = {&a.Floor, &a.Noise, &a.ChannelScale, &a.NoiseRatio, &a.Sample.DataMax, &a.Sample.Median,
                            &a.Sample.Noise, &a.Sample.Low, &a.Sample.P5, &a.Sample.P20};
        bool whole = true;
        for (size_t i = 0; i < std::size(kAnchorKeys); ++i) {
            const std::optional<double> v = Number(Member(*anchor, kAnchorKeys[i]));
            // One missing number drops the entire anchor, so the editor does not get a mix of
            // stored values and defaults. "neutralized" may be missing and then counts as false.
            whole = whole && v.has_value();
            if (v) *fields[i] = *v;
        }
        a.Neutralized = Flag(Member(*anchor, "neutralized")).value_or(false);
        if (whole) d.SkyAnchor = a;
    }
    // Looks at the JSON again instead of at the finished data, where a default can no longer be
    // told from a stored value.
    d.Unusable = UnusableValues(root);
    return d;
}

// Writes the keys that FromJsonValue reads; a new field needs a line in both, and in
// UnusableValues if it can be of the wrong kind. Unknown noise goes out as null, and the base
// looks are always written, even when equal to the current ones.
std::string ProjectStore::ToJson(const ProjectData& d) {
    JsonWriter w;
    w.BeginObject();
    documents::PutText(w, "format", kFormat);
    documents::PutInt(w, "version", 1);
    documents::PutText(w, "name", d.Name);
    documents::PutText(w, "kind", d.Kind);
    documents::PutText(w, "title", d.Title);
    documents::PutText(w, "detail", d.Detail);
    documents::PutText(w, "fileStem", d.FileStem);
    w.Name("created");
    w.PlainString(documents::RoundTrip(d.Created));
    w.Name("saved");
    w.PlainString(documents::RoundTrip(d.Saved));
    documents::PutFlag(w, "fitFullResolution", d.FitFullResolution);
    w.Name("skyNoise");
    NullableNumber(w, d.SkyNoise);
    w.Name("skyNoisePeak");
    NullableNumber(w, d.SkyNoisePeak);
    documents::PutFlag(w, "hasStars", d.HasStars);
    documents::PutFlag(w, "starsFromThis", d.StarsFromThis);
    documents::PutText(w, "starsFrom", d.StarsFrom);
    w.Name("skyLook");
    LookToJson(w, d.SkyLook);
    w.Name("starsLook");
    LookToJson(w, d.StarsLook);
    w.Name("baseSkyLook");
    LookToJson(w, d.BaseSkyLook);
    w.Name("baseStarsLook");
    LookToJson(w, d.BaseStarsLook);
    w.Name("steps");
    WriteTexts(w, d.Steps);
    w.Name("frame");
    w.BeginObject();
    documents::PutFlag(w, "on", d.FrameOn);
    documents::PutInt(w, "style", d.FrameStyle);
    documents::PutText(w, "title", d.FrameTitle);
    documents::PutText(w, "subtitle", d.FrameSubtitle);
    w.EndObject();
    w.Name("inputs");
    WriteTexts(w, d.Inputs);
    if (const auto& a = d.SkyAnchor) {
        const double fields[] = {a->Floor,          a->Noise,         a->ChannelScale, a->NoiseRatio, a->Sample.DataMax,
                                 a->Sample.Median,  a->Sample.Noise,  a->Sample.Low,   a->Sample.P5,  a->Sample.P20};
        // An anchor with a value that is not finite is left out as a whole, because reading would
        // reject it anyway.
        if (std::all_of(std::begin(fields), std::end(fields), [](double v) { return std::isfinite(v); })) {
            w.Name("skyAnchor");
            w.BeginObject();
            for (size_t i = 0; i < std::size(kAnchorKeys); ++i) documents::PutNumber(w, kAnchorKeys[i], fields[i]);
            documents::PutFlag(w, "neutralized", a->Neutralized);
            w.EndObject();
        }
    }
    w.EndObject();
    return w.Take();
}

// Replaces the project file alone, without the staging and move list of SaveFolder. It neither
// enters the folder in SavingFolders nor calls the saved listeners.
void ProjectStore::SaveJson(const fs::path& folder, const ProjectData& data) {
    const std::string text = ToJson(data);
    engine::core::WriteFileAtomically(folder / kFileName, text);
}

std::vector<fs::path> ProjectStore::InputPaths(const fs::path& folder, const ProjectData& data) {
    // Inputs are copies the save put inside the folder: a name that leads out of it (an absolute
    // path, "..", or a link pointing elsewhere) is not one, and "Save project" would copy it in.
    std::error_code ec;
    // Links in the folder's own path are resolved here, so that the resolved inputs below can be
    // compared with it by their path parts.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    std::vector<fs::path> out;
    if (ec) return out;
    auto inside = [&](const fs::path& p) {
        // The relative path of something outside starts with "..", and that of the folder itself
        // is "."; an empty one means the two have no common base.
        const fs::path relative = p.lexically_relative(base);
        return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
    };
    for (const std::string& entry : data.Inputs) {
        if (entry.empty() || fs::path(entry).is_absolute()) continue;
        const fs::path full = (folder / entry).lexically_normal();
        std::error_code fileEc;
        if (!fs::is_regular_file(full, fileEc)) continue;
        const fs::path real = fs::weakly_canonical(full, fileEc);
        // Both the written name and the resolved target have to lie inside. "inputs/../../x.fits"
        // fails by its name; "inputs/a.fits" that links to another folder passes by name and fails
        // by its target. The path handed out is the unresolved one, and entries keep their stored
        // order.
        if (fileEc || !inside((base / entry).lexically_normal()) || !inside(real)) continue;
        out.push_back(full);
    }
    return out;
}

// The two layouts exclude each other: with stars there are "starless.fits" and "stars.fits",
// without them "picture.fits". A file that is already gone is no error for fs::remove, so only a
// real failure throws.
void ProjectStore::RemoveStaleLayers(const fs::path& folder, const ProjectData& data) {
    const std::vector<const char*> stale =
        data.HasStars ? std::vector<const char*>{"picture.fits"} : std::vector<const char*>{"starless.fits", "stars.fits"};
    for (const char* name : stale) {
        std::error_code ec;
        fs::remove(folder / name, ec);
        if (ec) throw IoError("Could not delete " + (folder / name).string() + ": " + ec.message() + ".");
    }
}

namespace {

// ReadCommit compares the complete line, number included, so a list that starts in any other way
// is treated as unusable and not carried out.
constexpr const char* kCommitHeader = "orvella-project-commit 1";

// Folders a save of this process is writing into; Recover keeps out of them.
std::mutex& SavingGate() {
    // A static inside a function is created on first use, and safely from several threads, so it
    // is ready even when called during start-up.
    static std::mutex gate;
    return gate;
}
std::set<std::string>& SavingFolders() {
    // Touch only while holding SavingGate. The entries are FolderKey texts, not the paths as
    // callers wrote them.
    static std::set<std::string> folders;
    return folders;
}

std::mutex& ListenerGate() {
    static std::mutex gate;
    return gate;
}
int& LastListenerId() {
    // Counts up under ListenerGate and starts handing out at 1; ids are not used again after a
    // removal.
    static int id = 0;
    return id;
}
std::vector<std::pair<int, std::function<void()>>>& SavedListeners() {
    static std::vector<std::pair<int, std::function<void()>>> listeners;
    return listeners;
}
// Copied out first: a listener may add or remove listeners.
void TellSavedListeners() {
    std::vector<std::pair<int, std::function<void()>>> listeners;
    {
        std::lock_guard guard(ListenerGate());
        listeners = SavedListeners();
    }
    // Called without the lock, since the mutex cannot be locked twice by one thread and a listener
    // that adds another would hang. A listener removed after the copy was made still gets this one
    // call.
    for (const auto& entry : listeners) entry.second();
}

// Gives different spellings of one folder, relative or through a link, the same key, so that two
// saves of it meet in SavingFolders. The weak form is needed because a first save asks before the
// folder exists. If resolving fails, the path as given is used.
std::string FolderKey(const fs::path& folder) {
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    return (ec ? folder : full).lexically_normal().string();
}

// A name the move list may hold: a relative path inside the folder.
bool IsPlainName(const std::string& name) {
    // "inputs/a.fits" passes; "", "/a.fits", "../a.fits" and "inputs/../a.fits" do not. It is
    // asked when a save stages a file and again when a move list is read back, as that list may
    // come from another machine.
    if (name.empty() || name.front() == '/') return false;
    for (const auto& element : fs::path(name))
        if (element == ".." || element == ".") return false;
    return true;
}

// A descriptor closed on every path out of its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source is left at -1, so that its destructor closes nothing and each descriptor is
    // closed exactly once.
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            // The old descriptor is closed only after the new one was opened, because the right
            // side is evaluated first. OpenHolder relies on this when it steps from a folder to
            // one inside it.
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    bool Ok() const { return fd >= 0; }
};

// Project folders arrive from other machines, so every step of a commit or a discard works from
// the project folder's own descriptor and never follows a link: not the folder itself, not a
// folder on the way to a name ("inputs" pointing elsewhere), not the name itself.
constexpr int kNoFollowFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Fd OpenProjectFolder(const fs::path& folder) { return Fd(::open(folder.c_str(), kNoFollowFolder)); }

// The folder that holds `name` (a plain relative name) inside the project folder, each folder on the
// way opened without following a link. Not open: errno says why (ENOENT: a folder is missing;
// ELOOP or ENOTDIR: one is a link or no folder).
Fd OpenHolder(int root, const std::string& name, std::string& leaf) {
    const fs::path path(name);
    std::vector<std::string> parts;
    for (const auto& element : path)
        if (!element.empty()) parts.push_back(element.string());
    if (parts.empty()) {
        errno = ENOENT;
        return Fd();
    }
    // For "inputs/a.fits" the leaf is "a.fits" and "inputs" is left to open; for "picture.fits"
    // nothing is left and the result is a duplicate of the root descriptor.
    leaf = parts.back();
    parts.pop_back();
    // Duplicated because current closes what it holds, while the caller goes on using root. The
    // folders are opened one by one since O_NOFOLLOW judges only the last part of a path; opening
    // "a/b" in one call would follow a link at "a".
    Fd current(::dup(root));
    for (const std::string& part : parts) {
        if (!current.Ok()) break;
        current = Fd(::openat(current.fd, part.c_str(), kNoFollowFolder));
    }
    return current;
}

[[noreturn]] void RefuseLinked(const char* doing, const fs::path& folder, const std::string& name) {
    throw IoError("Could not " + std::string(doing) + " " + (folder / name).string() +
                  ": a folder on its way is a link to another place, so the project folder was left as it is.");
}

// Syncing a folder's descriptor makes the renames and deletions in it durable. The result is not
// used, so a file system that cannot sync folders does not fail the save.
void SyncFd(int fd) {
    if (fd >= 0) ::fsync(fd);
}

struct CommitList {
    std::vector<std::string> Moves;    // "<name>.saving" goes over "<name>"
    std::vector<std::string> Deletes;  // layers of the other layout
};

// For a picture without stars the lines are the header, "move picture.fits", "move project.json",
// "delete starless.fits", "delete stars.fits" and "end". The last line is how ReadCommit tells a
// complete list from one cut short.
std::string CommitText(const CommitList& list) {
    std::string text = std::string(kCommitHeader) + "\n";
    for (const std::string& m : list.Moves) text += "move " + m + "\n";
    for (const std::string& d : list.Deletes) text += "delete " + d + "\n";
    text += "end\n";
    return text;
}

// All or nothing: a file that cannot be read, a wrong header, an unknown line, a name that leads
// out of the folder or a missing "end" each give no list. Carrying out half of one could mix the
// layers of two saves.
std::optional<CommitList> ReadCommit(const fs::path& file) {
    std::string text;
    try {
        text = engine::core::ReadWholeFile(file);
    } catch (const engine::Error&) {
        return std::nullopt;
    }
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kCommitHeader) return std::nullopt;
    CommitList list;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        // 5 and 7 are the lengths of "move " and "delete ". A line such as "move ../x" fails the
        // name check, does not match the second test either and so rejects the list.
        if (line.rfind("move ", 0) == 0 && IsPlainName(line.substr(5))) list.Moves.push_back(line.substr(5));
        else if (line.rfind("delete ", 0) == 0 && IsPlainName(line.substr(7))) list.Deletes.push_back(line.substr(7));
        else return std::nullopt;
    }
    if (!ended) return std::nullopt;
    return list;
}

// Carries out a written move list; every step may already have been done by an earlier try.
void ApplyCommit(const fs::path& folder, const CommitList& list) {
    const Fd root(OpenProjectFolder(folder));
    if (!root.Ok())
        throw IoError("Could not finish the save in " + folder.string() + ": " +
                      (errno == ELOOP || errno == ENOTDIR ? std::string("the folder is a link to another place.")
                                                          : std::string(std::strerror(errno)) + "."));
    for (const std::string& name : list.Moves) {
        std::string leaf;
        const Fd holder(OpenHolder(root.fd, name, leaf));
        if (!holder.Ok()) {
            // Going on is right here because the list may be run a second time, after the first
            // run had already moved some files.
            if (errno == ENOENT) continue;  // nothing staged there
            RefuseLinked("move", folder, name + ProjectStore::kStagedSuffix);
        }
        const std::string staged = leaf + ProjectStore::kStagedSuffix;
        struct stat st {};
        if (::fstatat(holder.fd, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The staged file lies beside its target, so this is a rename within one folder: it
        // replaces the old file in one step, and a reader sees either the old or the new one.
        if (::renameat(holder.fd, staged.c_str(), holder.fd, leaf.c_str()) != 0)
            throw IoError("Could not move " + (folder / (name + ProjectStore::kStagedSuffix)).string() +
                          " into place: " + std::strerror(errno) + ".");
    }
    for (const std::string& name : list.Deletes) {
        std::string leaf;
        const Fd holder(OpenHolder(root.fd, name, leaf));
        if (!holder.Ok()) {
            if (errno == ENOENT) continue;  // already gone
            RefuseLinked("delete", folder, name);
        }
        // A link is removed itself, never what it points at; an empty folder goes as well.
        if (::unlinkat(holder.fd, leaf.c_str(), 0) != 0 && errno != ENOENT &&
            !(errno == EISDIR && ::unlinkat(holder.fd, leaf.c_str(), AT_REMOVEDIR) == 0))
            throw IoError("Could not delete " + (folder / name).string() + ": " + std::strerror(errno) + ".");
    }
    // The order matters: the renames have to be on disk before the move list is removed. Were the
    // list to vanish first, a power cut could leave old and new files mixed with nothing to finish
    // the work. "inputs" is synced separately because syncing a folder covers its own entries, not
    // those of folders inside it.
    SyncFd(root.fd);
    if (const Fd inputs(::openat(root.fd, "inputs", kNoFollowFolder)); inputs.Ok()) SyncFd(inputs.fd);
    ::unlinkat(root.fd, ProjectStore::kCommitFile, 0);
    // Makes the removal of the move list durable as well. Should it come back after a crash,
    // running it again finds nothing staged to move.
    SyncFd(root.fd);
}

// Clears away what a save left before its move list was written; the finished files stay as they
// are. It must not run for a folder that another save is filling, because that save's staged files
// look the same. Staged names are looked for in the project folder and in "inputs", not deeper.
void DiscardStaged(const fs::path& folder) {
    const Fd root(OpenProjectFolder(folder));
    if (!root.Ok()) return;  // gone, or a link: nothing of ours to discard
    for (const char* place : {".", "inputs"}) {
        const Fd holder(::openat(root.fd, place, kNoFollowFolder));
        if (!holder.Ok()) continue;
        // fdopendir takes over the descriptor it is given.
        DIR* listing = ::fdopendir(::dup(holder.fd));
        if (!listing) continue;
        // Names are collected first and deleted after the listing is closed, so that deleting does
        // not disturb the reading of the folder.
        std::vector<std::string> staged;
        const std::string suffix = ProjectStore::kStagedSuffix;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // Also matches the part file of a staged file whose own writing was cut off. Folders
            // with such a name are left alone by the check below.
            const bool isStaged = engine::core::EndsWithIgnoreCase(name, suffix) ||
                                  engine::core::EndsWithIgnoreCase(name, suffix + ".part");
            struct stat st {};
            if (isStaged && ::fstatat(holder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                staged.push_back(name);
        }
        ::closedir(listing);
        for (const std::string& name : staged) ::unlinkat(holder.fd, name.c_str(), 0);
    }
    ::unlinkat(root.fd, (std::string(ProjectStore::kCommitFile) + ".part").c_str(), 0);
    // Part files of the project's own files and of input copies that a killed save left; a
    // copy still being made keeps changing, so only one left alone for long goes. The sweep
    // looks at each entry without following links.
    engine::core::SweepOwnTemporaries(folder, engine::core::kLeftoverAge, 1);
}

// The caller holds SavingGate. A readable move list means the save had been decided, so it is
// finished; an unreadable one is removed, and then, as with no list at all, the staged files are
// discarded.
void RecoverUnlocked(const fs::path& folder) {
    // A project folder that is itself a link leads somewhere else: it is read, never changed.
    struct stat self {};
    if (::lstat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return;
    const fs::path commit = folder / ProjectStore::kCommitFile;
    struct stat st {};
    if (::lstat(commit.c_str(), &st) == 0) {
        // The entry itself was examined, so a link or a pipe under this name is not opened for
        // reading.
        if (S_ISREG(st.st_mode)) {
            if (const std::optional<CommitList> list = ReadCommit(commit)) {
                // If this throws, the move list stays in the folder and the next recovery tries
                // again.
                ApplyCommit(folder, *list);
                return;
            }
        }
        // Never complete (it is written atomically), or no file of ours: not ours to act on.
        if (const Fd root(OpenProjectFolder(folder)); root.Ok()) ::unlinkat(root.fd, ProjectStore::kCommitFile, 0);
    }
    DiscardStaged(folder);
}

}  // namespace

void ProjectStore::Recover(const fs::path& folder) {
    std::lock_guard guard(SavingGate());
    // The staged files of a running save look like leftovers, and discarding them would ruin it.
    // The gate stays locked during the recovery, so no save can enter the folder meanwhile.
    if (SavingFolders().count(FolderKey(folder))) return;
    RecoverUnlocked(folder);
}

void ProjectStore::SaveFolder(const fs::path& folder, const ProjectData& data, const std::vector<ProjectFileWrite>& files,
                              std::stop_token stop) {
    // Worked out once, before the folder may exist, and reused for the release: the text erased
    // has to be the text inserted.
    const std::string key = FolderKey(folder);
    {
        std::lock_guard guard(SavingGate());
        if (!SavingFolders().insert(key).second)
            throw IoError("The project " + folder.string() + " is being saved already.");
        try {
            // An earlier interrupted save is finished or cleared first, so that its staged files
            // cannot be mixed with the new ones. The key is taken out by hand on failure, because
            // the object that releases it is not built yet.
            RecoverUnlocked(folder);
        } catch (...) {
            SavingFolders().erase(key);
            throw;
        }
    }
    // The folder is free again before anyone hears of the save and lists it.
    struct Release {
        std::string key;
        bool saved = false;
        ~Release() {
            {
                std::lock_guard guard(SavingGate());
                SavingFolders().erase(key);
            }
            // Runs on the saving thread, and only after a save that went through. It is inside a
            // destructor, which may not throw, so an exception leaving a listener would end the
            // program.
            if (saved) TellSavedListeners();
        }
    } release{key};

    fs::create_directories(folder);
    // The commit refuses to work through a link, so a save into one would never finish.
    if (std::error_code linkEc; fs::is_symlink(folder, linkEc))
        throw IoError("The project folder " + folder.string() +
                      " is a link to another place; save the project in a folder of its own.");
    CommitList list;
    try {
        for (const ProjectFileWrite& file : files) {
            if (stop.stop_requested()) throw engine::CancelledError();
            // "project.json" is refused as an extra file because it is written below from the
            // given data and goes last in the move list.
            if (!IsPlainName(file.Name) || file.Name == kFileName)
                throw engine::ArgumentError("A project file name is not a plain name inside the folder.");
            const fs::path staged = folder / (file.Name + kStagedSuffix);
            if (staged.has_parent_path()) fs::create_directories(staged.parent_path());
            // The callback gets the staged path, so the files of the previous save stay untouched
            // however long writing takes or however it fails. The final name is listed only once
            // the callback has returned.
            file.Write(staged);
            list.Moves.push_back(file.Name);
        }
        // The last place where a stop request counts. Once the move list is written, the save is
        // carried through.
        if (stop.stop_requested()) throw engine::CancelledError();
        engine::core::WriteFileAtomically(folder / (std::string(kFileName) + kStagedSuffix), ToJson(data));
    } catch (...) {
        // No move list exists yet, so removing the staged files leaves the project as the last
        // save made it.
        DiscardStaged(folder);
        throw;
    }
    // "project.json" goes last, so a reader that does not recover still meets its layers first.
    list.Moves.push_back(kFileName);
    // A project that changes its layout must not keep the other layout's layers. Files that do not
    // exist are passed over by ApplyCommit.
    if (data.HasStars) list.Deletes = {"picture.fits"};
    else list.Deletes = {"starless.fits", "stars.fits"};
    // The commit: from here on the new save is the project.
    engine::core::WriteFileAtomically(folder / kCommitFile, CommitText(list));
    // If this fails, the caller gets the error and the listeners hear nothing, yet the move list
    // remains and the next Load or SaveFolder finishes the work.
    ApplyCommit(folder, list);
    release.saved = true;
}

// The returned id is what RemoveSavedListener needs. Listeners are called in the order they were
// added, on the thread that saved, so one that touches the window has to switch threads itself.
int ProjectStore::AddSavedListener(std::function<void()> listener) {
    std::lock_guard guard(ListenerGate());
    const int id = ++LastListenerId();
    SavedListeners().emplace_back(id, std::move(listener));
    return id;
}

void ProjectStore::RemoveSavedListener(int id) {
    std::lock_guard guard(ListenerGate());
    auto& listeners = SavedListeners();
    // An unknown id, or one already removed, changes nothing.
    std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
}

// The fallback covers a missing key and a value of another type. An empty string in the file is a
// value and is kept.
std::string ProjectStore::Str(const JsonValue& object, std::string_view key, const std::string& fallback) {
    const JsonValue* v = Member(object, key);
    return v && v->type == JsonValue::Type::String ? v->text : fallback;
}

// A missing or unreadable date becomes a default DateTime instead of an error, so a damaged date
// does not block the project.
DateTime ProjectStore::Date(const JsonValue& object, std::string_view key) {
    const JsonValue* v = Member(object, key);
    if (!v || v->type != JsonValue::Type::String) return DateTime{};
    return documents::ParseRoundTrip(v->text).value_or(DateTime{});
}

// ---------------------------------------------------------------------------------------------
// Looks and curves

namespace {

// The look object's 54 keys in writing order. Reading and writing both walk this one table; the
// older-file rules are applied after it.
struct LookKey {
    // Type decides which of the member pointers below is set: Number, Flag and Curve entries carry
    // one, while the remaining kinds are handled by name in each switch and leave all three null.
    enum Kind { Mode, Flag, Number, StarReduceStar, ScnrMaximum, KeepBrightness, Curve } Type;
    const char* Key;
    double LayerLook::*NumberMember = nullptr;
    // What a missing number reads as: the layer's own default, or a fixed 0 or 1 whatever that
    // default is.
    enum Fallback { LayerDefault, Zero, One } Missing = LayerDefault;
    bool LayerLook::*FlagMember = nullptr;
    CurvePtr LayerLook::*CurveMember = nullptr;
};

LookKey Num(const char* key, double LayerLook::*member, LookKey::Fallback missing = LookKey::LayerDefault) {
    return {LookKey::Number, key, member, missing};
}

const std::vector<LookKey>& LookKeys() {
    using L = LayerLook;
    // A new number, flag or curve needs one entry here and is then read, written and checked.
    // Entry order is the order in the file. The key texts are the file format, so changing one
    // makes existing projects fall back on the default for it.
    static const std::vector<LookKey> keys = {
        {LookKey::Mode, "mode"},
        {LookKey::Flag, "preStretched", nullptr, LookKey::LayerDefault, &L::IsPreStretched},
        Num("brightness", &L::Brightness), Num("blackClip", &L::BlackClip), Num("white", &L::White),
        Num("highlightCompress", &L::HighlightCompress), Num("colorKeep", &L::ColorKeep),
        Num("contrast", &L::Contrast), Num("channelStretch", &L::ChannelStretch), Num("shadows", &L::Shadows),
        Num("shadowRange", &L::ShadowRange), Num("highlightsTone", &L::Highlights), Num("toneRadius", &L::ToneRadius),
        Num("skyProtect", &L::SkyProtect), Num("contrastShadows", &L::ContrastShadows),
        Num("contrastMidtones", &L::ContrastMidtones), Num("contrastHighlights", &L::ContrastHighlights),
        Num("detailSize", &L::DetailSize), Num("darkStructures", &L::DarkStructures),
        Num("fineDetail", &L::FineDetail), Num("temperature", &L::Temperature), Num("tint", &L::Tint),
        Num("hueRed", &L::HueRed, LookKey::Zero), Num("hueYellow", &L::HueYellow, LookKey::Zero),
        Num("hueGreen", &L::HueGreen, LookKey::Zero), Num("hueCyan", &L::HueCyan, LookKey::Zero),
        Num("hueBlue", &L::HueBlue, LookKey::Zero), Num("hueMagenta", &L::HueMagenta, LookKey::Zero),
        Num("haloMagenta", &L::HaloMagenta), Num("starReduce", &L::StarReduce),
        {LookKey::StarReduceStar, "starReduceStar"},
        Num("saturation", &L::Saturation), Num("satRed", &L::SatRed), Num("satYellow", &L::SatYellow),
        Num("satGreen", &L::SatGreen), Num("satCyan", &L::SatCyan), Num("satBlue", &L::SatBlue),
        Num("satMagenta", &L::SatMagenta),
        Num("lumRed", &L::LumRed, LookKey::One), Num("lumYellow", &L::LumYellow, LookKey::One),
        Num("lumGreen", &L::LumGreen, LookKey::One), Num("lumCyan", &L::LumCyan, LookKey::One),
        Num("lumBlue", &L::LumBlue, LookKey::One), Num("lumMagenta", &L::LumMagenta, LookKey::One),
        Num("opacity", &L::Opacity), Num("coreSoftness", &L::CoreSoftness), Num("scnrAmount", &L::ScnrAmount),
        {LookKey::ScnrMaximum, "scnrMaximum"},
        {LookKey::Flag, "scnrMagenta", nullptr, LookKey::LayerDefault, &L::ScnrMagenta},
        {LookKey::KeepBrightness, "keepBrightness"},
        {LookKey::Curve, "curveMaster", nullptr, LookKey::LayerDefault, nullptr, &L::Master},
        {LookKey::Curve, "curveRed", nullptr, LookKey::LayerDefault, nullptr, &L::Red},
        {LookKey::Curve, "curveGreen", nullptr, LookKey::LayerDefault, nullptr, &L::Green},
        {LookKey::Curve, "curveBlue", nullptr, LookKey::LayerDefault, nullptr, &L::Blue},
    };
    return keys;
}

}  // namespace

void ProjectStore::CurveToJson(JsonWriter& w, const CurvePtr& curve) {
    w.BeginArray();
    // A null curve is written as the identity's points, so the file holds a usable curve in every
    // case.
    for (const CurvePoint& p : (curve ? curve : ToneCurve::Identity())->Points()) {
        w.BeginArray();
        w.Double(p.X);
        w.Double(p.Y);
        w.EndArray();
    }
    w.EndArray();
}

// Points that are not a pair of finite numbers are skipped. [[0,0],["a",1],[1,1]] therefore keeps
// two points, while [[0,0],["a",1]] keeps one, too few for a curve, and gives the identity.
CurvePtr ProjectStore::CurveFrom(const JsonValue* node) {
    if (!node || node->type != JsonValue::Type::Array || node->items.size() < 2) return ToneCurve::Identity();
    std::vector<CurvePoint> points;
    for (const JsonValue& item : node->items) {
        if (item.type != JsonValue::Type::Array || item.items.size() != 2) continue;
        const auto x = Number(&item.items[0]);
        const auto y = Number(&item.items[1]);
        if (x && y) points.push_back({*x, *y});
    }
    if (points.size() < 2) return ToneCurve::Identity();
    return ToneCurve::Create(std::move(points));
}

void ProjectStore::LookToJson(JsonWriter& w, const LayerLook& l) {
    using engine::edit::ScnrMethod;
    using engine::edit::StarReduceMethod;
    using engine::edit::StretchMode;
    w.BeginObject();
    // Each kind in the table needs its case here, in LookFrom and in UnusableCheck::Look; a key
    // whose kind has no case here would be written without a value.
    for (const LookKey& k : LookKeys()) {
        w.Name(k.Key);
        switch (k.Type) {
            case LookKey::Mode: w.String(l.Mode == StretchMode::Mtf ? "mtf" : "hypermetric"); break;
            case LookKey::Flag: w.Bool(l.*(k.FlagMember)); break;
            case LookKey::Number: w.Double(l.*(k.NumberMember)); break;
            case LookKey::StarReduceStar: w.Bool(l.StarReduceMode == StarReduceMethod::Star); break;
            case LookKey::ScnrMaximum: w.Bool(l.ScnrMode == ScnrMethod::MaximumNeutral); break;
            case LookKey::KeepBrightness: w.Bool(l.KeepBrightness); break;
            case LookKey::Curve: CurveToJson(w, l.*(k.CurveMember)); break;
        }
    }
    w.EndObject();
}

// Starts from the layer's defaults and replaces them key by key from the table; a node that is no
// object gives the defaults alone. The rules for older files come after the loop, because they
// overwrite what it set for missing keys: a "highlights" of 0.3 without "highlightsTone" ends as
// -0.3.
LayerLook ProjectStore::LookFrom(const JsonValue* node, LayerKind layer) {
    using engine::edit::ScnrMethod;
    using engine::edit::StarReduceMethod;
    using engine::edit::StretchMode;
    const LayerLook def = LayerLook::Default(layer);
    if (!node || node->type != JsonValue::Type::Object) return def;
    const JsonValue& o = *node;
    LayerLook l = def;
    for (const LookKey& k : LookKeys()) {
        const JsonValue* v = Member(o, k.Key);
        switch (k.Type) {
            case LookKey::Mode:
                // Any text but "mtf", and a missing key too, selects Hypermetric, not the mode of
                // the layer's default. The check for unusable values looks only at the type, so an
                // unknown word is not reported.
                l.Mode = v && v->type == JsonValue::Type::String && v->text == "mtf" ? StretchMode::Mtf
                                                                                     : StretchMode::Hypermetric;
                break;
            case LookKey::Flag: l.*(k.FlagMember) = Flag(v).value_or(def.*(k.FlagMember)); break;
            case LookKey::Number: {
                const double fallback = k.Missing == LookKey::Zero  ? 0.0
                                        : k.Missing == LookKey::One ? 1.0
                                                                    : def.*(k.NumberMember);
                l.*(k.NumberMember) = Number(v).value_or(fallback);
                break;
            }
            case LookKey::StarReduceStar:
                // A missing flag means Halo, and in the case below AverageNeutral, whatever the
                // layer's default holds.
                l.StarReduceMode = Flag(v).value_or(false) ? StarReduceMethod::Star : StarReduceMethod::Halo;
                break;
            case LookKey::ScnrMaximum:
                l.ScnrMode = Flag(v).value_or(false) ? ScnrMethod::MaximumNeutral : ScnrMethod::AverageNeutral;
                break;
            case LookKey::KeepBrightness: l.KeepBrightness = true; break;  // never read back
            case LookKey::Curve: l.*(k.CurveMember) = CurveFrom(v); break;
        }
    }
    // Files from before "fineDetail": the three contrast bands became one fine-detail amount.
    if (!Member(o, "fineDetail")) {
        // The largest band counts: 0.2, 0.5 and a missing one give 0.5, while 1.4 is held to 1 and
        // only negative values give 0. The bands are then set to zero so that the same contrast is
        // not applied twice. A "fineDetail" of null counts as present and skips this step.
        const double most = std::max({Number(Member(o, "contrastShadows")).value_or(0.0),
                                      Number(Member(o, "contrastMidtones")).value_or(0.0),
                                      Number(Member(o, "contrastHighlights")).value_or(0.0)});
        l.FineDetail = std::clamp(most, 0.0, 1.0);
        l.ContrastShadows = l.ContrastMidtones = l.ContrastHighlights = 0;
    }
    // Files from before "highlightsTone" kept the opposite sign under "highlights".
    if (!Member(o, "highlightsTone")) l.Highlights = -Number(Member(o, "highlights")).value_or(0.0);
    return l;
}

namespace {

// A hand-edited file may hold a value of the wrong kind where reading falls back on a default; the
// names of such values let the user learn what was reset. A missing key or a null is no such value.
class UnusableCheck {
public:
    // Full names in the order of checking, such as "frame.title"; "where" in the methods below is
    // the prefix with its dot, or empty at the top level.
    std::vector<std::string> Found;

    // Null is left out because ToJson itself writes it for an unknown sky noise.
    static bool Present(const JsonValue* v) { return v && v->type != JsonValue::Type::Null; }

    void Text(const JsonValue& o, const std::string& where, const char* key) {
        const JsonValue* v = Member(o, key);
        if (Present(v) && v->type != JsonValue::Type::String) Found.push_back(where + key);
    }
    void Date(const JsonValue& o, const std::string& where, const char* key) {
        const JsonValue* v = Member(o, key);
        // Uses the parser that reading uses, so a date is reported exactly when it is there and
        // reading would fall back on the default.
        if (Present(v) && (v->type != JsonValue::Type::String || !documents::ParseRoundTrip(v->text)))
            Found.push_back(where + key);
    }
    void Bool(const JsonValue& o, const std::string& where, const char* key) {
        const JsonValue* v = Member(o, key);
        if (Present(v) && !Flag(v)) Found.push_back(where + key);
    }
    void Finite(const JsonValue& o, const std::string& where, const char* key) {
        const JsonValue* v = Member(o, key);
        if (Present(v) && !Number(v)) Found.push_back(where + key);
    }
    void Texts(const JsonValue& o, const char* key) {
        const JsonValue* v = Member(o, key);
        if (!Present(v)) return;
        bool usable = v->type == JsonValue::Type::Array;
        // One wrong item reports the whole list by its key, although reading keeps the items that
        // are strings.
        if (usable)
            for (const JsonValue& item : v->items) usable = usable && item.type == JsonValue::Type::String;
        if (!usable) Found.push_back(key);
    }
    void Curve(const JsonValue& o, const std::string& where, const char* key) {
        const JsonValue* v = Member(o, key);
        if (!Present(v)) return;
        // Stricter than CurveFrom: a single bad point is reported even when enough good ones
        // remain to build the curve.
        bool usable = v->type == JsonValue::Type::Array && v->items.size() >= 2;
        if (usable)
            for (const JsonValue& point : v->items)
                usable = usable && point.type == JsonValue::Type::Array && point.items.size() == 2 &&
                         Number(&point.items[0]) && Number(&point.items[1]);
        if (!usable) Found.push_back(where + key);
    }
    void Look(const JsonValue& root, const char* key) {
        const JsonValue* v = Member(root, key);
        if (!Present(v)) return;
        // A look that is no object is named once as a whole, since there are no keys inside it to
        // check.
        if (v->type != JsonValue::Type::Object) return Found.push_back(key);
        const std::string where = std::string(key) + ".";
        for (const LookKey& k : LookKeys()) switch (k.Type) {
                case LookKey::Mode: Text(*v, where, k.Key); break;
                case LookKey::Number: Finite(*v, where, k.Key); break;
                case LookKey::Curve: Curve(*v, where, k.Key); break;
                case LookKey::KeepBrightness: break;  // never read back
                // The remaining kinds, Flag, StarReduceStar and ScnrMaximum, are all stored as
                // booleans.
                default: Bool(*v, where, k.Key); break;
            }
    }
};

// Follows the keys that FromJsonValue reads; one added there without a check here would fall back
// on its default unnoticed. The format word needs none, because reading has already thrown when it
// is wrong.
std::vector<std::string> UnusableValues(const JsonValue& root) {
    UnusableCheck c;
    for (const char* key : {"name", "kind", "title", "detail", "fileStem"}) c.Text(root, "", key);
    c.Date(root, "", "created");
    c.Date(root, "", "saved");
    c.Bool(root, "", "fitFullResolution");
    c.Finite(root, "", "skyNoise");
    c.Finite(root, "", "skyNoisePeak");
    c.Bool(root, "", "hasStars");
    c.Bool(root, "", "starsFromThis");
    c.Text(root, "", "starsFrom");
    for (const char* key : {"skyLook", "starsLook", "baseSkyLook", "baseStarsLook"}) c.Look(root, key);
    c.Texts(root, "steps");
    if (const JsonValue* frame = Member(root, "frame"); UnusableCheck::Present(frame)) {
        if (frame->type != JsonValue::Type::Object) {
            c.Found.push_back("frame");
        } else {
            c.Bool(*frame, "frame.", "on");
            c.Finite(*frame, "frame.", "style");
            c.Text(*frame, "frame.", "title");
            c.Text(*frame, "frame.", "subtitle");
        }
    }
    c.Texts(root, "inputs");
    if (const JsonValue* anchor = Member(root, "skyAnchor"); UnusableCheck::Present(anchor)) {
        if (anchor->type != JsonValue::Type::Object) {
            c.Found.push_back("skyAnchor");
        } else {
            // Names the numbers that are there but unusable. One that is missing is not named,
            // though FromJsonValue drops the anchor for it just the same.
            for (const char* key : kAnchorKeys) c.Finite(*anchor, "skyAnchor.", key);
            c.Bool(*anchor, "skyAnchor.", "neutralized");
        }
    }
    return c.Found;
}

}  // namespace

}  // namespace halvora::app
