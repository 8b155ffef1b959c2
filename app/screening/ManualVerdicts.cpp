/*
 * Lays the user's own verdict over a frame's automatic one, rewriting its reasons and warnings to
 * match.
 */
#include "screening/ManualVerdicts.h"

namespace halvora::app {

bool LayManualVerdict(engine::FrameResult& result, const ManualVerdictMap& manual) {
    if (result.Error || !result.IsLightFrame()) return false;
    const auto it = manual.find(result.Path);
    if (it == manual.end()) return false;
    result.Verdict = it->second;
    if (it->second == "bad") {
        result.Reasons.insert(result.Reasons.begin(), "rejected by you");
    } else if (!result.Reasons.empty()) {
        std::string joined;
        for (const std::string& reason : result.Reasons) joined += (joined.empty() ? "" : "; ") + reason;
        // Built before the reasons are cleared: "few stars" and "halo" become "approved by you
        // despite: few stars; halo".
        result.Warnings.insert(result.Warnings.begin(), "approved by you despite: " + joined);
        result.Reasons.clear();
    }
    return true;
}

}  // namespace halvora::app
