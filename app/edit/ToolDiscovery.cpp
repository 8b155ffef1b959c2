/*
 * Gathers what the tool routing knows into plain facts, then turns those facts into the names,
 * flags and notes the editor uses. Asking and choosing are separate: AskToolRouting queries the
 * routing, while ChooseTools depends on its argument alone and can be run on made-up facts.
 */
#include "app/edit/ToolDiscovery.h"

#include "engine/edit/tools/StarNetAstro.h"
#include "engine/edit/tools/ToolRouting.h"

namespace halvora::app {

using engine::edit::ToolRouting;

ToolChoice ChooseTools(const ToolFacts& facts) {
    ToolChoice c;
    c.BlurAvailable = facts.BlurCanRun;
    c.DenoiseAvailable = facts.DenoiseCanRun;
    c.StarToolAvailable = facts.StarsCanRun;
    c.StarToolName = facts.StarToolName;
    c.CanUnscreen = facts.StarsCanRun && !facts.StarsRouted;
    const bool da = facts.DenoiseCanRun;
    c.DenoiseToolName = da ? facts.DenoiseName : QStringLiteral("Orvella wavelet (built-in)");
    c.DenoiseFull = !da || !facts.DenoiseRouted;
    // Used only in the built-in case: with no RC program but a ready alternative for "bxt", the
    // text is set and then dropped.
    QString reason;
    if (!facts.RcFound) {
        reason = QStringLiteral("BlurXTerminator is not installed.");
    } else if (!c.BlurAvailable) {
        // A tool list the program did not give, or gave empty, marks nothing as licensed.
        reason = QStringLiteral("BlurXTerminator is not licensed on this computer.");
    }
    // Read before BlurAvailable is forced to true below; the other way round, the built-in method
    // would never be marked and its note never shown.
    c.BlurIsBuiltIn = !c.BlurAvailable;
    if (c.BlurIsBuiltIn)
        c.BlurToolNote =
            (reason + QStringLiteral(" Using Orvella's own deconvolution (Richardson-Lucy, the blur measured from the "
                                     "stars)."))
                .trimmed();
    c.BlurAvailable = true;
    c.DenoiseIsBuiltIn = !da;
    c.DenoiseAvailable = true;
    // Star removal has no built-in method to fall back on here, so its flag keeps the answer from
    // the facts and the note carries what is missing.
    c.StarToolNote = c.StarToolAvailable ? QString() : facts.StarsMissing;
    if (c.DenoiseIsBuiltIn)
        c.DenoiseToolNote = QStringLiteral(
            "NoiseXTerminator and DeepSNR are not set up; using Orvella's own wavelet noise reduction.");
    return c;
}

ToolFacts NoOutsideTools() {
    ToolFacts f;
    f.StarToolName = QStringLiteral("StarXTerminator");
    f.DenoiseName = QStringLiteral("NoiseXTerminator");
    f.StarsMissing = QString::fromStdString(ToolRouting::Missing("sxt"));
    return f;
}

ToolFacts AskToolRouting(const std::function<void()>& refresh) {
    try {
        if (refresh) refresh();
        else ToolRouting::RefreshAsync();
    } catch (...) {
        // Treated as no outside tools: the built-in steps must not stay unavailable.
        return NoOutsideTools();
    }
    // A routed alternative decides alone: when it is not ready the answer is false, even if RcHas
    // would say yes for the same key.
    const auto canRun = [](const std::string& key) {
        const engine::edit::StarNetAstro* alternative = ToolRouting::Route(key);
        return alternative ? alternative->Ready() : ToolRouting::RcHas(key);
    };
    ToolFacts f;
    f.BlurCanRun = canRun("bxt");
    f.DenoiseCanRun = canRun("nxt");
    f.StarsCanRun = canRun("sxt");
    f.StarsRouted = ToolRouting::Route("sxt") != nullptr;
    f.DenoiseRouted = ToolRouting::Route("nxt") != nullptr;
    f.RcFound = engine::edit::RcAstro::Find().has_value();
    f.StarToolName = QString::fromStdString(ToolRouting::NameOf("sxt"));
    f.DenoiseName = QString::fromStdString(ToolRouting::NameOf("nxt"));
    f.StarsMissing = QString::fromStdString(ToolRouting::Missing("sxt"));
    return f;
}

}  // namespace halvora::app
