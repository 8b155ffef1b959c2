/*
 * Pushes saved settings into process-wide state of the engine's tool classes. Apply only reads the
 * settings and can be repeated; Start settles the temporary folder, runs Apply, then queues the
 * tool-list refresh, which therefore begins with the paths already set.
 */
#include "shell/OutsideTools.h"

#include <cstdio>

#include <QtConcurrent/QtConcurrent>

#include "engine/stacking/mosaic/MosaicStitcher.h"
#include "shell/TemporaryFolder.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "engine/edit/tools/ToolRouting.h"

namespace halvora::app {

using namespace engine::edit;

namespace {

// Gives nullopt both for an executable with no entry and for an entry that holds null.
std::optional<std::string> AcceptedFor(const AppSettings& settings, const std::string& executable) {
    const NullableString* value = settings.AcceptedLicences.Find(executable);
    return value ? *value : std::nullopt;
}

}  // namespace

void OutsideTools::Apply(const AppSettings& settings) {
    if (auto problem = TemporaryFolder::Apply(settings.TemporaryFolder.value_or(std::string())))
        std::fprintf(stderr, "%s\n", problem->c_str());
    // An unset choice is passed on as empty text rather than skipped, so clearing a setting
    // replaces the path given by an earlier call.
    GraXpert::SetChosenPath(settings.GraXpertPath.value_or(std::string()));
    RcAstro::SetChosenPath(settings.RcAstroPath.value_or(std::string()));
    StarNetAstro::StarNet.SetChosenPath(settings.StarNetPath.value_or(std::string()));
    StarNetAstro::DeepSnr.SetChosenPath(settings.DeepSnrPath.value_or(std::string()));
    for (const StarNetAstro* tool : {&StarNetAstro::StarNet, &StarNetAstro::DeepSnr})
        tool->SetAcceptedFingerprint(AcceptedFor(settings, tool->ExecutableName));
    ToolRouting::SetStarRemovalChoice(ToolRouting::ChoiceOf(settings.StarRemoval.value_or(std::string())));
    ToolRouting::SetNoiseReductionChoice(ToolRouting::ChoiceOf(settings.NoiseReduction.value_or(std::string())));
}

QFuture<void> OutsideTools::Start(AppSettings& settings) {
    // Tried here first because Apply takes the settings as const and can only report a failure;
    // cleared now, the folder reaches Apply with its new value.
    if (auto problem = TemporaryFolder::Apply(settings.TemporaryFolder.value_or(std::string()))) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        settings.TemporaryFolder = std::string();
        settings.Save();
    }
    Apply(settings);
    engine::stacking::MosaicStitcher::InstallOutsideGradientTool(GraXpert::AsOutsideGradientTool());
    // The task captures nothing, so it does not depend on the settings outliving it.
    return QtConcurrent::run([] {
        try {
            ToolRouting::RefreshAsync();
        } catch (const std::exception& e) {
            // The list keeps its earlier value; the editor refreshes it again when it needs it.
            std::fprintf(stderr, "The RC-Astro tool list could not be read: %s\n", e.what());
        }
    });
}

}  // namespace halvora::app
