#pragma once
// Saved mosaic recipes: which panels went in, the options with each panel's manual trim, the
// result's size and summary, and a small PNG preview. One "<id>.json" (format word
// "orvella-mosaic") and an optional "<id>.png" per recipe in the local data folder's "mosaics";
// at most 200 are kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/SettingsJson.h"
#include "engine/stacking/mosaic/MosaicOptions.h"

namespace halvora::app {

struct MosaicRecipe {
    std::string Id;
    std::string Title;
    DateTime Saved;
    std::vector<std::string> Panels;
    engine::stacking::MosaicOptions Options;
    std::string Summary;
    int32_t Width = 0;
    int32_t Height = 0;

    // The panels whose files are gone, asked anew on every call.
    std::vector<std::string> MissingPanels() const;
    bool operator==(const MosaicRecipe&) const = default;
};

class MosaicRecipes {
public:
    static constexpr const char* kFormat = "orvella-mosaic";
    static constexpr size_t kKept = 200;

    static std::filesystem::path Folder();
    static std::filesystem::path PreviewOf(const std::string& id);
    // `damaged` gets a sentence naming each file left out because it could not be read.
    static std::vector<MosaicRecipe> List(std::vector<std::string>* damaged = nullptr);
    // Writes the recipe (and the preview when bytes are given), then keeps the 200 newest.
    static void Save(const MosaicRecipe& recipe, const std::optional<std::vector<uint8_t>>& previewPng);
    static MosaicRecipe Load(const std::filesystem::path& file);
    static void Forget(const std::string& id);

    // "yyyyMMdd-HHmmss-" and six hex digits of a new random identifier, in local time.
    static std::string NewId();
    static std::string ToJson(const MosaicRecipe& recipe);
};

}  // namespace halvora::app
