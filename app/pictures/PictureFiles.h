#pragma once
// Ordinary pictures opened like frames: decoded upright (stored orientation honoured) into a
// luminance plane, and optionally red, green and blue planes, on the 0..65535 scale, bottom row
// first as in FITS.
#include <filesystem>

#include <QImage>

#include "frames/FitsImage.h"

namespace halvora::app {

class PictureFiles {
public:
    // Puts the two loaders into the frame reader; calling it again sets the same loaders again.
    static void Install();
    static bool IsPicture(const std::filesystem::path& path);
    // The upright picture as unpremultiplied 8-bit RGBA.
    static QImage Decode(const std::filesystem::path& path);
    static engine::FitsImage LoadLuminance(const std::filesystem::path& path);
    static engine::FitsImage LoadColour(const std::filesystem::path& path);
};

}  // namespace halvora::app
