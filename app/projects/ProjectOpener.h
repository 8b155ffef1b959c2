#pragma once
// Turns a project folder back into what the picture editor opens: the data of "project.json",
// the main picture ("starless.fits" with a stars layer, else "picture.fits"), the stars layer when
// "stars.fits" is there, the plate solution of the main picture's header and the kept inputs.
// Blocking; callers run it on a worker.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "frames/HeaderMap.h"
#include "projects/ProjectStore.h"
#include "solve/PlateSolution.h"

namespace halvora::app {

struct OpenedPicture {
    engine::edit::LayerPlanes Planes;
    int32_t Width = 0;
    int32_t Height = 0;
};

struct OpenedProject {
    std::filesystem::path Folder;
    ProjectData Data;
    OpenedPicture Picture;
    std::optional<OpenedPicture> Stars;
    std::optional<engine::solve::PlateSolution> Plate;
    std::vector<std::filesystem::path> Inputs;
};

class ProjectOpener {
public:
    // Fails with the store's errors, the FITS reader's errors, or "The project has no <file>."
    static OpenedProject Read(const std::filesystem::path& folder);
    static OpenedPicture ReadPicture(const std::filesystem::path& file, engine::HeaderMap* header = nullptr);
};

}  // namespace halvora::app
