// Feeds arbitrary bytes to the readers of the program's own documents: a project folder's
// project.json, a saved mosaic recipe and a workflow file (.ovflow), each through its reader and
// through the listing that finds them. Readers may refuse with their own error only, listings
// never throw. What a reader accepted is written and read back: it must read as the same thing,
// so saving an opened document never changes it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/SyncPaths.h"
#include "core/Error.h"
#include "projects/MosaicRecipes.h"
#include "projects/ProjectStore.h"
#include "workflow/WorkflowFile.h"
#include "workflow/WorkflowRecipes.h"

using namespace halvora::app;
namespace wf = halvora::engine::workflow;
namespace fs = std::filesystem;
using orvella::fuzz::Check;

namespace {

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Project(std::string_view text) {
    const fs::path folder = ProjectStore::Root() / "M31";
    fs::create_directories(folder);
    WriteFile(folder / ProjectStore::kFileName, text);
    ProjectStore::List();
    ProjectData data;
    try {
        data = ProjectStore::Load(folder);
    } catch (const halvora::engine::Error&) {
        return;
    }
    ProjectStore::InputPaths(folder, data);
    const std::string written = ProjectStore::ToJson(data);
    try {
        Check(ProjectStore::FromJson(written, "M31") == data, "project.json: a written project reads back otherwise",
              written);
    } catch (const halvora::engine::Error& e) {
        Check(false, "project.json: a written project does not read back", e.what());
    }
}

void Recipe(std::string_view text) {
    const fs::path folder = MosaicRecipes::Folder();
    fs::create_directories(folder);
    const fs::path file = folder / "20260101-120000-abcdef.json";
    WriteFile(file, text);
    MosaicRecipes::List();
    MosaicRecipe recipe;
    try {
        recipe = MosaicRecipes::Load(file);
    } catch (const halvora::engine::Error&) {
        return;
    }
    const std::string written = MosaicRecipes::ToJson(recipe);
    WriteFile(file, written);
    try {
        Check(MosaicRecipes::Load(file) == recipe, "mosaic recipe: a written recipe reads back otherwise", written);
    } catch (const halvora::engine::Error& e) {
        Check(false, "mosaic recipe: a written recipe does not read back", e.what());
    }
}

std::vector<wf::Workflow> Recipes() {
    auto inputs = std::make_shared<wf::WorkflowInputs>();
    inputs->PanelCount = 3;
    auto all = wf::WorkflowRecipes::Suggest("LRGBHOS", inputs, "/tmp/orvella-fuzz-workflows");
    all.push_back(wf::WorkflowRecipes::MosaicPalette(halvora::engine::stacking::ColourPalette::Hoo, inputs,
                                                     "/tmp/orvella-fuzz-workflows"));
    return all;
}

void Workflow(std::string_view text, size_t choice) {
    wf::WorkflowFile::Loaded loaded;
    try {
        loaded = wf::WorkflowFile::Parse(text);
    } catch (const halvora::engine::Error&) {
        return;
    }
    // Every recipe's graph is built afresh: applying changes the steps.
    std::vector<wf::Workflow> graphs = Recipes();
    wf::Workflow& graph = graphs[choice % graphs.size()];
    try {
        wf::WorkflowFile::Apply(graph, loaded);
    } catch (const halvora::engine::Error&) {
        return;
    }
    const std::string written = wf::WorkflowFile::ToJson(graph, loaded.Target);
    std::vector<wf::Workflow> fresh = Recipes();
    wf::Workflow& again = fresh[choice % fresh.size()];
    try {
        wf::WorkflowFile::Apply(again, wf::WorkflowFile::Parse(written));
    } catch (const halvora::engine::Error& e) {
        Check(false, ".ovflow: a written workflow file does not read back", e.what());
    }
    const std::string rewritten = wf::WorkflowFile::ToJson(again, loaded.Target);
    Check(rewritten == written, ".ovflow: a written workflow file reads back otherwise", written + "\n" + rewritten);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvella::fuzz::PrivateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Project(text);
    Recipe(text);
    Workflow(text, size);
    return 0;
}
