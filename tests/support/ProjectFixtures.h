/*
 * Builds one complete project folder from a short description and returns its path. The same
 * synthetic planes feed the picture, the optional star layer and the preview, so the three show
 * matching content. The project record is filled in along the way and saved once the files are in
 * place, then used again to clear stale layers.
 */
#pragma once
// Project folders made the way the editor's save makes them, with the program's own writers:
// the layer files through the FITS writer, "preview.jpg" through the JPEG writer, copies of the
// inputs, "project.json" last and the stale layer files after it.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "export/StackImageWriter.h"
#include "projects/ProjectStore.h"
#include "engine/stacking/FitsWriter.h"

namespace orvella::testsupport {

struct FixtureProject {
    std::string Name;
    std::string Kind = "picture";
    bool HasStars = false;
    bool WithWcs = false;
    bool WritePreview = true;
    int Inputs = 0;
    int Width = 64;
    int Height = 48;
    // Used unchanged as the minute of 21:00, so it belongs in 0 to 59: 5 gives 21:05. Different
    // values give projects a known order by time.
    int Minute = 0;  // saved time, minutes after a fixed hour
};

inline std::filesystem::path WriteFixtureProject(const FixtureProject& p) {
    namespace fs = std::filesystem;
    using halvora::engine::stacking::FitsWriter;
    const fs::path folder = halvora::app::ProjectStore::NewFolder(p.Name);
    fs::create_directories(folder);
    halvora::app::ProjectData d;
    // Taken from the folder that NewFolder chose, so the record matches the disk even if that
    // differs from the requested name.
    d.Name = folder.filename().string();
    d.Kind = p.Kind;
    d.Title = p.Name + " in Hα";
    d.Detail = "12 × 300 s";
    d.HasStars = p.HasStars;
    d.Saved = *halvora::app::DateTime::FromParts(2024, 9, 1, 21, p.Minute, 0, 0, halvora::app::DateTime::Kind::Local, 0);
    d.Created = d.Saved;
    for (int i = 0; i < p.Inputs; ++i) {
        const std::string name = "inputs/panel" + std::to_string(i) + ".fits";
        fs::create_directories(folder / "inputs");
        FitsWriter::WritePlanes(folder / name, std::vector<std::vector<float>>{std::vector<float>(16, 1.0f)}, 4, 4);
        // Stored relative to the project folder.
        d.Inputs.push_back(name);
    }
    // A sky gradient with a bright square, so previews are not flat.
    std::vector<std::vector<float>> planes(3, std::vector<float>(size_t(p.Width) * size_t(p.Height)));
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) {
            const size_t i = size_t(y) * size_t(p.Width) + size_t(x);
            // At 64 × 48 the limits are 10 and 8, so the square covers x 23 to 41 and y 17 to 31.
            // A side under 6 makes its limit 0 and leaves no square.
            const bool square = std::abs(x - p.Width / 2) < p.Width / 6 && std::abs(y - p.Height / 2) < p.Height / 6;
            planes[0][i] = float(x) / float(p.Width);
            planes[1][i] = float(y) / float(p.Height);
            planes[2][i] = square ? 1.0f : 0.2f;
        }
    // FITS counts pixels from 1, so the centre of 64 columns is 63 × 0.5 + 1 = 32.5. The scale of
    // 0.0003 degrees is about 1.08 arcseconds a pixel. Without WithWcs the list stays empty.
    std::vector<FitsWriter::CardValue> wcs;
    if (p.WithWcs)
        wcs = {{"CTYPE1", "RA---TAN"},
               {"CTYPE2", "DEC--TAN"},
               {"CRVAL1", "10.68"},
               {"CRVAL2", "41.27"},
               {"CRPIX1", std::to_string((p.Width - 1) * 0.5 + 1)},
               {"CRPIX2", std::to_string((p.Height - 1) * 0.5 + 1)},
               {"CD1_1", "-0.0003"},
               {"CD1_2", "0"},
               {"CD2_1", "0"},
               {"CD2_2", "0.0003"}};
    FitsWriter::WritePlanes(folder / d.PictureFile(), planes, p.Width, p.Height, wcs);
    // The same flag sets HasStars in the record, so the record and the star file agree.
    if (p.HasStars)
        FitsWriter::WritePlanes(folder / "stars.fits", std::vector<std::vector<float>>{planes[2]}, p.Width, p.Height);
    if (p.WritePreview) {
        std::vector<uint16_t> samples(size_t(p.Width) * size_t(p.Height) * 3);
        // Samples are interleaved by pixel: sample 7 is plane 1 (7 % 3) of pixel 2 (7 / 3).
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = halvora::engine::stacking::StretchedImage::Word(planes[i % 3][i / 3]);
        const auto jpeg = halvora::app::StackImageWriter::EncodeJpeg(
            halvora::engine::stacking::StretchedImage(std::move(samples), p.Width, p.Height, 3), 90);
        halvora::engine::core::WriteFileAtomically(folder / "preview.jpg",
                                                   std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    }
    halvora::app::ProjectStore::SaveJson(folder, d);
    halvora::app::ProjectStore::RemoveStaleLayers(folder, d);
    return folder;
}

}  // namespace orvella::testsupport
