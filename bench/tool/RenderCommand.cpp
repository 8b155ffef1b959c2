// orvella-bench render SKY.fits [--stars STARS.fits] --out OUT.tif: opens the linear sky (and
// stars) as edit layers with the editor's 1600-pixel preview, renders the whole picture through
// the default looks and writes it as a 16-bit TIFF, the finished rows written while the rest
// render; prints one JSON line with the size and the time of each stage, writeTiff being what
// the write takes after the render.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/TiffWriter.h"
#include "frames/FitsReader.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"

namespace orvella::bench {
namespace {

using namespace halvora::engine;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Turns one file into an edit layer. The pixel buffers are handed on by move, so the image's
// Pixels or Planes must not be read afterwards; Width and Height are plain values that the move
// leaves alone.
edit::LayerPtr OpenLayer(const std::filesystem::path& path, bool stars) {
    FitsImage image = FitsReader::Read(path);
    edit::LayerPlanes planes;
    if (image.Planes) {
        for (auto& p : *image.Planes) planes.push_back(std::make_shared<edit::Plane>(std::move(p)));
    } else {
        // An image without separate planes becomes a layer with a single plane.
        planes.push_back(std::make_shared<edit::Plane>(std::move(image.Pixels)));
    }
    return std::make_shared<edit::EditLayer>(std::move(planes), image.Width, image.Height, 1600, stars);
}

int Usage() {
    std::cerr << "usage: orvella-bench render SKY.fits [--stars STARS.fits] --out OUT.tif\n";
    return 2;
}

// Wrong arguments give code 2 and a usage text on stderr. A failure while working gives code 1 and
// a JSON error line on stdout, so a run that gets past the arguments prints one JSON line either
// way.
int Render(const std::vector<std::string>& args) {
    std::filesystem::path sky, stars, out;
    for (size_t i = 0; i < args.size(); ++i) {
        // The first word that is not an option with its value is the sky, and a second such word
        // ends in the usage text. With "a.fits --out", the option lacks its value, a.fits already
        // holds the sky's place, and the usage is printed.
        if (args[i] == "--stars" && i + 1 < args.size()) stars = args[++i];
        else if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
        else if (sky.empty()) sky = args[i];
        else return Usage();
    }
    if (sky.empty() || out.empty()) return Usage();
    nlohmann::ordered_json result;
    try {
        const auto start = Clock::now();
        edit::LayerPtr skyLayer = OpenLayer(sky, false);
        edit::LayerPtr starsLayer = stars.empty() ? nullptr : OpenLayer(stars, true);
        const auto opened = Clock::now();
        edit::EditPipeline pipeline(skyLayer);
        if (starsLayer) pipeline.SetStars(starsLayer);
        // The return values are dropped; the calls stand here so that their time is counted as
        // "fit" and not within the preview.
        pipeline.FitOf(edit::LayerKind::Sky);
        if (starsLayer) pipeline.FitOf(edit::LayerKind::Stars);
        const auto fitted = Clock::now();
        const auto preview = pipeline.RenderPreview();
        const auto previewed = Clock::now();
        // Set from inside the writer's callback, since the full render runs within WriteAsMade and
        // its end cannot be seen from outside.
        Clock::time_point rendered;
        const auto image = edit::TiffWriter::WriteAsMade(
            out, skyLayer->Width(), skyLayer->Height(), pipeline.Channels(),
            [&](const edit::TiffWriter::RowsReady& ready) {
                // Passing ready on lets the render tell the writer which rows are finished while
                // it goes on with the others.
                auto made = pipeline.RenderFull({}, {}, ready);
                rendered = Clock::now();
                return made;
            });
        const auto written = Clock::now();
        result["out"] = out.string();
        result["width"] = image.Width;
        result["height"] = image.Height;
        result["channels"] = image.Channels;
        result["previewWidth"] = preview.Width;
        result["previewHeight"] = preview.Height;
        // Each stage starts where the one before it ended, so the five add up to "seconds". With
        // previewed at 2.0 s, rendered at 5.0 s and written at 5.4 s, renderFull is 3.0, including
        // rows written meanwhile, and writeTiff is 0.4.
        result["timings"] = {{"open", Seconds(start, opened)},
                             {"fit", Seconds(opened, fitted)},
                             {"preview", Seconds(fitted, previewed)},
                             {"renderFull", Seconds(previewed, rendered)},
                             {"writeTiff", Seconds(rendered, written)}};
        result["seconds"] = Seconds(start, written);
    } catch (const std::exception& e) {
        std::cout << JsonLine(nlohmann::ordered_json{{"error", DescribeFailure(e)}}) << "\n";
        return 1;
    }
    std::cout << JsonLine(result) << "\n";
    return 0;
}

const Registrar registrar("render", "render SKY.fits [--stars STARS.fits] --out OUT.tif", Render);

}  // namespace
}  // namespace orvella::bench
