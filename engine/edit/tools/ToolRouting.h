#pragma once
// Which program runs the three outside tool steps: sharpening ("bxt", only RC-Astro's
// BlurXTerminator), noise reduction ("nxt", NoiseXTerminator or DeepSNR) and star removal ("sxt",
// StarXTerminator or StarNet2). Every decision is made afresh from rc-astro's last tool list, the
// user's choices, whether rc-astro is found, and whether the alternative is ready.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/edit/tools/RcAstro.h"

namespace halvora::engine::edit {

class StarNetAstro;

class ToolRouting {
public:
    // The user's choice of program: 0 automatic, 1 RC-Astro, 2 the alternative.
    enum Choice : int { Automatic = 0, RcAstroChoice = 1, Alternative = 2 };

    // rc-astro's tools from the last refresh: null before the first, empty when it was not found.
    static std::shared_ptr<const std::vector<RcTool>> Tools();
    // Replaces Tools as a whole. On failure (cancellation) the earlier list stays.
    static void RefreshAsync(std::stop_token stop = {});
    // For tests and for dropping the list: sets Tools directly.
    static void SetTools(std::shared_ptr<const std::vector<RcTool>> tools);

    static int StarRemovalChoice();
    static void SetStarRemovalChoice(int choice);
    static int NoiseReductionChoice();
    static void SetNoiseReductionChoice(int choice);
    // The stored setting text as a choice: "rcastro" 1, "starnetastro" 2, anything else 0.
    static int ChoiceOf(const std::string& text);

    static const StarNetAstro* StandIn(const std::string& key);
    static bool RcHas(const std::string& key);
    // The alternative program that will run the step, or null for RC-Astro.
    static const StarNetAstro* Route(const std::string& key);
    static bool CanRun(const std::string& key);
    static std::string NameOf(const std::string& key);
    static std::string Missing(const std::string& key);
    // The noise-reduction strength in a tool argument list ("--dn", "--di", "--dhf", "--dihf"
    // followed by a number), else 0.9.
    static double StrengthOf(const std::vector<std::string>& arguments);
};

}  // namespace halvora::engine::edit
