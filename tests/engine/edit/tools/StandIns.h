/*
 * Gives tests a gtest fixture that points the process at folders they control, and a synthetic
 * image to feed the tools. SetUp builds the folder tree and redirects the environment; a test then
 * places programs with Install, sets their behaviour files with Mode, and afterwards reads Log and
 * LeftFolders. Mode and Log work on the one folder that STANDIN_CONTROL names. TearDown puts HOME
 * and PATH back and deletes the tree.
 */
#pragma once
// A private world for outside-program tests: a folder with a space in its path holding HOME, a
// PATH folder, the temporary root and the stand-in programs (the Python script
// fixtures/outside_standin.py installed under the programs' names), plus helpers to read what the
// stand-ins logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "engine/edit/tools/ToolRouting.h"

namespace standins {

namespace fs = std::filesystem;
using halvora::engine::edit::PlaneSet;

// The environment belongs to the whole process, so two of these fixtures must not be alive at
// once. A subclass that overrides SetUp or TearDown has to call the one here as well.
class World : public ::testing::Test {
protected:
    fs::path Root, Home, Bin, Temp, Control;

    void SetUp() override {
        // The fresh id keeps test processes that run at the same time out of each other's folders.
        Root = fs::temp_directory_path() / ("orvella tools test " + halvora::engine::core::NewId12());
        Home = Root / "home dir";
        Bin = Root / "bin dir";
        Temp = Root / "temp root";
        Control = Root / "control";
        for (const auto& d : {Home, Bin, Temp, Control}) fs::create_directories(d);
        savedHome_ = Get("HOME");
        savedPath_ = Get("PATH");
        ::setenv("HOME", Home.c_str(), 1);
        ::setenv("PATH", (Bin.string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("STANDIN_CONTROL", Control.c_str(), 1);
        halvora::engine::core::TemporaryRoot::Set(Temp);
        using namespace halvora::engine::edit;
        // These choices are not held by the fixture object, so they are reset before each test
        // lest one made by an earlier test carry over.
        GraXpert::SetChosenPath("");
        RcAstro::SetChosenPath("");
        for (const StarNetAstro* s : {&StarNetAstro::StarNet, &StarNetAstro::DeepSnr}) {
            s->SetChosenPath("");
            s->SetAcceptedFingerprint(std::nullopt);
        }
        ToolRouting::SetTools(nullptr);
        ToolRouting::SetStarRemovalChoice(0);
        ToolRouting::SetNoiseReductionChoice(0);
    }

    void TearDown() override {
        Restore("HOME", savedHome_);
        Restore("PATH", savedPath_);
        halvora::engine::core::TemporaryRoot::Set({});
        std::error_code ec;
        // The error_code overload reports a failed delete through ec instead of throwing out of
        // TearDown.
        fs::remove_all(Root, ec);
    }

    // Installs the stand-in script as `path` (executable).
    static fs::path Install(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ifstream in(std::string(ORVELLA_FIXTURES) + "/outside_standin.py");
        std::stringstream text;
        text << in.rdbuf();
        std::string script = text.str();
        // Swaps the first line for one naming the configured interpreter. The substring starts at
        // the newline itself, so the line break is kept; a text without a newline makes substr
        // throw.
        script = "#!" + std::string(ORVELLA_PYTHON) + script.substr(script.find('\n'));
        // The unnamed stream is closed at the end of this statement, so the script is fully
        // written before it is made executable.
        std::ofstream(path) << script;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }

    void Mode(const std::string& role, const std::string& mode) const {
        std::ofstream(Control / ("mode-" + role)) << mode;
    }

    // The log entries of one role, oldest first.
    std::vector<nlohmann::json> Log(const std::string& role) const {
        std::vector<nlohmann::json> entries;
        std::ifstream in(Control / ("log-" + role + ".jsonl"));
        // A role that logged nothing has no file and gives an empty list; a malformed line makes
        // parse throw.
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
        return entries;
    }

    // Per-run folders left in the temporary root.
    std::vector<fs::path> LeftFolders() const {
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(Temp))
            if (e.path().filename().string().rfind("orvella-", 0) == 0) left.push_back(e.path());
        return left;
    }

private:
    std::optional<std::string> savedHome_, savedPath_;
    // Copies the value, since a later setenv may invalidate getenv's pointer. An unset variable
    // becomes nullopt, which Restore turns back into unset, not into an empty value.
    static std::optional<std::string> Get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
};

// A synthetic sky: a level per plane, a gentle slope, noise, a few stars and a zero border of
// `border` samples (as stacks have).
inline PlaneSet Sky(int width, int height, int planes, int border = 3, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    PlaneSet result(planes, std::vector<float>(size_t(width) * size_t(height)));
    for (int p = 0; p < planes; ++p) {
        const float level = 0.05f + 0.02f * float(p);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Noise is drawn for border samples too, so changing `border` leaves the inner
                // samples of the same seed as they were.
                float v = level + 0.00005f * float(x) + noise(random);
                for (int s = 0; s < 5; ++s) {
                    const float sx = float(width) * (0.15f + 0.17f * float(s));
                    const float sy = float(height) * (0.2f + 0.13f * float(s));
                    const float d2 = (float(x) - sx) * (float(x) - sx) + (float(y) - sy) * (float(y) - sy);
                    v += 0.6f * std::exp(-d2 / 4.0f);
                }
                // With width 10 and border 3, columns 0 to 2 and 7 to 9 are zero; border 0 blanks
                // nothing.
                const bool edge = x < border || y < border || x >= width - border || y >= height - border;
                result[p][size_t(y) * size_t(width) + size_t(x)] = edge ? 0.0f : v;
            }
    }
    return result;
}

}  // namespace standins
