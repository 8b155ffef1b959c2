#pragma once
// The generated star fields the viewer tests show, made once per test run under
// $ORVELLA_TEST_ROOT/viewer-work, and the frames measured from them.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app::viewer_fields {

// A 320 × 240 field; `transform` ("dx,dy,degrees") renders the same stars moved.
inline std::filesystem::path Field(const std::string& name, int seed, const std::string& transform = {},
                                   int width = 320) {
    namespace fs = std::filesystem;
    const fs::path stem = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-work" / name;
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(out.parent_path());
    std::string arguments =
        "--out {out}/field --width " + std::to_string(width) + " --height 240 --stars 40 --seed " + std::to_string(seed);
    if (!transform.empty()) arguments += " --transform " + transform;
    arguments += " > /dev/null";
    const fs::path made = orvella::test::GeneratedFixtures("starfield.py", arguments);
    EXPECT_NO_THROW(orvella::test::CopyGeneratedFiles(made, "field", stem));
    return out;
}

// The frame at `path` as a scan measures it.
inline engine::FramePtr Measured(const std::filesystem::path& path) {
    const engine::FitsImage image = engine::FitsReader::Read(path);
    return std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, path.string(), nullptr));
}

}  // namespace halvora::app::viewer_fields
