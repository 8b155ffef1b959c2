/*
 * Carries a picture between memory and its cache file and draws its thumbnail on the way. Of
 * checks the planes and builds the picture; Spill draws and writes whatever is still missing and
 * lets the planes go, after which GetPlanes reads them back through CachePath. A new path is
 * stored in CachePath only once its file has been written, so a failed first write leaves the
 * picture relying on its planes in memory. ReplacePlanesAndSpill follows the same route with new
 * planes, but writes over an existing cache file instead of naming a new one.
 */
#include "workflow/WorkPicture.h"

#include <system_error>

#include <tbb/parallel_invoke.h>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"

namespace halvora::engine::workflow {

namespace fs = std::filesystem;

std::shared_ptr<WorkPicture> WorkPicture::Of(std::string name, PlaneList planes, int32_t width, int32_t height,
                                             bool isStars, const KeyMap* keys) {
    if (planes.size() != 1 && planes.size() != 3)
        throw ArgumentError("A picture has one or three planes, not " + std::to_string(planes.size()) + ".");
    if (width <= 0 || height <= 0) throw ArgumentError("A picture needs a positive width and height.");
    // Widened before multiplying: 70000 × 70000 is 4.9 billion, which would overflow int32_t.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (const auto& plane : planes)
        if (plane.size() != count) throw ArgumentError("Every plane of a picture must hold width × height values.");
    auto picture = std::make_shared<WorkPicture>();
    picture->Name = std::move(name);
    picture->Channels = static_cast<int32_t>(planes.size());
    picture->PlanesInMemory = std::make_shared<const PlaneList>(std::move(planes));
    picture->Width = width;
    picture->Height = height;
    picture->IsStars = isStars;
    if (keys) picture->Keys = *keys;
    return picture;
}

WorkPicture::Planes WorkPicture::GetPlanes() const {
    // The shared pointer keeps the planes alive for the caller even after the picture drops its
    // own hold on them.
    if (PlanesInMemory) return PlanesInMemory;
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as missing, so the caller
    // gets this IoError and not a filesystem exception.
    if (!CachePath || !fs::is_regular_file(*CachePath, error))
        throw IoError("The picture '" + Name + "' is no longer there.");
    FitsImage image = FitsReader::Read(*CachePath);
    auto planes = std::make_shared<PlaneList>();
    if (image.Planes) {
        planes->reserve(3);
        for (auto& plane : *image.Planes) planes->push_back(std::move(plane));
    } else {
        planes->push_back(std::move(image.Pixels));
    }
    return planes;
}

void WorkPicture::DrawThumbnail(const PlaneList& planes, const std::optional<Stretch::Curve>& reference,
                                const Thumbnailer& thumbnailer, bool setSkyKeys) {
    if (!thumbnailer) return;
    // A star-only picture ignores the reference and ends up without a Curve, so ReferenceCurve
    // passes over it.
    const std::optional<Stretch::Curve> pinned = IsStars ? std::nullopt : reference;
    DrawnThumbnail drawn = thumbnailer(planes, Width, Height, kThumbnailWidth, IsStars, pinned);
    Thumbnail = std::move(drawn.Image);
    Curve = IsStars ? std::nullopt : std::optional<Stretch::Curve>(drawn.Curve);
    // The picture's own sky noise and peak, in its units, for the editor to anchor its stretch to.
    if (setSkyKeys && !IsStars && !reference && drawn.Curve.Noise > 0 && drawn.Curve.DataMax > 0) {
        // Noise is a fraction of DataMax here: 0.002 with a DataMax of 5000 stores 10.
        Keys[SkyRefSig] = drawn.Curve.Noise * drawn.Curve.DataMax;
        Keys[SkyRefPeak] = drawn.Curve.DataMax;
    }
}

// Apart from its arguments this reads just Width and Height. DrawThumbnail writes Thumbnail, Curve
// and Keys, so Spill can run the two side by side.
void WorkPicture::WriteCache(const PlaneList& planes, const fs::path& path) {
    try {
        stacking::FitsWriter::WritePlanes(path, planes, Width, Height);
    } catch (...) {
        // A failed write must not leave a full-size temporary behind.
        std::error_code ignored;
        fs::remove(core::AtomicFile::TempPathFor(path, core::TempNaming::Part), ignored);
        throw;
    }
}

static fs::path NewCachePath(const fs::path& folder) {
    fs::create_directories(folder);
    return folder / (core::NewId12() + ".fits");
}

void WorkPicture::Spill(const fs::path& folder, const std::optional<Stretch::Curve>& reference,
                        const Thumbnailer& thumbnailer) {
    if (Thumbnail && CachePath) {  // nothing to draw or write: no need to read the file back
        PlanesInMemory.reset();
        return;
    }
    const Planes planes = GetPlanes();
    if (!CachePath) {
        const fs::path path = NewCachePath(folder);
        // Drawing the thumbnail and writing the file only read the planes: do both at once.
        if (!Thumbnail)
            tbb::parallel_invoke([&] { DrawThumbnail(*planes, reference, thumbnailer, true); },
                                 [&] { WriteCache(*planes, path); });
        else
            WriteCache(*planes, path);
        // Reached only when the write succeeded. After a failure CachePath stays empty and the
        // planes stay in memory, so Spill can be called again.
        CachePath = path;
    } else {
        DrawThumbnail(*planes, reference, thumbnailer, true);
    }
    PlanesInMemory.reset();
}

void WorkPicture::ReplacePlanesAndSpill(PlaneList planes, const fs::path& folder,
                                        const std::optional<Stretch::Curve>& reference,
                                        const Thumbnailer& thumbnailer) {
    const size_t count = static_cast<size_t>(Width) * static_cast<size_t>(Height);
    bool fits = planes.size() == 1 || planes.size() == 3;
    for (const auto& plane : planes) fits = fits && plane.size() == count;
    if (!fits) throw ArgumentError("The new planes of '" + Name + "' do not match its size.");
    auto held = std::make_shared<const PlaneList>(std::move(planes));
    // Set before drawing and writing: if either throws, GetPlanes still returns the new planes and
    // not the old file's.
    PlanesInMemory = held;
    // The sky keys are left as they were; only Spill sets them.
    DrawThumbnail(*held, reference, thumbnailer, false);
    fs::path path;
    if (CachePath) {
        fs::create_directories(folder);
        path = *CachePath;
    } else {
        path = NewCachePath(folder);
    }
    WriteCache(*held, path);
    CachePath = path;
    PlanesInMemory.reset();
}

// A picture whose planes were already spilled has nothing left to read afterwards, and GetPlanes
// then throws.
void WorkPicture::DeleteCache() noexcept {
    if (CachePath) {
        std::error_code ignored;
        fs::remove(*CachePath, ignored);
    }
    CachePath.reset();
    Mosaic.reset();
}

}  // namespace halvora::engine::workflow
