// The start-up hook of the outside tools: an app.json naming stand-in programs reaches the
// engine's runners, licences, routing, temporary folder and the mosaic stitcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/AppSettings.h"
#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "shell/OutsideTools.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "engine/edit/tools/ToolRouting.h"

using namespace halvora::app;
using namespace halvora::engine::edit;

namespace {

namespace fs = std::filesystem;

// The stand-in script of the engine's outside-tool tests, installed under a program's name.
fs::path InstallStandIn(const fs::path& path) {
    // Found through the build's fixture folder: with compiler caching the source path is relative.
    const fs::path script = fs::path(ORVELLA_FIXTURES) / "outside_standin.py";
    std::ifstream in(script);
    // A stream that fails to open does not throw by itself, so the test stops here with the path
    // it looked for.
    if (!in) throw std::runtime_error("missing stand-in script " + script.string());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    fs::create_directories(path.parent_path());
    // The script's own first line is replaced: substr starts at the first newline and keeps it, so
    // a file "#!a\nbody" becomes "#!/usr/bin/python3\nbody". The unnamed stream is closed at the
    // end of the statement, so the whole text is on disk before the mode changes. A script without
    // a newline would make substr throw.
    std::ofstream(path) << "#!/usr/bin/python3" << body.substr(body.find('\n'));
    // A newly written file has no execute bit, and the program must be runnable by its path.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(OutsideTools, StartAppliesAppJsonAndRefreshesTheToolList) {
    // A new id per run keeps parallel or aborted runs apart, and the spaces in this and the folder
    // names below check that paths survive them.
    const fs::path root = fs::temp_directory_path() / ("orvella start tools " + halvora::engine::core::NewId12());
    const fs::path rc = InstallStandIn(root / "rc astro" / "rc-astro");
    const fs::path graxpert = InstallStandIn(root / "GraXpert.app" / "Contents" / "MacOS" / "GraXpert");
    const fs::path starnet = InstallStandIn(root / "star net" / "starnet2");
    std::ofstream(starnet.parent_path() / "LICENSE.txt") << "StarNet2 licence text\n";
    // Taken once program and licence text are both in place, then written to app.json as the
    // accepted value that Ready() is checked against.
    const std::string fingerprint = StarNetAstro::StarNet.Fingerprint(starnet);
    fs::create_directories(root / "control");
    ::setenv("STANDIN_CONTROL", (root / "control").c_str(), 1);

    const fs::path file = root / "app.json";
    // The three tool paths take different forms: the program itself for RcAstro, the .app bundle
    // for GraXpert and the containing folder for StarNet. The Find() checks below expect the
    // program file in each case. Paths go into the JSON unescaped, so they must hold no quotes or
    // backslashes.
    std::ofstream(file) << "{\n"
                        << "  \"RcAstroPath\": \"" << rc.string() << "\",\n"
                        << "  \"GraXpertPath\": \"" << (root / "GraXpert.app").string() << "\",\n"
                        << "  \"StarNetPath\": \"" << starnet.parent_path().string() << "\",\n"
                        << "  \"AcceptedLicences\": { \"starnet2\": \"" << fingerprint << "\" },\n"
                        << "  \"StarRemoval\": \"starnetastro\",\n"
                        << "  \"NoiseReduction\": \"rcastro\",\n"
                        << "  \"TemporaryFolder\": \"" << (root / "scratch space").string() << "\"\n}\n";
    SettingsLoadReport report;
    AppSettings settings = AppSettings::LoadFrom(file, &report);
    // With defaults in place of the file, none of the checks below would mean anything.
    ASSERT_FALSE(report.UsedDefaults) << report.Problem;

    // Emptying the stitcher's tool and the tool list first means that finding them filled
    // afterwards is the work of Start.
    halvora::engine::stacking::MosaicStitcher::InstallOutsideGradientTool({});
    ToolRouting::SetTools(nullptr);
    // Start returns a future; the checks must wait for it, or they could read the tool list before
    // it is filled.
    OutsideTools::Start(settings).waitForFinished();

    EXPECT_EQ(RcAstro::Find(), rc);
    EXPECT_EQ(GraXpert::Find(), graxpert);
    EXPECT_EQ(StarNetAstro::StarNet.Find(), starnet);
    EXPECT_TRUE(StarNetAstro::StarNet.Ready());
    // The file accepts a licence for starnet2 alone, and that must not carry over to the other
    // program.
    EXPECT_EQ(StarNetAstro::DeepSnr.AcceptedFingerprint(), std::nullopt);
    EXPECT_EQ(ToolRouting::StarRemovalChoice(), 2);
    EXPECT_EQ(ToolRouting::NoiseReductionChoice(), 1);
    EXPECT_EQ(ToolRouting::NameOf("sxt"), "StarNet2");
    EXPECT_EQ(halvora::engine::core::TemporaryRoot::Current(), root / "scratch space");
    EXPECT_EQ(TemporaryFolder::ChildTmpDir(), (root / "scratch space").string());
    EXPECT_TRUE(halvora::engine::stacking::MosaicStitcher::InstalledOutsideGradientTool());
    const auto tools = ToolRouting::Tools();
    // Asserted, like the size below, because the following lines dereference the list and index
    // its first entry.
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->size(), 3u);  // the stand-in's entry without a key is skipped
    EXPECT_EQ((*tools)[0].Key, "bxt");

    // Back to a clean process for the other tests.
    EXPECT_FALSE(TemporaryFolder::Apply(""));
    EXPECT_EQ(halvora::engine::core::TemporaryRoot::Chosen(), std::nullopt);
    OutsideTools::Apply(AppSettings());
    halvora::engine::stacking::MosaicStitcher::InstallOutsideGradientTool({});
    ToolRouting::SetTools(nullptr);
    // With an error code, a failed removal does not throw and fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}


// A saved temporary folder that cannot be used at start (here one under a plain file) gives way
// to the system's for good: the setting is cleared in app.json too, and a usable one is kept.
TEST(OutsideTools, StartClearsASavedTemporaryFolderThatCannotBeUsed) {
    const fs::path root = fs::temp_directory_path() / ("orvella start folder " + halvora::engine::core::NewId12());
    fs::create_directories(root);
    // A regular file cannot have children, so the first case's folder can be neither found nor
    // created.
    std::ofstream(root / "plain file") << "x";
    struct Case {
        const char* name;
        fs::path folder;
        bool usable;
    };
    const Case cases[] = {
        {"under a file", root / "plain file" / "scratch", false},
        {"usable", root / "scratch", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.TemporaryFolder = c.folder.string();
        // Start works on this very object: the checks below read the outcome back from it.
        OutsideTools::Start(settings).waitForFinished();
        const std::string expected = c.usable ? c.folder.string() : std::string();
        // The fallback "none" tells a missing setting from a cleared one: a missing value would
        // fail both cases.
        EXPECT_EQ(settings.TemporaryFolder.value_or("none"), expected);
        EXPECT_EQ(halvora::engine::core::TemporaryRoot::Chosen().has_value(), c.usable);
        if (!c.usable) {
            // The test itself saves nothing, so this value in the process's own settings file was
            // written by Start.
            EXPECT_EQ(AppSettings::LoadFrom(AppSettings::FilePath()).TemporaryFolder.value_or("none"), "");
        }
        // Undoes the chosen folder so that the next case, and later tests, start from defaults.
        OutsideTools::Apply(AppSettings());
    }
    // Each Start above may have filled the list and the stitcher's tool again, so both are emptied
    // once after the loop.
    ToolRouting::SetTools(nullptr);
    halvora::engine::stacking::MosaicStitcher::InstallOutsideGradientTool({});
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
