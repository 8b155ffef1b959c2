#include "base/AppSettings.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"

namespace halvora::app {
namespace fs = std::filesystem;
namespace core = halvora::engine::core;

const RecordDescription<AppSettings>& AppSettings::JsonDescription() {
    static const RecordDescription<AppSettings> description = [] {
        using R = AppSettings;
        RecordDescription<R> d;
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

AppSettings& AppSettings::Current() {
    static AppSettings current = Load();
    return current;
}

fs::path AppSettings::FilePath() { return SyncPaths::Directory() / "app.json"; }

AppSettings AppSettings::Load(SettingsLoadReport* report) {
    try {
        return LoadFrom(FilePath(), report);
    } catch (...) {
        // The path itself could not be worked out.
        if (report) *report = SettingsLoadReport{false, true, "The settings folder could not be found.", {}};
        return AppSettings();
    }
}

namespace {

// Keeps a file that cannot be used beside it as "<name>.bad", replacing an older one.
fs::path KeepBadCopy(const fs::path& file) {
    fs::path bad = file;
    bad += ".bad";
    if (std::rename(file.c_str(), bad.c_str()) != 0) return {};
    return bad;
}

}  // namespace

AppSettings AppSettings::LoadFrom(const fs::path& file, SettingsLoadReport* report) {
    SettingsLoadReport local;
    SettingsLoadReport& r = report ? *report : local;
    r = SettingsLoadReport{};
    try {
        struct stat st{};
        if (::stat(file.c_str(), &st) != 0) {
            if (errno != ENOENT) r.Problem = "The settings file " + file.string() + " cannot be read.";
            return AppSettings();
        }
        r.FileFound = true;
        std::shared_ptr<AppSettings> loaded;
        try {
            if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes)
                throw engine::InvalidDataError("The settings file is too large.");
            std::string text;
            try {
                text = core::ReadWholeFile(file);
            } catch (const std::exception&) {
                // Unreadable (permissions, a folder in its place): nothing to keep, nothing parsed.
                r.Problem = "The settings file " + file.string() + " cannot be read.";
                return AppSettings();
            }
            std::string_view body = text;
            if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
            loaded = SettingsJsonContext::Deserialize<AppSettings>(body);
        } catch (const std::exception& e) {
            r.Problem = e.what();
            r.KeptBadCopy = KeepBadCopy(file);
            return AppSettings();
        }
        if (!loaded) return AppSettings();  // the file holds null
        if (!(loaded->UiScale == 1.0)) loaded->UiScalePicked = true;
        r.UsedDefaults = false;
        return std::move(*loaded);
    } catch (...) {
        r.UsedDefaults = true;
        if (r.Problem.empty()) r.Problem = "The settings file " + file.string() + " could not be loaded.";
        return AppSettings();
    }
}

SettingsSaveReport AppSettings::Save() const {
    try {
        return SaveTo(FilePath());
    } catch (...) {
        return SettingsSaveReport{false, "The settings folder could not be found.", {}};
    }
}

SettingsSaveReport AppSettings::SaveTo(const fs::path& file) const {
    SettingsSaveReport report;
    try {
        if (file.has_parent_path()) SyncPaths::CreateFolder(file.parent_path(), true);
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

int32_t AppSettings::KeptRecentStacksInRange() const {
    if (KeptRecentStacks <= 0) return 12;
    return KeptRecentStacks > 50 ? 50 : KeptRecentStacks;
}

}  // namespace halvora::app
