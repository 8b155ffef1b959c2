/*
 * Loads the application settings from a JSON file in the settings folder and writes them back.
 * Loading does not give up at the first damage: it keeps the members it could read, puts the
 * others at their defaults, stores a copy of the bad file beside it and fills a report with a
 * sentence for the user. Current loads once per process and shares that object, while its report
 * sits in a second static that CurrentLoadReport returns. Save turns exceptions from writing into
 * a report, then passes the outcome to one listener, which hears of changes between success and
 * failure, not of every save.
 */
#include "base/AppSettings.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"

namespace halvora::app {
namespace fs = std::filesystem;
namespace core = halvora::engine::core;

// Maps JSON keys to members. The quoted names are what LoadFrom compares with the keys in the
// file, so changing one cuts existing files off from their stored value.
const RecordDescription<AppSettings>& AppSettings::JsonDescription() {
    static const RecordDescription<AppSettings> description = [] {
        using R = AppSettings;
        RecordDescription<R> d;
        // The order of these calls matters: for a file cut short, LoadFrom takes the fields listed
        // after the last surviving one as lost.
        d.Add("Width", &R::Width)
            .Add("Height", &R::Height)
            .Add("X", &R::X)
            .Add("Y", &R::Y)
            .Add("Maximized", &R::Maximized)
            .Add("UiScale", &R::UiScale)
            .Add("UiScalePicked", &R::UiScalePicked)
            .Add("ShowWelcome", &R::ShowWelcome)
            .Add("LoadStoredScansAtStart", &R::LoadStoredScansAtStart)
            .Add("StartShowsRecentStacks", &R::StartShowsRecentStacks)
            .Add("RejectOutliers", &R::RejectOutliers)
            .Add("FullResolutionColour", &R::FullResolutionColour)
            .Add("UseGpu", &R::UseGpu)
            .Add("CropCentred", &R::CropCentred)
            .Add("EditorFolded", &R::EditorFolded)
            .Add("CalibrationFolders", &R::CalibrationFolders)
            .Add("WorkflowFrameSets", &R::WorkflowFrameSets)
            .Add("RcAstroPath", &R::RcAstroPath)
            .Add("GraXpertPath", &R::GraXpertPath)
            .Add("StarNetPath", &R::StarNetPath)
            .Add("DeepSnrPath", &R::DeepSnrPath)
            .Add("AcceptedLicences", &R::AcceptedLicences)
            .Add("StarRemoval", &R::StarRemoval)
            .Add("NoiseReduction", &R::NoiseReduction)
            .Add("Frame", &R::Frame)
            .Add("Tools", &R::Tools)
            .Add("TemporaryFolder", &R::TemporaryFolder)
            .Add("DismissedScales", &R::DismissedScales)
            .Add("KeepStacks", &R::KeepStacks)
            .Add("KeptRecentStacks", &R::KeptRecentStacks)
            .Add("ShowBuildUp", &R::ShowBuildUp)
            .Add("NightVision", &R::NightVision)
            .Add("ShowStackStats", &R::ShowStackStats)
            .Add("FitsHandlerBefore", &R::FitsHandlerBefore)
            .Add("ShowNextSteps", &R::ShowNextSteps)
            .Add("SummaryMove", &R::SummaryMove)
            .Add("RejectFor", &R::RejectFor)
            .Add("CalculateMetrics", &R::CalculateMetrics)
            .Add("UseCnn", &R::UseCnn)
            .Add("CnnModel", &R::CnnModel)
            .Add("SessionsAsTree", &R::SessionsAsTree)
            .Add("RailFolded", &R::RailFolded)
            .Add("InspectorFolded", &R::InspectorFolded)
            .Add("RailByTarget", &R::RailByTarget)
            .Add("SessionStretch", &R::SessionStretch)
            .Add("SheetDetail", &R::SheetDetail)
            .Add("SkyConstellations", &R::SkyConstellations)
            .Add("SkyObjects", &R::SkyObjects)
            .Add("SkyGrid", &R::SkyGrid)
            .Add("SkyNamedStars", &R::SkyNamedStars)
            .Add("SkyDetected", &R::SkyDetected)
            .Add("SkyCompass", &R::SkyCompass)
            .Add("SkyVisibleOnly", &R::SkyVisibleOnly)
            .Add("SkyDensity", &R::SkyDensity)
            .Add("SkyFont", &R::SkyFont)
            .Add("SkyTextScale", &R::SkyTextScale)
            .Add("SkyLabelBackground", &R::SkyLabelBackground)
            .Add("SkyColours", &R::SkyColours)
            .Add("RecentFolders", &R::RecentFolders)
            .Add("Profiles", &R::Profiles)
            .Add("ProfileName", &R::ProfileName)
            .Add("MultiFolderRoot", &R::MultiFolderRoot)
            .Add("MoveMode", &R::MoveMode)
            .Add("RejectedSubfolder", &R::RejectedSubfolder)
            .Add("GoodSubfolder", &R::GoodSubfolder)
            .Add("MoveRoot", &R::MoveRoot)
            .Add("TargetOverrides", &R::TargetOverrides)
            .Add("GearEquipment", &R::GearEquipment);
        return d;
    }();
    return description;
}

namespace {
// A function-local static, so the report already exists when the initialiser in Current writes to
// it.
SettingsLoadReport& CurrentReport() {
    static SettingsLoadReport report;
    return report;
}
}  // namespace

// The first call loads the file and later calls return the same object. The language makes that
// first initialisation thread-safe, but nothing here guards later changes made through the
// reference.
AppSettings& AppSettings::Current() {
    static AppSettings current = Load(&CurrentReport());
    return current;
}

const SettingsLoadReport& AppSettings::CurrentLoadReport() {
    // Forces the load, as the report is blank until Current has run.
    Current();
    return CurrentReport();
}

fs::path AppSettings::FilePath() { return SyncPaths::Directory() / "app.json"; }

AppSettings AppSettings::Load(SettingsLoadReport* report) {
    try {
        return LoadFrom(FilePath(), report);
    } catch (...) {
        // The path itself could not be worked out.
        if (report) {
            *report = SettingsLoadReport{};
            report->Problem = "The settings folder could not be found.";
        }
        return AppSettings();
    }
}

namespace {

// Number 1 has no digit: app.json gives app.json.bad for 1 and app.json.bad.2 for 2.
fs::path BadCopyName(const fs::path& file, int n) {
    fs::path bad = file;
    bad += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
    return bad;
}

// Frees the name of copy 1. Errors go into ec and are ignored, so a failed move does not stop the
// load.
void ShiftBadCopies(const fs::path& file) {
    std::error_code ec;
    fs::remove(BadCopyName(file, AppSettings::kBadCopies), ec);
    // Runs from the highest number down so that no copy lands on one still to be moved. With
    // kBadCopies at 3, .bad.3 is deleted, .bad.2 becomes .bad.3 and .bad becomes .bad.2.
    for (int n = AppSettings::kBadCopies - 1; n >= 1; --n)
        if (fs::exists(fs::symlink_status(BadCopyName(file, n), ec)))
            fs::rename(BadCopyName(file, n), BadCopyName(file, n + 1), ec);
}

// Keeps a file that could not be read whole as "<name>.bad"; earlier bad copies move one number
// on, the oldest past the last number goes. The same bytes as the newest copy are not kept twice.
fs::path KeepBadCopy(const fs::path& file, const std::string& text) {
    const fs::path newest = BadCopyName(file, 1);
    std::error_code ec;
    try {
        // Loading leaves the damaged file in place, so the next start may meet the same bytes.
        // Returning before the shift keeps such repeats from pushing older, different copies out.
        if (fs::is_regular_file(newest, ec) && core::ReadWholeFile(newest) == text) return newest;
    } catch (const std::exception&) {
    }
    ShiftBadCopies(file);
    try {
        core::WriteFileAtomically(newest, text);
    } catch (const std::exception&) {
        // An empty path means no copy was kept, and ResetNotice then leaves out the clause that
        // names it.
        return {};
    }
    return newest;
}

// A file too large to read is moved aside whole.
fs::path MoveBadFile(const fs::path& file) {
    ShiftBadCopies(file);
    const fs::path newest = BadCopyName(file, 1);
    // Both names are in the same folder, so this is a plain rename without reading the content.
    // The settings file is gone afterwards, and the next load takes the branch for a missing file.
    if (std::rename(file.c_str(), newest.c_str()) != 0) return {};
    return newest;
}

std::string NameList(const std::vector<std::string>& names) {
    constexpr size_t kShown = 4;
    std::string out;
    // Up to five names are listed in full; from six on, four are shown and the rest counted. The
    // remainder is therefore at least two, and "and 1 more" cannot appear.
    const size_t shown = std::min(names.size(), names.size() > kShown + 1 ? kShown : names.size());
    for (size_t i = 0; i < shown; ++i) {
        // The joining "and" goes before the last name only when the list is complete. Three names
        // give "A, B and C"; six give "A, B, C, D and 2 more".
        if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
        out += names[i];
    }
    if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

std::string ResetNotice(const fs::path& file, const std::vector<std::string>& reset, bool whole, const fs::path& kept) {
    const std::string name = file.filename().string();
    const std::string where = kept.empty() ? std::string() : "; the file as it was is kept as " + kept.filename().string();
    if (whole) return name + " could not be read, so every setting is back at its default" + where + ".";
    // Reached when the text was damaged but no setting was lost, because the JSON value had closed
    // before the bad part.
    if (reset.empty()) return name + " holds text past its end that could not be read and was left out" + where + ".";
    if (reset.size() == 1)
        return "The setting " + reset[0] + " in " + name + " could not be read and is back at its default" + where + ".";
    return "The settings " + NameList(reset) + " in " + name + " could not be read and are back at their defaults" +
           where + ".";
}

}  // namespace

AppSettings AppSettings::LoadFrom(const fs::path& file, SettingsLoadReport* report) {
    SettingsLoadReport local;
    SettingsLoadReport& r = report ? *report : local;
    // Clears whatever a reused report held, since the code below tests whether Problem is still
    // empty.
    r = SettingsLoadReport{};
    try {
        struct stat st{};
        if (::stat(file.c_str(), &st) != 0) {
            // A missing file is an ordinary first start and leaves Problem empty; other errors,
            // such as a denied folder, are reported.
            if (errno != ENOENT) r.Problem = "The settings file " + file.string() + " cannot be read.";
            return AppSettings();
        }
        r.FileFound = true;
        std::string text;
        // Checked before reading, so an oversized file is never brought into memory.
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
            r.Problem = "The settings file is too large.";
            r.KeptBadCopy = MoveBadFile(file);
            r.Notice = ResetNotice(file, {}, true, r.KeptBadCopy);
            return AppSettings();
        }
        try {
            text = core::ReadWholeFile(file);
        } catch (const std::exception&) {
            // Unreadable (permissions, a folder in its place): nothing to keep, nothing parsed.
            r.Problem = "The settings file " + file.string() + " cannot be read.";
            return AppSettings();
        }
        std::string_view body = text;
        // Skips a UTF-8 byte order mark. Only the view moves on; text keeps all its bytes, so the
        // bad copy matches the file exactly.
        if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        std::optional<JsonValue> root;
        bool damaged = false;
        bool closed = false;
        try {
            root = ParseJson(body);
        } catch (const std::exception& e) {
            r.Problem = e.what();
            damaged = true;
            // Salvages the part before the damage. The flag closed decides below whether the
            // fields after the last survivor count as lost.
            root = ParseJsonPrefix(body, &closed);
        }
        std::shared_ptr<AppSettings> loaded;
        std::vector<std::string> skipped;
        bool wholeReset = false;
        if (root) {
            try {
                // Has to live through the next call; the names gathered in skipped become the
                // report's Reset list.
                LenientRead lenient(skipped);
                loaded = SettingsJsonContext::DeserializeValue<AppSettings>(*root);
            } catch (const std::exception& e) {
                // Not an object at all: nothing in it is a setting.
                if (r.Problem.empty()) r.Problem = e.what();
                // Marks the file as damaged so that it is copied below, although its JSON may have
                // parsed without error.
                damaged = true;
                loaded.reset();
            }
        }
        if (damaged && root && loaded) {
            // The members past the damage: those after the last one that survived, in the order
            // the program writes them.
            const auto& fields = AppSettings::JsonDescription().Fields();
            size_t last = 0;
            bool any = false;
            for (size_t i = 0; i < fields.size(); ++i)
                for (const auto& [name, value] : root->members)
                    if (name == fields[i].Name) {
                        last = i;
                        any = true;
                    }
            // If Width and Height are the only survivors, last is 1 and every name from X on is
            // added. With no survivor the loop starts at 0 and lists them all.
            if (!closed)
                for (size_t i = any ? last + 1 : 0; i < fields.size(); ++i) skipped.push_back(fields[i].Name);
            wholeReset = !any;
        }
        // One unreadable member is enough to keep a copy, because the next Save replaces the file
        // and its old value would be lost.
        if (damaged || !skipped.empty()) {
            if (r.Problem.empty()) r.Problem = "Some settings could not be read.";
            r.KeptBadCopy = KeepBadCopy(file, text);
            r.Reset = skipped;
            r.Notice = ResetNotice(file, skipped, !loaded || wholeReset, r.KeptBadCopy);
        }
        if (!loaded) {
            // JSON null, or nothing readable: defaults.
            r.UsedDefaults = true;
            return AppSettings();
        }
        // A scale other than 1 counts as picked even if the file lacks that flag: 1.25 alone sets
        // it. Written as a negated equality, the test also holds for NaN.
        if (!(loaded->UiScale == 1.0)) loaded->UiScalePicked = true;
        r.UsedDefaults = wholeReset;
        return std::move(*loaded);
    } catch (...) {
        r.UsedDefaults = true;
        if (r.Problem.empty()) r.Problem = "The settings file " + file.string() + " could not be loaded.";
        return AppSettings();
    }
}

namespace {

// Lock guards both Listener and Failing, which have to change together.
struct SaveProblemTelling {
    std::mutex Lock;
    AppSettings::SaveProblemListener Listener;
    bool Failing = false;  // the last save failed and the listener was told
};

SaveProblemTelling& Telling() {
    static SaveProblemTelling telling;
    return telling;
}

// Hands a failed save to the listener the first time after a success; a success re-arms it.
void TellSaveOutcome(const SettingsSaveReport& report) {
    SaveProblemTelling& telling = Telling();
    // The listener is copied under the lock and called after its release, so it may itself save or
    // set another listener without deadlocking on this mutex.
    AppSettings::SaveProblemListener listener;
    {
        std::lock_guard lock(telling.Lock);
        if (report.Written) {
            // The first success after a failure is told too, so the warning does not outlive it.
            if (!telling.Failing) return;
            telling.Failing = false;
            if (!telling.Listener) return;
            listener = telling.Listener;
        } else {
            // Without a listener Failing stays false, so one installed later still hears of the
            // next failure.
            if (telling.Failing || !telling.Listener) return;
            telling.Failing = true;
            listener = telling.Listener;
        }
    }
    // An empty string tells the listener that saving works again, so a failure without text gets a
    // general sentence instead. Two failures followed by two successes make two calls: the
    // problem, then the empty string.
    if (report.Written) listener(std::string());
    else listener(report.Problem.empty() ? std::string("The settings could not be saved.") : report.Problem);
}

}  // namespace

void AppSettings::SetSaveProblemListener(SaveProblemListener listener) {
    SaveProblemTelling& telling = Telling();
    std::lock_guard lock(telling.Lock);
    telling.Listener = std::move(listener);
    // A new listener has been told nothing yet, so the next failure must reach it even if the
    // previous one already knew.
    telling.Failing = false;
}

// Unlike SaveTo, which only returns its report, this also informs the listener.
SettingsSaveReport AppSettings::Save() const {
    SettingsSaveReport report;
    try {
        report = SaveTo(FilePath());
    } catch (...) {
        report = SettingsSaveReport{false, "The settings folder could not be found.", {}};
    }
    TellSaveOutcome(report);
    return report;
}

SettingsSaveReport AppSettings::SaveTo(const fs::path& file) const {
    SettingsSaveReport report;
    try {
        // A bare file name has no parent, and there is then no folder to create.
        if (file.has_parent_path()) SyncPaths::CreateFolder(file.parent_path(), true);
        // The whole text is built before the file is touched, so a failure here leaves the earlier
        // settings intact.
        const std::string text = SettingsJsonContext::Serialize(*this, &report.Repaired);
        core::WriteFileAtomically(file, text, core::TempNaming::ProcessTmp);
        report.Written = true;
    } catch (const std::exception& e) {
        report.Problem = e.what();
    } catch (...) {
        report.Problem = "The settings could not be saved.";
    }
    return report;
}

// Zero and negative values give 12, 1 to 50 pass unchanged, and 51 or more give 50. The stored
// member is not altered.
int32_t AppSettings::KeptRecentStacksInRange() const {
    if (KeptRecentStacks <= 0) return 12;
    return KeptRecentStacks > 50 ? 50 : KeptRecentStacks;
}

}  // namespace halvora::app
