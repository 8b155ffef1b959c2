#pragma once
// Synthetic star fields rendered by tests/fixtures/starfield.py (astropy), with their truth.
// Each distinct argument list is rendered once per test run into ./measure-fixtures.
#include "support/GeneratedFixtures.h"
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

// Renders (once) and loads the field made with these script arguments.
inline const Starfield& LoadStarfield(const std::string& arguments) {
    static std::mutex lock;
    static std::map<std::string, Starfield> cache;
    std::lock_guard guard(lock);
    if (auto it = cache.find(arguments); it != cache.end()) return it->second;

    const std::string base = (orvella::test::GeneratedFixtures("starfield.py", "--out {out}/field " + arguments) / "field").string();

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
