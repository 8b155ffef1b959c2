/*
 * Decides for each tool step whether RC-Astro or the alternative program runs it, and answers
 * questions about that choice. Route combines the user's setting, RcHas and the alternative's
 * readiness, and CanRun and NameOf build on its answer. The tool list and the two choices are
 * process-wide state, guarded by a mutex and atomics.
 */
#include "engine/edit/tools/ToolRouting.h"

#include <atomic>
#include <mutex>

#include "core/Invariant.h"
#include "engine/edit/tools/StarNetAstro.h"

namespace halvora::engine::edit {

namespace {

std::mutex gToolsLock;
std::shared_ptr<const std::vector<RcTool>> gTools;
std::atomic<int> gStarRemoval{0};
std::atomic<int> gNoiseReduction{0};

}  // namespace

// Hands out a snapshot: the shared pointer keeps this list alive and unchanged even if SetTools
// replaces it meanwhile.
std::shared_ptr<const std::vector<RcTool>> ToolRouting::Tools() {
    std::lock_guard lock(gToolsLock);
    return gTools;
}

void ToolRouting::SetTools(std::shared_ptr<const std::vector<RcTool>> tools) {
    std::lock_guard lock(gToolsLock);
    gTools = std::move(tools);
}

void ToolRouting::RefreshAsync(std::stop_token stop) {
    std::vector<RcTool> tools;
    // The query runs before the lock is taken, so readers are not held up, and an exception from
    // it leaves the stored list alone.
    if (RcAstro::Find()) tools = RcAstro::ToolsAsync(stop);
    SetTools(std::make_shared<const std::vector<RcTool>>(std::move(tools)));
}

int ToolRouting::StarRemovalChoice() { return gStarRemoval.load(); }
void ToolRouting::SetStarRemovalChoice(int choice) { gStarRemoval.store(choice); }
int ToolRouting::NoiseReductionChoice() { return gNoiseReduction.load(); }
void ToolRouting::SetNoiseReductionChoice(int choice) { gNoiseReduction.store(choice); }

int ToolRouting::ChoiceOf(const std::string& text) {
    if (text == "rcastro") return RcAstroChoice;
    if (text == "starnetastro") return Alternative;
    return Automatic;
}

const StarNetAstro* ToolRouting::StandIn(const std::string& key) {
    if (key == "sxt") return &StarNetAstro::StarNet;
    if (key == "nxt") return &StarNetAstro::DeepSnr;
    return nullptr;
}

bool ToolRouting::RcHas(const std::string& key) {
    if (!RcAstro::Find()) return false;
    const auto tools = Tools();
    // With no list to consult, a program that is found is assumed to have the tool.
    if (!tools || tools->empty()) return true;
    for (const RcTool& tool : *tools)
        if (tool.Key == key && tool.Licensed) return true;
    return false;
}

const StarNetAstro* ToolRouting::Route(const std::string& key) {
    const StarNetAstro* alternative = StandIn(key);
    if (!alternative) return nullptr;
    const int choice = key == "sxt" ? StarRemovalChoice() : NoiseReductionChoice();
    if (choice == RcAstroChoice) return nullptr;
    // Returned even when it is not ready, so an explicit choice never falls back to RC-Astro;
    // CanRun then answers false.
    if (choice == Alternative) return alternative;
    // Automatic prefers RC-Astro and keeps it when neither side can run, so Missing can name both
    // options.
    return (!RcHas(key) && alternative->Ready()) ? alternative : nullptr;
}

bool ToolRouting::CanRun(const std::string& key) {
    if (const StarNetAstro* routed = Route(key)) return routed->Ready();
    return RcHas(key);
}

std::string ToolRouting::NameOf(const std::string& key) {
    if (const StarNetAstro* routed = Route(key)) return routed->Name;
    if (key == "bxt") return "BlurXTerminator";
    if (key == "nxt") return "NoiseXTerminator";
    if (key == "sxt") return "StarXTerminator";
    return key;
}

std::string ToolRouting::Missing(const std::string& key) {
    if (key == "bxt") return "Sharpening needs RC-Astro's BlurXTerminator.";
    if (key == "nxt") return "Noise reduction needs NoiseXTerminator (RC-Astro) or DeepSNR; choose it in Settings.";
    if (key == "sxt") return "Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.";
    return {};
}

double ToolRouting::StrengthOf(const std::vector<std::string>& arguments) {
    // Stops one short of the end, since a flag needs a value after it. An unreadable value is
    // passed over: "--dn x --di 0.5" gives 0.5.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a != "--dn" && a != "--di" && a != "--dhf" && a != "--dihf") continue;
        if (const auto value = core::ParseDouble(arguments[i + 1])) return *value;
    }
    return 0.9;
}

}  // namespace halvora::engine::edit
