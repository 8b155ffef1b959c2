#pragma once
// The picture workflow steps hand to each other: one or three linear float planes with a name,
// numeric facts and a star-only flag. After its step has run a picture is written once to a cache
// FITS file in the workflow's folder and its planes leave memory; they are read back from the
// file whenever a later step asks for them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "workflow/WorkflowServices.h"

namespace halvora::engine::stacking {
struct MosaicResult;
}

namespace halvora::engine::workflow {

class WorkPicture {
public:
    using KeyMap = std::map<std::string, double>;
    using Planes = std::shared_ptr<const PlaneList>;

    // The keys this picture type and the runner set.
    static constexpr const char* SkyRefSig = "sky_ref_sig";
    static constexpr const char* SkyRefPeak = "sky_ref_peak";
    static constexpr const char* WithStars = "withStars";

    std::string Name;
    KeyMap Keys;
    std::optional<PreviewImage> Thumbnail;
    std::optional<Stretch::Curve> Curve;  // none for star-only pictures
    std::optional<std::filesystem::path> CachePath;
    std::shared_ptr<const stacking::MosaicResult> Mosaic;
    Planes PlanesInMemory;  // null once written to the cache file
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 0;
    bool IsStars = false;

    // A picture holding its planes in memory. ArgumentError unless there are 1 or 3 planes of
    // width × height values each.
    static std::shared_ptr<WorkPicture> Of(std::string name, PlaneList planes, int32_t width, int32_t height,
                                           bool isStars, const KeyMap* keys = nullptr);

    // The planes in memory, else a fresh read of the cache file (IoError "The picture '<name>' is
    // no longer there." when there is none).
    Planes GetPlanes() const;

    // Draws the thumbnail when there is none, writes the cache file "<12 hex>.fits" in `folder`
    // when there is none, and drops the planes from memory.
    void Spill(const std::filesystem::path& folder, const std::optional<Stretch::Curve>& reference,
               const Thumbnailer& thumbnailer);
    // Puts new planes (same size) in place, redraws the thumbnail and rewrites the cache file.
    void ReplacePlanesAndSpill(PlaneList planes, const std::filesystem::path& folder,
                               const std::optional<Stretch::Curve>& reference, const Thumbnailer& thumbnailer);
    // Deletes the cache file (a file that cannot be deleted is left); the planes in memory stay.
    void DeleteCache() noexcept;

private:
    void DrawThumbnail(const PlaneList& planes, const std::optional<Stretch::Curve>& reference,
                       const Thumbnailer& thumbnailer, bool setSkyKeys);
    void WriteCache(const PlaneList& planes, const std::filesystem::path& path);
};

using PictureRef = std::shared_ptr<WorkPicture>;

}  // namespace halvora::engine::workflow
