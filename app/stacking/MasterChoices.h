#pragma once
// The stack dialog's calibration masters: the choices of each kind with the recommended ones, the
// hint that explains the choice, adding a master by hand, copying one night's masters to another
// and the master set of every stack frame with each distinct set loaded once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/stacking/CalibrationMasters.h"
#include "stores/MasterRecords.h"
#include "app/stacking/StackDialogState.h"

namespace halvora::app {

class MasterLibrary;
class NightMastersStore;

// One entry of a master list: none (no master) or a library master. Equal by value, so setting
// an equal choice announces nothing.
struct MasterChoice {
    std::optional<MasterInfo> Master;
    std::string Display = "None";
    bool Recommended = false;
    bool operator==(const MasterChoice&) const = default;
    const std::string* Path() const { return Master ? &Master->Path : nullptr; }
};

// Dark and dark flat need score 40 and a matching exposure, flat 50, bias 40.
bool IsGoodMaster(MasterKind kind, const MasterMatch& candidate);

// "None" then one choice per candidate whose filter matches, in candidate order.
std::vector<MasterChoice> ChoicesOf(MasterKind kind, const std::vector<MasterMatch>& candidates);

// The selected master of each kind and the candidates the hint looks at.
struct MasterSelection {
    MasterChoice Dark, Flat, DarkFlat, Bias;
};
// The hint lines joined with "\n". When no dark fits the lights but a bias or dark flat is
// chosen, the best dark (score ≥ 40) is selected into `selection` to be scaled.
std::string MasterHint(MasterSelection& selection, const std::vector<MasterMatch>& darkCandidates,
                       const std::vector<MasterMatch>& flatCandidates, const LightProfile& lights);

// Remembers a master the user picked. Returns the dialog's problem text: empty when it was
// added and is offered; a master of another size than the lights is forgotten again.
std::string AddMaster(MasterLibrary* library, MasterKind kind, const std::string& path, const LightProfile& lights,
                      std::optional<double> flatExposure = std::nullopt);

// Gives the target night the source night's masters, or for each kind the target's candidate in
// the same folder as the source's master (the nearest flat of that folder).
void CopyNightFrom(MasterLibrary* library, NightMastersStore* store, const std::string& sourceNight,
                   const LightProfile& sourceLights, const std::string& targetNight, const LightProfile& targetLights);

// The master set of each frame, worked out once per night (session key) from the night's first
// frame met.
struct NightFrame {
    std::string Night;
    LightProfile Lights;
};
std::vector<MasterSet> MastersPerNight(MasterLibrary* library, NightMastersStore* store,
                                       const std::vector<NightFrame>& frames, std::optional<double> fallbackExposure);

// Loads the masters of every set, each distinct set once; frames of one set share the object.
using MasterLoader = std::function<engine::stacking::CalibrationMasters(const MasterSet&)>;
std::vector<std::shared_ptr<const engine::stacking::CalibrationMasters>> LoadMasterSets(
    const std::vector<MasterSet>& sets, const MasterLoader& load = {});

}  // namespace halvora::app
