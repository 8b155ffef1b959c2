#pragma once
// The main view model's stacking state that needs no Qt: the stores made on first use from the
// scan store's database, the dialog's guard flags, the build-up, the stack tabs and the stack on
// screen. MainViewModel owns one and is its only user on the UI thread; the build-up focus is
// the only part a stacking worker reads (through its atomics).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/StackStore.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "engine/stacking/BuildUpRegion.h"
#include "app/stacking/StackRunRules.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

// One tab of the stack view, for sets 0 to 3.
struct StackTabState {
    int Set = 0;
    QString Text;
    bool Exists = false;
    bool IsShown = false;
    bool operator==(const StackTabState&) const = default;
};

// What the close-ups of the shown stack are made again from: the frames it used in processing
// order, its planes' skies, layout and resolution, its file, the masters' files (empty where
// none) and the lights' exposure.
struct RegionInputs {
    std::vector<engine::stacking::RegionFrame> Frames;
    std::vector<double> Skies;
    std::optional<engine::BayerLayout> Layout;
    bool FullResolution = false;
    std::string StackPath;
    std::string Dark, Bias, Flat, DarkFlat;
    std::optional<double> Exposure;
};

struct StackingSession {
    // Made on first use; none without a scan store (every list then is empty).
    std::unique_ptr<StackStore> Stacks;
    std::unique_ptr<MasterLibrary> Library;
    std::unique_ptr<NightMastersStore> NightMasters;
    std::string StoresDatabase;  // the database the stores above were opened on

    bool UseGpu = false;
    bool BuildUp = true;
    bool Keep = false;
    // Set while code (opening the dialog, a good-and-all run) loads `BuildUp`: no settings save.
    bool BuildUpGuard = false;
    // Saves the settings; tests count the calls.
    std::function<void()> SaveSettings;

    // Tests pace a run with these: called on the stacking workers after each progress report, and
    // after each build-up step or rejection report has been handed to the UI thread.
    std::function<void()> AfterProgress;
    std::function<void()> AfterBuildUpStep;
    std::function<void()> AfterRejection;
    // The memory a run may take (tests inject a figure); none: what the machine reports.
    std::function<int64_t()> AvailableMemory;
    // A run is under way: the delayed memory trim asks it from the thread pool.
    std::shared_ptr<std::atomic<bool>> Running = std::make_shared<std::atomic<bool>>(false);
    // Folders searched near the lights in this program run, shared with the search workers.
    std::shared_ptr<SearchedFolders> Searched = std::make_shared<SearchedFolders>();

    engine::stacking::BuildUpDisplay Display;
    RegionInputs Region;
    // The close-up re-making under way (one at a time).
    std::shared_ptr<std::stop_source> RemakeCancel;
    std::optional<engine::stacking::CropMarkerRect> Marker;
    // From a run's start with the build-up on until the stack is shown or the build-up cleared:
    // the pictures are in the reference frame's pixels, so the sky overlay places them with that
    // frame's solution (none when it was never solved, or its solution has no WCS).
    bool BuildUpSky = false;
    std::optional<engine::solve::PlateSolution> BuildUpSolution;

    std::vector<StackTabState> Tabs;
    int BlinkA = 0, BlinkB = 1;
    bool CanBlink = false;
    bool Blinking = false;

    // The stack on screen: its stored key, set, session (none: the selected row's), detail.
    bool Shown = false;
    std::string ShownKey;
    int ShownSet = 0;
    std::shared_ptr<SessionGroup> ShownSession;
    QString ShownDetail;
    QStringList NotUsed;

    // Stack files measured like frames, shared with the measuring workers; the number of the
    // newest statistics refresh.
    std::shared_ptr<StackMeasureCaches> Measures = std::make_shared<StackMeasureCaches>();
    int StatsGeneration = 0;
    // The alignment note of each stack key, shown above the verdict.
    std::unordered_map<std::string, std::string> AlignNotes;
};

}  // namespace halvora::app
