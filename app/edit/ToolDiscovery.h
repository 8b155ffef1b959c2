#pragma once
// Which outside programs the editor's sharpening, noise reduction and star removal use, and what
// the Tools tab says about them. Sharpening and noise reduction always end up usable: when no
// outside program can do them, the built-in methods do.
#include <QString>

#include <functional>

namespace halvora::app {

// What the tool routing answered, one field per question.
struct ToolFacts {
    bool BlurCanRun = false;     // "bxt"
    bool DenoiseCanRun = false;  // "nxt"
    bool StarsCanRun = false;    // "sxt"
    bool StarsRouted = false;    // an alternative program is routed for "sxt"
    bool DenoiseRouted = false;  // … for "nxt"
    bool RcFound = false;        // the RC-Astro program is found
    QString StarToolName;
    QString DenoiseName;
    QString StarsMissing;
};

struct ToolChoice {
    bool BlurAvailable = false;
    bool DenoiseAvailable = false;
    bool StarToolAvailable = false;
    bool BlurIsBuiltIn = false;
    bool DenoiseIsBuiltIn = false;
    bool CanUnscreen = false;
    bool DenoiseFull = true;
    QString StarToolName;
    QString DenoiseToolName;
    QString BlurToolNote;
    QString StarToolNote;
    QString DenoiseToolNote;
};

ToolChoice ChooseTools(const ToolFacts& facts);

// What is known when no outside program can be asked: nothing runs outside, so sharpening and
// noise reduction use the built-in methods.
ToolFacts NoOutsideTools();

// Asks the routing (refreshing rc-astro's tool list first, through `refresh`; empty means the
// routing's own refresh). A failed refresh counts as "no outside tools", so the built-in
// sharpening and noise reduction stay usable. Blocks: run it on the thread pool.
ToolFacts AskToolRouting(const std::function<void()>& refresh = {});

}  // namespace halvora::app
