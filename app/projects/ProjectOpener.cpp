/*
 * Loads a project folder into memory, blocking until done. The project data is read first because
 * it decides which main picture to look for; that picture's header then yields the plate solution,
 * which also needs the picture's size.
 */
#include "projects/ProjectOpener.h"

#include <memory>
#include <system_error>

#include "core/Error.h"
#include "frames/FitsReader.h"

namespace halvora::app {
namespace fs = std::filesystem;

OpenedPicture ProjectOpener::ReadPicture(const fs::path& file, engine::HeaderMap* header) {
    engine::FitsImage image = engine::FitsReader::Read(file, false);
    OpenedPicture p;
    p.Width = image.Width;
    p.Height = image.Height;
    if (header) *header = std::move(image.Header);
    // An image without separate planes becomes a list of one plane; pixel data is moved, not
    // copied.
    if (image.Planes) {
        for (auto& plane : *image.Planes) p.Planes.push_back(std::make_shared<engine::edit::Plane>(std::move(plane)));
    } else {
        p.Planes.push_back(std::make_shared<engine::edit::Plane>(std::move(image.Pixels)));
    }
    return p;
}

OpenedProject ProjectOpener::Read(const fs::path& folder) {
    OpenedProject o;
    o.Folder = folder;
    o.Data = ProjectStore::Load(folder);
    const fs::path main = folder / o.Data.PictureFile();
    std::error_code ec;
    if (!fs::exists(main, ec)) throw engine::IoError("The project has no " + o.Data.PictureFile() + ".");
    engine::HeaderMap header;
    o.Picture = ReadPicture(main, &header);
    o.Plate = engine::solve::PlateSolution::FromFitsHeader(header, o.Picture.Width, o.Picture.Height);
    // A stars file that is announced but absent leaves Stars empty, whereas a missing main picture
    // fails the whole read.
    if (o.Data.HasStars && fs::exists(folder / "stars.fits", ec)) o.Stars = ReadPicture(folder / "stars.fits");
    o.Inputs = ProjectStore::InputPaths(folder, o.Data);
    return o;
}

}  // namespace halvora::app
