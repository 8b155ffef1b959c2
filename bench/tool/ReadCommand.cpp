// orvella-bench read [--pixels OUT] FILE...: one JSON line per file with the image's size, header
// and pixel statistics, or the failure sentence. --pixels writes every file's Pixels, in order, as
// little-endian float32 in the reader's row order.
#include <bit>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "tool/Command.h"
#include "tool/JsonLine.h"

namespace orvella::bench {
namespace {

using halvora::engine::FitsImage;
using halvora::engine::FitsReader;

// Builds the JSON line for a file that was read. The statistics come from Pixels alone; separate
// colour planes show up just as the plane count.
nlohmann::ordered_json Describe(const std::string& path, const FitsImage& image) {
    nlohmann::ordered_json out;
    out["path"] = path;
    out["width"] = image.Width;
    out["height"] = image.Height;
    // 0 means the image has no separate planes, not that it has no pixels.
    out["planes"] = image.Planes ? 3 : 0;
    out["bayer"] = FitsReader::IsBayer(image.Header);
    out["rawWidth"] = image.RawWidth;
    // Starting from an empty object makes an image without header entries print {} instead of
    // null.
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    for (const auto& [key, value] : image.Header) header[key] = value;
    out["header"] = std::move(header);
    // Statistics over the finite pixels; null when there are none.
    double min = std::numeric_limits<double>::infinity(), max = -min, sum = 0;
    size_t count = 0;
    for (float v : image.Pixels) {
        if (!std::isfinite(v)) continue;
        min = std::min(min, double(v));
        max = std::max(max, double(v));
        sum += v;
        ++count;
    }
    if (count > 0) {
        out["min"] = min;
        out["max"] = max;
        out["mean"] = sum / static_cast<double>(count);
    } else {
        // Reached for an empty image or one with no finite pixel. Min and max still hold their
        // starting infinities here, which JSON has no number for, and the mean would divide by
        // zero.
        out["min"] = out["max"] = out["mean"] = nullptr;
    }
    return out;
}

int Read(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::ofstream pixels;
    for (size_t i = 0; i < args.size(); ++i) {
        // The option needs a value after it; as the last word it is taken as a file name. Given
        // twice, it ends the command with code 2, because a stream that is already open refuses a
        // second open.
        if (args[i] == "--pixels" && i + 1 < args.size()) {
            pixels.open(args[++i], std::ios::binary | std::ios::trunc);
            if (!pixels) {
                std::cerr << "orvella-bench: cannot write " << args[i] << "\n";
                return 2;
            }
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: orvella-bench read [--pixels OUT] FILE...\n";
        return 2;
    }
    int failures = 0;
    for (const auto& file : files) {
        // The try sits inside the loop, so a file that cannot be read gives an error line and the
        // next one still runs. It adds no bytes to the pixel output.
        try {
            const FitsImage image = FitsReader::Read(file);
            std::cout << JsonLine(Describe(file, image)) << "\n";
            if (pixels) {
                // The floats are written just as they lie in memory, so the promised byte order
                // holds on a little-endian machine and the build stops on another.
                static_assert(std::endian::native == std::endian::little);
                pixels.write(reinterpret_cast<const char*>(image.Pixels.data()),
                             static_cast<std::streamsize>(image.Pixels.size() * sizeof(float)));
            }
        } catch (const std::exception& e) {
            ++failures;
            nlohmann::ordered_json out;
            out["path"] = file;
            out["error"] = e.what();
            std::cout << JsonLine(out) << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}

const Registrar registrar("read", "read [--pixels OUT] FILE...", Read);

}  // namespace
}  // namespace orvella::bench
