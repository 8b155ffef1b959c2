/*
 * Picks a target name by scoring the parts of a frame's path and keeping the best one.
 * PathComponents yields the file stem followed by the folders above it, nearest first.
 * GuessTargetFromPath scores each through DwarfTarget and ScoreTargetComponent, where a catalogue
 * designation gives 100, a plausible name 60 and a refused one 0. TargetForFrame takes that guess
 * but prefers a name read from a capture-style file name, and extends a bare panel label with the
 * target found above it. The only state kept between calls, apart from constant tables and
 * patterns, is a per-thread table of folder scores.
 */
#include "base/BatchTargetGuess.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "base/BatchTargetNames.h"
#include "core/Regex.h"
#include "core/Text.h"

namespace halvora::app::sync {

namespace {

using engine::core::Regex;
using engine::core::ToLowerInvariant;
using engine::core::Trim;

// Leaves N to be deduced, so one set of helpers serves word tables of every length. The entries
// are views of string literals and so stay valid for the whole run.
template <size_t N>
using Words = std::array<std::string_view, N>;

// Searched for inside the name, so "rosette" also accepts "rosette core". The list matters only
// for names that followed a date; ScoreTargetComponent takes undated names without it.
constexpr auto kKnownDeepSky = std::to_array<std::string_view>({
    "horse head", "horsehead", "heart and soul", "heart nebula", "soul nebula", "cocoon nebula",
    "bubble nebula", "elephant", "rosette", "pelican", "flaming star", "waning crescent", "crescent nebula",
    "lagoon", "trifid", "eagle", "omega", "veil", "north america", "sadr", "gamma cassiopeia", "iris", "ic 405"});

// Found anywhere in the lower-case name, not just as whole words: "stack" also refuses
// "restacked".
constexpr auto kDerivedWords = std::to_array<std::string_view>({"combine", "integrate", "attempt", "master", "stack", "lpc", "cbg", "csc",
                                     "wcs", "session", "drizzle", "registar", "registered", "aligned", "bpm"});

// Compared with whole words of a name after splitting, unlike the tables searched as substrings,
// so short entries such as "st" or "new" do not hit longer words that contain them.
const std::unordered_set<std::string_view>& ProcessingFolderWords() {
    static const std::unordered_set<std::string_view> words = {
        "light", "lights", "dark", "darks", "flat", "flats", "bias", "biases", "darkflat", "registered",
        "retina", "master", "calibration", "pixinsight", "export", "session", "lpc", "cbg", "csc", "mod",
        "st", "alog", "aligned", "process", "processing", "new", "folder", "fits", "stacked", "star",
        "stars", "integration", "dbe", "noise", "mosaic", "pane", "panel"};
    return words;
}

constexpr auto kProcessingFilePrefixes = std::to_array<std::string_view>({"light_", "flat_", "dark_", "bias_", "master", "bpm", "darkflat"});

// Compared after a trailing number has been cut off, so numbered variants need no entries of their
// own.
constexpr auto kCalibrationTypes = std::to_array<std::string_view>({"bias", "dark", "flat", "darks", "flats",
                                         "light", "biases", "lights", "darkflat", "darkflats"});

// Searched anywhere in the lower-case name. A very short new entry would therefore refuse every
// undesignated name that happens to contain those letters.
constexpr auto kGearWords = std::to_array<std::string_view>({
    "asi0", "asi1", "asi2", "asi3", "asi5", "asi6", "asi7", "asi8", "asi9", "zwo", "qhy", "atik", "sx", "fli",
    "sbig", "canon", "nikon", "sony", "ioptron", "cem", "eqmod", "eq6", "heq5", "az", "esprit", "explore",
    "gt81", "gt-81", "samyang", "takahashi", "fsq", "redcat", "william", "sharpstar", "askar", "svbony", "asi",
    "qh", "mount", "focuser", "guider", "guide", "rotator"});

constexpr auto kCameraPrefixes = std::to_array<std::string_view>({"asi", "qhy", "zwo", "atik", "sx", "fli", "sbig", "canon", "nikon", "sony"});

constexpr auto kFilterNames = std::to_array<std::string_view>({
    "b", "g", "h", "l", "r", "ha", "ir", "o3", "s2", "uv", "clc", "lum", "oii", "red", "sii", "uul", "uhc", "lext",
    "oiii", "blue", "lpro", "green", "l-enh", "l-pro", "l-ext", "ir-cut", "nebula", "l-enhance", "luminance",
    "narrowband"});

// Words that mark a longer name as a filter when they stand alone between spaces. It is shorter
// than kFilterNames so that colour words such as "red" or "blue" can still be part of a target's
// name.
constexpr auto kFilterWords = std::to_array<std::string_view>({"ha", "uv", "lum", "sii", "lext", "oiii", "lpro", "l-ext", "l-pro"});

// Refused only when the constellation is the whole name: "cygnus" is dropped, while "cygnus loop"
// passes this test.
constexpr auto kConstellations = std::to_array<std::string_view>({
    "andromeda", "aquila", "aries", "auriga", "camelopardalis", "cancer", "canis major", "canis minor",
    "carina", "cassiopeia", "centaurus", "cephes", "cepheus", "cetus", "cygnus", "draco", "eridanus",
    "gemini", "hercules", "lacerta", "leo", "lyra", "monoceros", "orion", "pegasus", "perseus", "pisces",
    "sagittarius", "scorpius", "taurus", "ursa major", "ursa minor", "virgo", "vulpecula"});

// User-specific words (a private folder word, home towns, account folders) are left out.
constexpr auto kGenericJunk = std::to_array<std::string_view>({
    "astro", "astrophoto", "astrofotografia", "astrocollector", "astrozjazd", "photography", "photos",
    "pictures", "images", "public", "files", "pliki", "data", "dane", "archive", "archiwum", "backup",
    "backups", "catalog", "katalog", "folder", "export_2025", "session", "sesja", "master", "calibration",
    "calibration-frames", "cal", "darks", "flat", "bias", "comets", "komety", "test", "trial", "proby",
    "próby", "eksperyment", "ekspertymenty", "podsumowanie", "warsztat", "roznosci", "rozne", "inne",
    "other", "misc", "live", "new"});

constexpr auto kSiteWords = std::to_array<std::string_view>({"observatory", "backyard", "garden", "home", "city", "dom",
                                  "miasto", "wies", "wieś", "balkon", "balkonowa"});

// Folder names at which the climb in PathComponents stops. The comparison is exact and
// case-sensitive: "Users" stops it, "users" does not.
constexpr auto kPathRoots = std::to_array<std::string_view>({"/",     "home",    "root",     "var",       "usr",       "tmp",
                                  "run",   "opt",     "mnt",      "media",     "Users",     "Volumes",
                                  "My Book", "Documents", "Downloads", "Desktop", "Astro"});

template <size_t N>
bool Equals(const Words<N>& words, std::string_view text) {
    return std::find(words.begin(), words.end(), text) != words.end();
}
template <size_t N>
bool Contains(const Words<N>& words, std::string_view text) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}
template <size_t N>
bool StartsWithAny(const Words<N>& words, std::string_view text) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.starts_with(w); });
}

// Empty text is not a placeholder here, so callers that must refuse it test for it separately.
bool IsPlaceholder(std::string_view text) { return engine::core::EqualsIgnoreCase(text, "unknown"); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and independent of the locale; the bytes of accented UTF-8 letters do not count.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at any of `separators`, dropping empty parts.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    // The parts are views into `text`, which must outlive them.
    std::vector<std::string_view> parts;
    size_t start = 0;
    // With `<=` the pass at start == size finds nothing to add and moves start past the end, which
    // also ends the loop for empty text.
    while (start <= text.size()) {
        size_t stop = text.find_first_of(separators, start);
        if (stop == std::string_view::npos) stop = text.size();
        if (stop > start) parts.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

const Regex& CaptureFileName() {
    // The lazy target grows until an exposure and a binning follow it: in "Light_M31_2_300s_Bin1"
    // the "_2" is not followed by "s" or "ms", so the target is "M31_2". There is no end anchor,
    // so further text may follow the binning digit.
    static const Regex r(R"(^(?:Light|Preview)_(?<target>.+?)_\d+(?:\.\d+)?m?s_Bin\d)", Regex::IgnoreCase);
    return r;
}
const Regex& PanelIndexPattern() {
    // A panel number such as "2", or a pair such as "1-3".
    static const Regex r(R"(^\d+(-\d+)?$)");
    return r;
}
const Regex& FrameSlotPattern() {
    static const Regex r(R"(^\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_slot)");
    return r;
}
const Regex& FrameIndexPattern() {
    // Three or more digits after a separator at the end, as in "frame_0001"; "frame_12" does not
    // match. Names like this are refused unless they were first recognised as a designation.
    static const Regex r(R"([_\-.]\d{3,}$)");
    return r;
}
const Regex& DwarfFileRegex() {
    // Anchored at both ends, so the entire stem must have this shape: target, exposure with a
    // count, one field without underscores, a time stamp and a temperature. The target itself may
    // contain underscores.
    static const Regex r(R"(^(?<target>.+?)_\d+(?:\.\d+)?s\d+_[^_]+_\d{8}-\d{6,9}_-?\d+C$)", Regex::IgnoreCase);
    return r;
}
const Regex& DwarfFolderRegex() {
    static const Regex r(R"(^[^_]+_RAW_(?:TELE|WIDE)_(?<target>.+?)_EXP_[\d.]+_GAIN_\d+_[\d-]+$)", Regex::IgnoreCase);
    return r;
}

bool IsPanel(std::string_view text) { return BatchTargetNames::IsPanelLabel(text); }

// Expects lower-case text. One matching word is enough, so "light_frames" is refused because of
// "light"; text made only of separators is not.
bool IsProcessingFolderName(std::string_view lower) {
    const auto parts = Split(lower, " -_./");
    if (parts.empty()) return false;
    const auto& words = ProcessingFolderWords();
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return words.contains(p); });
}

bool IsProcessingFileName(std::string_view stem) {
    const std::string lower = ToLowerInvariant(stem);
    // The prefixes catch run-together names such as "masterdark", which the word split below would
    // see as one unknown word.
    if (StartsWithAny(kProcessingFilePrefixes, lower)) return true;
    return IsProcessingFolderName(lower);
}

bool IsCalibrationType(std::string_view lower) {
    const size_t digit = lower.find_first_of("0123456789");
    // Cuts at the first digit, so "dark300s" is compared as "dark". A digit in first place is left
    // alone, since cutting there would leave nothing to compare.
    if (digit != std::string_view::npos && digit != 0) lower = lower.substr(0, digit);
    return Equals(kCalibrationTypes, lower);
}

bool IsLocationName(std::string_view lower) { return Equals(kSiteWords, lower); }

bool IsGearName(std::string_view lower) { return Contains(kGearWords, lower) || StartsWithAny(kCameraPrefixes, lower); }

// The whole name may be any filter, but inside a longer name only the words of kFilterWords count:
// "rosette ha" is a filter name, "rosette red" is not.
bool IsFilterName(std::string_view lower) {
    if (Equals(kFilterNames, lower)) return true;
    for (std::string_view part : Split(lower, " "))
        if (Equals(kFilterWords, part)) return true;
    return false;
}

bool IsGenericJunk(std::string_view lower) { return Equals(kGenericJunk, lower); }

bool IsPathRoot(std::string_view name) { return Equals(kPathRoots, name); }

bool IsDerivedImageName(std::string_view name) {
    // Lower-cased first because the word table and the "_slot" pattern are written in lower case.
    const std::string lower = ToLowerInvariant(Trim(name));
    return Contains(kDerivedWords, lower) || FrameSlotPattern().IsMatch(lower) || FrameIndexPattern().IsMatch(lower);
}

// Two words are enough whatever they contain. A single word needs at least four bytes and an ASCII
// letter: "veil" passes, "abc" and "1234" do not.
bool IsDeepSkyPhrase(std::string_view name) {
    name = Trim(name);
    if (name.empty() || IsDerivedImageName(name)) return false;
    if (Split(name, " \t\r\n\v\f").size() >= 2) return true;
    if (name.size() < 4) return false;
    return std::any_of(name.begin(), name.end(), IsLetter);
}

bool IsKnownDeepSkyName(std::string_view name) { return Contains(kKnownDeepSky, ToLowerInvariant(Trim(name))); }

// Gives the text before the first space when it is a date, else an empty view. The result points
// into `name`.
std::string_view LeadingDateToken(std::string_view name) {
    name = Trim(name);
    const std::string_view head = name.substr(0, std::min(name.find(' '), name.size()));
    return BatchTargetGuess::IsDateToken(head) ? head : std::string_view();
}

bool IsDateFolderName(std::string_view name) {
    name = Trim(name);
    if (name.empty()) return false;
    // Without a leading date this tests an empty view, which IsDateToken refuses because it has
    // one part instead of three.
    return BatchTargetGuess::IsDateToken(LeadingDateToken(name));
}

// Index 0 is the `target` capture. The patterns whose matches come here keep their other groups
// non-capturing; a capturing group placed before `target` would shift the index.
std::optional<std::string> Group(const Regex::Match& match) {
    if (match.Groups.empty() || !match.Groups[0]) return std::nullopt;
    return match.Groups[0];
}

// The last element of a path text ("" after a trailing slash).
std::string_view LastElement(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Removes only the last extension, so "a.b.c" becomes "a.b". A name whose only dot comes first is
// kept whole.
std::string StemOf(std::string_view element) {
    const size_t dot = element.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? element : element.substr(0, dot));
}

// Absolute and without "." or ".." parts or doubled slashes: most frame paths already are.
bool IsPlainAbsolute(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.find("//") != std::string_view::npos) return false;
    // Looks at what follows every "/." so that hidden names such as "/.cache" or "/..a" pass,
    // while "." and ".." as whole parts are refused.
    for (size_t at = path.find("/."); at != std::string_view::npos; at = path.find("/.", at + 1)) {
        const std::string_view rest = path.substr(at + 2);
        if (rest.empty() || rest[0] == '/' || (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/'))) return false;
    }
    return true;
}

// Plain paths are returned without touching the file system. Others are made absolute and
// normalised as text, so symbolic links are not resolved; if the current directory cannot be had,
// the path stays relative.
std::string Absolute(std::string_view path) {
    if (IsPlainAbsolute(path)) return std::string(path);
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) full = std::filesystem::path(path);
    return full.lexically_normal().string();
}

// The folder holding `path` ("" above the root).
std::string_view Parent(std::string_view path) {
    // "/" gives "" although "/a" gives "/", which is what lets loops that climb with Parent come
    // to an end.
    if (path.empty() || path == "/") return {};
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

}  // namespace

// Checks the shape, not the calendar: three groups of one, two or four digits, with "-", "/" and
// "_" treated alike. "1234/5_6" passes; "1234-5678-9" fails because two groups have four digits.
bool BatchTargetGuess::IsDateToken(std::string_view text) {
    std::string t(Trim(text));
    std::replace(t.begin(), t.end(), '/', '-');
    std::replace(t.begin(), t.end(), '_', '-');
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Splits by hand to keep empty parts, which Split would drop: "1--2" must count as three parts
    // and fail on the empty one.
    for (;;) {
        const size_t stop = t.find('-', start);
        parts.push_back(std::string_view(t).substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        if (stop == std::string::npos) break;
        start = stop + 1;
    }
    if (parts.size() != 3) return false;
    int fourDigit = 0;
    for (std::string_view p : parts) {
        if (p.empty() || !std::all_of(p.begin(), p.end(), IsDigit)) return false;
        if (p.size() == 4) ++fourDigit;
        else if (p.size() != 1 && p.size() != 2) return false;
    }
    return fourDigit <= 1;
}

// Returns the text after a leading date, or nullopt when there is no date or nothing follows it.
// "1-2-3 - Veil" gives "Veil". The date has to end at a space: "1-2-3_Veil" is a single head with
// four parts and is not stripped.
std::optional<std::string> BatchTargetGuess::StripLeadingDate(std::string_view name) {
    name = Trim(name);
    if (name.empty()) return std::nullopt;
    const size_t space = name.find(' ');
    const std::string_view head = name.substr(0, std::min(space, name.size()));
    std::string_view rest = space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
    if (!IsDateToken(head)) return std::nullopt;
    while (!rest.empty() && std::string_view(" -_/.,").find(rest[0]) != std::string_view::npos) rest.remove_prefix(1);
    rest = Trim(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::optional<std::string> BatchTargetGuess::DwarfTarget(std::string_view component) {
    auto match = DwarfFileRegex().Search(component);
    if (!match) match = DwarfFolderRegex().Search(component);
    if (!match) return std::nullopt;
    // A target made only of blanks also comes out as "", the same answer as for a placeholder.
    const std::string target(Trim(Group(*match).value_or("")));
    if (IsPlaceholder(target)) return std::string();
    return target;
}

std::pair<std::string, int> BatchTargetGuess::ScoreTargetComponent(std::string_view component) {
    const std::optional<std::string> stripped = StripLeadingDate(component);
    const std::string name = stripped ? *stripped : std::string(component);
    const std::string lower = ToLowerInvariant(name);
    // Comes before the refusals, so a designation wins even if its text would match one of the
    // word tables.
    if (auto designation = BatchTargetNames::AsCatalogueDesignation(name)) return {*designation, 100};
    // Every refusal applies to the name without its date. A component that is nothing but a date
    // was not stripped and is caught by IsDateFolderName. A name that did follow a date must also
    // contain a known deep-sky phrase: "1-2-3 Rosette" can score 60, "1-2-3 Misty hill" cannot,
    // though "Misty hill" alone could.
    const bool plausible = !IsDateFolderName(name) && !IsProcessingFolderName(lower) && !IsCalibrationType(lower) &&
                           !IsLocationName(lower) && !IsGearName(lower) && !IsFilterName(lower) &&
                           !Equals(kConstellations, lower) && !IsGenericJunk(lower) && !IsDerivedImageName(name) &&
                           IsDeepSkyPhrase(name) && (!stripped || IsKnownDeepSkyName(name));
    if (plausible) return {name, 60};
    return {std::string(), 0};
}

std::vector<std::string> BatchTargetGuess::PathComponents(std::string_view path) {
    const std::string full = Absolute(path);
    std::vector<std::string> components;
    // Index 0 is always the file's stem, which GuessTargetFromPath relies on. It is empty for a
    // path ending in a slash, and is then skipped there.
    components.push_back(StemOf(LastElement(full)));
    std::string_view folder = Parent(full);
    // Takes at most ten folders and stops at a root name: "/mnt/astro/M31/Lights/f1.fits" gives
    // "f1", "Lights", "M31", "astro".
    for (int taken = 0; taken < 10 && !folder.empty() && folder != "/"; ++taken) {
        const std::string_view name = LastElement(folder);
        if (name.empty() || IsPathRoot(name)) break;
        components.emplace_back(name);
        folder = Parent(folder);
    }
    return components;
}

namespace {

// A component's candidate text and score; nullopt for a DWARF name whose target is a placeholder.
std::optional<std::pair<std::string, int>> ScoreComponent(std::string_view component) {
    const std::optional<std::string> dwarf = BatchTargetGuess::DwarfTarget(component);
    if (!dwarf) return BatchTargetGuess::ScoreTargetComponent(component);
    if (dwarf->empty()) return std::nullopt;
    auto [text, score] = BatchTargetGuess::ScoreTargetComponent(*dwarf);
    // A target inside a DWARF name is kept even when scoring refuses it, but with 50 it loses to
    // any plausible name (60) or designation (100) elsewhere in the path. A three-letter target
    // that is no designation ends up here.
    return std::pair{score <= 0 ? *dwarf : std::move(text), std::max(score, 50)};
}

// Folder names repeat for every frame of a scan, so their scores are kept per thread (a pure
// function of the name); the table is dropped when it grows large.
const std::optional<std::pair<std::string, int>>& ScoreFolder(std::string_view folder) {
    // The returned reference points into this table. It survives later insertions but not the
    // clear below, so copy what is needed before the next call on the same thread.
    thread_local std::unordered_map<std::string, std::optional<std::pair<std::string, int>>> memo;
    const std::string key(folder);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    if (memo.size() >= 4096) memo.clear();
    return memo.emplace(key, ScoreComponent(folder)).first->second;
}

}  // namespace

std::string BatchTargetGuess::GuessTargetFromPath(std::string_view path) {
    int best = -1;
    std::string chosen;
    const auto components = PathComponents(path);
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = Trim(components[i]);
        if (component.empty()) continue;
        // Applies to the file name alone; folders are judged in ScoreTargetComponent. It also
        // skips capture names starting with "Light_", which TargetForFrame reads with its own
        // pattern.
        if (i == 0 && IsProcessingFileName(component)) continue;
        // Holds the file's score, which is not put in the folder table because file names differ
        // from frame to frame. `scored` then refers to this or to the table entry without a copy.
        std::optional<std::pair<std::string, int>> own;
        if (i == 0) own = ScoreComponent(component);
        const auto& scored = i == 0 ? own : ScoreFolder(component);
        // Strictly greater, so on equal scores the component nearest the file wins. A refused
        // component can raise `best` to 0 with an empty name, which the final test still turns
        // into "Unknown".
        if (scored && scored->second > best) best = scored->second, chosen = scored->first;
    }
    return best > 0 ? NormalisePanelName(chosen) : std::string("Unknown");
}

std::string BatchTargetGuess::TargetForFrame(std::string_view path) {
    const std::string guess = GuessTargetFromPath(path);
    const std::string full = Absolute(path);
    const std::string stem = StemOf(LastElement(full));
    if (auto match = CaptureFileName().Search(stem)) {
        const std::string captured(Trim(Group(*match).value_or("")));
        // An empty, placeholder or panel-only capture is passed over, leaving the path guess to
        // decide.
        if (!captured.empty() && !IsPlaceholder(captured) && !IsPanel(captured)) {
            const auto designation = BatchTargetNames::AsCatalogueDesignation(captured);
            const std::string name = designation ? *designation : NormalisePanelName(captured);
            // A free-form name in the file gives way to a catalogue designation found in the path;
            // in all other cases the file's own name wins.
            if (!IsDesignation(name) && IsDesignation(guess)) return guess;
            return name;
        }
    }
    if (guess == "Unknown") return std::string();
    if (!IsPanel(guess)) return guess;

    // A bare panel label: name it after the target of the folder above the panel's folder.
    std::string_view folder = Parent(full);
    while (!folder.empty() && LastElement(folder) != guess) folder = Parent(folder);
    // The climb found no folder with exactly this name, as when the label came from the file stem,
    // so there is no outer folder to name it after.
    if (folder.empty()) return guess;
    const std::string_view above = Parent(folder);
    if (above.empty()) return guess;
    // The outer folder is passed in like a file path, so its own name is scored first and then the
    // folders above it. The result joins both, outer target first.
    const std::string outer = GuessTargetFromPath(above);
    if (outer == "Unknown" || IsPanel(outer)) return guess;
    return outer + " " + guess;
}

std::string BatchTargetGuess::ObjectOrGuess(const std::optional<std::string>& object, std::string_view path) {
    const std::string_view trimmed = Trim(object ? std::string_view(*object) : std::string_view());
    // A usable OBJECT is returned trimmed but otherwise as written, without the catalogue spelling
    // that guessed names get.
    if (!trimmed.empty() && !IsPlaceholder(trimmed) && !IsPanel(trimmed)) return std::string(trimmed);
    return TargetForFrame(path);
}

// Looks at the suffix alone: "M31_1-3" passes through "1-3", and so would any other text before
// the underscore. IsDesignation adds the check of that first part. "_2" and "M31_" are refused
// because one side is empty.
bool BatchTargetGuess::IsPanelFolder(std::string_view name) {
    if (name.empty()) return false;
    const size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos || underscore == 0 || underscore == name.size() - 1) return false;
    return PanelIndexPattern().IsMatch(name.substr(underscore + 1));
}

bool BatchTargetGuess::IsDesignation(std::string_view name) {
    if (BatchTargetNames::AsCatalogueDesignation(name)) return true;
    const size_t underscore = name.rfind('_');
    return underscore != std::string_view::npos && underscore > 0 && IsPanelFolder(name) &&
           BatchTargetNames::AsCatalogueDesignation(name.substr(0, underscore)).has_value();
}

std::string BatchTargetGuess::NormalisePanelName(std::string_view name) {
    // Only the part before the last underscore is rewritten, and whatever follows is kept without
    // checking that it is a panel number. A name without an underscore comes back unchanged, even
    // if it is a designation.
    const size_t underscore = name.rfind('_');
    if (underscore != std::string_view::npos && underscore > 0)
        if (auto designation = BatchTargetNames::AsCatalogueDesignation(name.substr(0, underscore)))
            return *designation + std::string(name.substr(underscore));
    return std::string(name);
}

}  // namespace halvora::app::sync
