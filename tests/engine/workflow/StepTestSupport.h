#pragma once
// Running one built-in step's body on pictures that went through their cache FITS files, and the
// fixture scripts' pictures (narrowband field, gradient skies) made once per test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkflowTestSupport.h"
#include "core/InvalidOperationError.h"

namespace orvella::test::workflow {

struct StepOutcome {
    PictureMap Outputs;
    std::string Note;
    std::vector<std::string> Texts;
};

// Runs the step's body as the runner would, with the step's own options unless given others.
inline StepOutcome RunBody(const WorkNode& step, const PictureMap& inputs, const WorkOptions* options = nullptr,
                           std::stop_token stop = {}) {
    StepOutcome outcome;
    NodeRun run;
    run.Inputs = inputs;
    run.Cancellation = stop;
    run.TextProgress = [&outcome](const std::string& text) { outcome.Texts.push_back(text); };
    run.FractionProgress = [](double) {};
    outcome.Outputs = step.Run(run, options ? *options : step.Options);
    outcome.Note = run.Note;
    return outcome;
}

// A picture written to a cache file in `folder` and dropped from memory: every read comes back
// from the file.
inline PictureRef Written(const fs::path& folder, const std::string& name, PlaneList planes, int32_t width,
                          int32_t height, bool isStars = false, const WorkPicture::KeyMap* keys = nullptr) {
    PictureRef picture = WorkPicture::Of(name, std::move(planes), width, height, isStars, keys);
    picture->Spill(folder, std::nullopt, Thumbnailer{});
    return picture;
}

inline PlaneList PlaneOf(const WorkPicture& picture) { return *picture.GetPlanes(); }

// Output of a fixture script run once per program, removed at exit.
class FixtureFolder {
public:
    FixtureFolder(const std::string& script, const std::string& arguments) {
        const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" +
                                    ORVELLA_FIXTURES + "/" + script + "' --out '" + folder_.Path().string() + "' " +
                                    arguments;
        if (std::system(command.c_str()) != 0) throw std::runtime_error(script + " failed");
    }
    const fs::path& Path() const { return folder_.Path(); }
    std::vector<float> Plane(const std::string& file, size_t count) const {
        std::vector<float> plane(count);
        std::ifstream in(folder_.Path() / file, std::ios::binary);
        in.read(reinterpret_cast<char*>(plane.data()), static_cast<std::streamsize>(count * sizeof(float)));
        if (!in) throw std::runtime_error("short plane " + file);
        return plane;
    }

private:
    TempFolder folder_;
};

// The narrowband field: red, green, blue and an Ha plane whose stars are 0.3 of red's.
constexpr int32_t kFieldWidth = 480, kFieldHeight = 360;
constexpr double kFieldRatio = 0.3;

inline const FixtureFolder& NarrowbandField() {
    static const FixtureFolder folder("narrowband_field.py", "");
    return folder;
}

inline std::vector<float> FieldPlane(const std::string& name) {
    return NarrowbandField().Plane(name + ".f32", static_cast<size_t>(kFieldWidth) * kFieldHeight);
}

// The gradient skies: 480 × 320 planes, among them a nebula filling the field.
constexpr int32_t kSkyWidth = 480, kSkyHeight = 320;

inline const FixtureFolder& GradientSkies() {
    static const FixtureFolder folder("gradient_sky.py", "");
    return folder;
}

inline std::vector<float> SkyPlane(const std::string& name) {
    return GradientSkies().Plane(name + ".f32", static_cast<size_t>(kSkyWidth) * kSkyHeight);
}

}  // namespace orvella::test::workflow
