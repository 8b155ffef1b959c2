#pragma once
// Everything the user chooses that outlives a run, stored as "app.json" in the roaming data
// folder. Member order is the order of the members in the file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/SavedRecords.h"
#include "base/ScreeningProfile.h"
#include "base/SettingsJson.h"

namespace halvora::app {

// The engine's flags of kinds of frame problem, as the settings store them (their sum).
using IssueClass = int32_t;

struct SettingsLoadReport {
    bool FileFound = false;
    bool UsedDefaults = true;
    std::string Problem;                 // why the file was not used, one sentence
    std::filesystem::path KeptBadCopy;   // where an unreadable file was kept, if it was
    std::vector<std::string> Reset;      // settings that could not be read and kept their default
    std::string Notice;                  // one sentence for the user when something was reset
};

struct SettingsSaveReport {
    bool Written = false;
    std::string Problem;                 // why nothing was written, one sentence
    std::vector<std::string> Repaired;   // members written as their default because not finite
};

class AppSettings {
public:
    double Width = 1280;
    double Height = 800;
    std::optional<double> X;
    std::optional<double> Y;
    bool Maximized = false;
    double UiScale = 1.0;
    bool UiScalePicked = false;
    bool ShowWelcome = true;
    bool LoadStoredScansAtStart = false;
    bool StartShowsRecentStacks = false;
    bool RejectOutliers = true;
    bool FullResolutionColour = false;
    std::optional<bool> UseGpu;  // unset: not chosen, the program's default applies
    bool CropCentred = true;
    NullableString EditorFolded = std::string();  // "group=card" entries joined by ","
    std::vector<NullableString> CalibrationFolders;
    OrderedMap<int32_t> WorkflowFrameSets;
    NullableString RcAstroPath = std::string();
    NullableString GraXpertPath = std::string();
    NullableString StarNetPath = std::string();
    NullableString DeepSnrPath = std::string();
    OrderedMap<NullableString> AcceptedLicences;  // tool executable name -> 16 upper-case hex digits
    NullableString StarRemoval = std::string("auto");  // "auto", "rcastro" or "starnetastro"; anything else counts as "auto"
    NullableString NoiseReduction = std::string("auto");
    std::shared_ptr<SavedFrame> Frame;
    std::shared_ptr<SavedTools> Tools;
    NullableString TemporaryFolder = std::string();
    NullableString DismissedScales = std::string();
    bool KeepStacks = false;
    int32_t KeptRecentStacks = 12;  // see KeptRecentStacksInRange()
    bool ShowBuildUp = true;
    bool NightVision = false;
    bool ShowStackStats = true;
    OrderedMap<NullableString> FitsHandlerBefore;
    bool ShowNextSteps = true;
    NullableString SummaryMove = std::string("unusable");  // "unusable" or "all"
    IssueClass RejectFor = 15;  // bits: 1 roundness, 2 softness, 4 clouds, 8 bright sky
    bool CalculateMetrics = false;
    bool UseCnn = false;
    NullableString CnnModel = std::string();
    bool SessionsAsTree = true;
    bool RailFolded = false;
    bool InspectorFolded = false;
    bool RailByTarget = false;
    bool SessionStretch = false;
    bool SheetDetail = false;
    bool SkyConstellations = true;
    bool SkyObjects = true;
    bool SkyGrid = true;
    bool SkyNamedStars = true;
    bool SkyDetected = false;
    bool SkyCompass = true;
    bool SkyVisibleOnly = true;
    double SkyDensity = 1.0;
    NullableString SkyFont = std::string();
    double SkyTextScale = 1.0;
    double SkyLabelBackground = 0.6;
    OrderedMap<NullableString> SkyColours;  // only colours changed from their defaults: element key -> six hex digits
    std::vector<std::shared_ptr<RecentFolder>> RecentFolders;  // newest first, at most 12
    std::vector<std::shared_ptr<ScreeningProfile>> Profiles;  // saved profiles only, never the built-ins
    NullableString ProfileName;
    NullableString MultiFolderRoot;
    NullableString MoveMode = std::string("subfolder");  // "subfolder", "tree" or "flat"
    NullableString RejectedSubfolder = std::string("rejected");
    NullableString GoodSubfolder = std::string("good");
    NullableString MoveRoot;
    OrderedMap<NullableString> TargetOverrides;
    OrderedMap<int64_t> GearEquipment;  // written back as read

    // The shared instance: read from app.json on first use, never reloaded during the run.
    // Whoever changes a member calls Save() right after.
    static AppSettings& Current();

    // Reads app.json from the roaming data folder; defaults when it is missing or cannot be used.
    // A file that cannot be parsed is kept as "app.json.bad" so that the next save does not
    // destroy what it held. Never throws.
    static AppSettings Load(SettingsLoadReport* report = nullptr);
    // Every value that reads is kept; a value of the wrong kind, or the part of a damaged file
    // past the damage, keeps its default. The file as it was is kept as "<file>.bad" (earlier bad
    // copies move on to ".bad.2" ... ".bad.5"), and the report's Notice says what was reset.
    static AppSettings LoadFrom(const std::filesystem::path& file, SettingsLoadReport* report = nullptr);
    // The report of the load that made Current().
    static const SettingsLoadReport& CurrentLoadReport();
    static constexpr int kBadCopies = 5;

    // Writes app.json through "app.json.<pid>.tmp", fsync and rename, so an interrupted save keeps
    // the previous file. Never throws; the report says what happened.
    // Save() also tells the save-problem listener, once, when saving starts to fail; it is told
    // again only after a save has succeeded in between, so a full disk is not repeated per change.
    SettingsSaveReport Save() const;
    SettingsSaveReport SaveTo(const std::filesystem::path& file) const;

    // Who shows a failed save to the user (the status line). Called on the thread that saved, with
    // the problem, or with an empty text at the first successful save after a failure; an empty
    // function stops the telling.
    using SaveProblemListener = std::function<void(const std::string& problem)>;
    static void SetSaveProblemListener(SaveProblemListener listener);

    static std::filesystem::path FilePath();

    // KeptRecentStacks as readers use it: 0 or less counts as 12, above 50 as 50.
    int32_t KeptRecentStacksInRange() const;

    static const RecordDescription<AppSettings>& JsonDescription();
};

}  // namespace halvora::app
