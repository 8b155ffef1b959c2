#pragma once
// Colour pictures from a target's filter sessions, the parts without view-model state: the filter
// role and dual-band kind of a session (with the filter types remembered for colour cameras), the
// exposure label of a session, the colour options a set of sessions allows, and the plan of one
// filter stack still to make.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/FrameResult.h"
#include "measure/SessionRules.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/StackOptions.h"
#include "engine/stacking/StretchedImage.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "stores/FilterTypeStore.h"
#include "stores/MasterLibrary.h"
#include "stores/StackStore.h"
#include "app/stacking/ChosenMasters.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/StackDialogState.h"
#include "screening/Sessions.h"

namespace halvora::app {

class FrameRow;

// A light frame that was read and measured without an error.
bool IsUsableRow(const FrameRow& row);
// Usable rows whose verdict is not "bad".
int UsableFrames(const SessionGroup& session);
// Some light frame of the session was measured 2×2-binned (a colour camera's).
bool IsColourSession(const SessionGroup& session);
// The session's filter name, else its label.
std::string SessionName(const SessionGroup& session);

// What decides a session's filter type: the remembered types (none without a scan store) and
// the target names the user joined (empty when none).
struct FilterTypeRules {
    const FilterTypeStore* Store = nullptr;
    std::vector<std::string> JoinedTargetNames;
};
std::optional<CameraFilterType> ChosenFilterType(const SessionGroup& session, const FilterTypeRules& rules);
std::optional<char> RoleOf(const SessionGroup& session, const FilterTypeRules& rules);
int DualBandKindOf(const SessionGroup& session, const FilterTypeRules& rules);
CameraFilterType FilterTypeOf(const SessionGroup& session, const FilterTypeRules& rules);
// The colour sessions that pass `condition`, grouped by filter name; the group with the most usable
// frames (first on a tie) when it has more than one, else nothing.
std::vector<std::shared_ptr<SessionGroup>> BestColourFilter(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const std::function<bool(const SessionGroup&)>& condition);
std::vector<std::shared_ptr<SessionGroup>> BroadbandCameraSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules);
std::vector<std::shared_ptr<SessionGroup>> DualBandHaOiiiSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules);
std::vector<std::shared_ptr<SessionGroup>> DualBandSiiOiiiSessions(
    const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules);
// A frame through a line filter: for a colour camera's frame the type remembered for its target's
// base name and filter, else a dual-band name; for a mono frame an Ha, OIII or SII filter.
bool IsNarrowbandFrame(const FrameRow& row, const FilterTypeStore* store);
// ("300 s", 300) for the exposure most light frames share (tenths, halves to even), ("unknown
// exposure", 0) when none parses.
std::pair<std::string, double> ExposureLabelOf(const SessionGroup& session);

// A colour camera's frames of the sessions: some session counts as broadband, Ha+OIII or SII+OIII.
bool HasCameraFrames(const std::vector<std::shared_ptr<SessionGroup>>& sessions, const FilterTypeRules& rules);

// What one row of the workflow masters window chose: its frame set, and for a colour camera's
// stack the filter type of its targets' filters.
struct FilterTypeChoice {
    std::string Key;  // the frame-set setting's key; empty: none kept
    int FrameSetIndex = 0;
    bool HasTypeChoice = false;
    int TypeIndex = 0;
    int OriginalTypeIndex = 0;
    bool NeedsType = false;  // some filter has no remembered type yet
    std::vector<std::pair<std::string, std::string>> TargetFilters;
};
// The (target, filter) pairs the row's type is remembered for: its own pairs, then each joined
// target's base name with each of its filters, without repeats; none when the type was left as it
// was and nothing lacked one.
std::vector<std::pair<std::string, std::string>> FilterTypePairs(const FilterTypeChoice& row,
                                                                 const std::vector<std::string>& joinedTargets);

// One colour picture a target's sessions allow.
struct ColourPictureOption {
    engine::stacking::ColourPalette Palette = engine::stacking::ColourPalette::Rgb;
    std::string Target;
    std::map<char, std::shared_ptr<SessionGroup>> Sessions;
    bool AllFrames = false;
    bool MatchRgbSnr = false;

    std::string Name() const;
    // "Red 12 · Green 10 · Blue 11": per role, the frames its stack takes (the good ones, with all
    // frames the rejected ones too; frames without stars never).
    std::string Detail() const;
    bool HasRejected() const;
    // " (2 nights)" for a role whose session joins several nights.
    std::string NightsOf(char role) const;
    bool operator==(const ColourPictureOption&) const = default;
};
// Options per target (first appearance, ignoring case), palettes in the order LRGB, RGB, SHO, HOO.
std::vector<ColourPictureOption> ColourOptionsFor(const std::vector<std::shared_ptr<SessionGroup>>& sessions,
                                                  const std::function<std::optional<char>(const SessionGroup&)>& roleOf);
// The good rows of each role of the option, for matching red, green and blue in depth.
std::vector<ColourRoleRows> ColourRoleRowsOf(const ColourPictureOption& option);

// One filter stack to make for a colour picture.
struct ColourStackPlan {
    char Role = 0;
    std::shared_ptr<SessionGroup> Session;
    std::string Key;
    std::string Destination;
    std::vector<engine::FramePtr> Frames;
    int Reference = 0;
    std::optional<std::string> Dark, Bias, Flat;
    std::optional<double> Exposure;
    std::optional<std::string> DarkFlat;
    // For a group of nights: each frame's night masters, in `Frames` order (then the single
    // masters above are not used).
    std::optional<std::vector<MasterSet>> PerFrame;
    bool operator==(const ColourStackPlan&) const = default;
};
// What the stacker takes for a plan: its masters read from their files, the run's options (in the
// temporary folder in force, previews of 2400 px) and the frames, paths and results in order.
struct ColourStackInputs {
    std::optional<engine::stacking::CalibrationMasters> Masters;
    engine::stacking::StackOptions Options;
    std::vector<std::filesystem::path> Paths;
    std::vector<engine::FrameResult> Frames;
};
ColourStackInputs ColourStackInputsOf(const ColourStackPlan& plan, bool reject, bool useGpu, bool fullResolution);
// Masters chosen by hand take the place of the library's (a chosen "None": no master of that kind),
// in every night's set too; the kinds left automatic keep what the planning found.
void ApplyChosenMasters(ColourStackPlan& plan, const ChosenMasters& chosen);
// Frames of the set (capped to the sharpest `cap` when 1 < cap < count), ordered by path, the
// reference, the library's masters (a group of nights: each night's own, as `nights` holds them)
// and the destination; throws InvalidOperationError with the
// sentence when there are fewer than two frames or too little memory (`available` bytes, 0: unknown).
ColourStackPlan PlanColourStack(char role, const std::shared_ptr<SessionGroup>& session, const StackStore& store,
                                int set, int cap, MasterLibrary* library, int64_t available,
                                NightMastersStore* nights = nullptr);

// A colour picture made from a target's filter stacks.
struct ColourPicture {
    engine::stacking::StretchedImage Image;
    std::array<std::vector<float>, 3> Linear;  // red, green, blue on the anchor stack's grid
    engine::stacking::ColourPalette Palette = engine::stacking::ColourPalette::Rgb;
    std::string Target;
    std::string Caption;
    int Frames = 0;
    std::vector<engine::Star> Stars;
    bool AllFrames = false;
    double BlackScale = 1;
    std::optional<std::array<double, 3>> Snr;
    // The frame counts red, green and blue were matched to (empty: full depth).
    std::map<char, int> Matched;
};

// Writes the linear colour FITS of the picture: its own six cards, then (for the store copy) the
// observation and WCS cards of the anchor stack's header when it can be read.
void WriteColourFits(const ColourPicture& picture, const std::filesystem::path& path,
                     const std::optional<std::string>& anchorStackPath);
// The picture's store key: its target, palette and all-frames flag.
std::string ColourStoreKeyOf(const ColourPicture& picture);
// Writes the picture into the store's folder through "<file>.part" and records it; an I/O or
// rights failure ends quietly with no entry (false), the ".part" file removed.
bool SaveColourToStore(StackStore& store, const ColourPicture& picture, const std::optional<std::string>& anchorStackPath);

}  // namespace halvora::app
