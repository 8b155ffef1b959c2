#pragma once
// Synthetic star fields rendered by tests/fixtures/starfield.py (astropy), with their truth.
// Each distinct argument list is rendered once per test run into ./measure-fixtures.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "frames/FitsImage.h"

namespace halvora::engine::testing {

struct Starfield {
    FitsImage Image;       // the mono analysis plane (the scene before any mosaic)
    nlohmann::json Truth;  // see starfield.py
    std::string FitsPath;  // the same frame as a FITS file
};

inline std::string FixtureScript() {
    const char* dir = std::getenv("ORVELLA_FIXTURES");
#ifdef ORVELLA_FIXTURES
    if (!dir) dir = ORVELLA_FIXTURES;
#endif
    return std::string(dir ? dir : "tests/fixtures") + "/starfield.py";
}

inline std::string FixturePython() {
    const char* python = std::getenv("ORVELLA_PYTHON");
#ifdef ORVELLA_PYTHON
    if (!python) python = ORVELLA_PYTHON;
#endif
    return python ? python : "/usr/bin/python3";
}

// Renders (once) and loads the field made with these script arguments.
inline const Starfield& LoadStarfield(const std::string& arguments) {
    static std::mutex lock;
    static std::map<std::string, Starfield> cache;
    std::lock_guard guard(lock);
    if (auto it = cache.find(arguments); it != cache.end()) return it->second;

    const std::filesystem::path dir = std::filesystem::absolute("measure-fixtures");
    std::filesystem::create_directories(dir);
    const std::string base = (dir / ("field" + std::to_string(std::hash<std::string>{}(arguments)))).string();
    const std::string command = "PYENV_VERSION=system '" + FixturePython() + "' '" + FixtureScript() + "' --out '" +
                                base + "' " + arguments;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);

    Starfield field;
    std::ifstream truthFile(base + ".json");
    field.Truth = nlohmann::json::parse(truthFile);
    field.Image.Width = field.Truth["width"].get<int32_t>();
    field.Image.Height = field.Truth["height"].get<int32_t>();
    field.Image.Pixels.resize(size_t(field.Image.Width) * size_t(field.Image.Height));
    std::ifstream raw(base + ".f32", std::ios::binary);
    raw.read(reinterpret_cast<char*>(field.Image.Pixels.data()),
             static_cast<std::streamsize>(field.Image.Pixels.size() * sizeof(float)));
    if (!raw) throw std::runtime_error("fixture pixels missing: " + base);
    for (const auto& [key, value] : field.Truth["header"].items()) field.Image.Header.Set(key, value.get<std::string>());
    field.FitsPath = base + ".fits";
    return cache.emplace(arguments, std::move(field)).first->second;
}

}  // namespace halvora::engine::testing
