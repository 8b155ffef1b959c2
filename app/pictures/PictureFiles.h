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
    // Whether the picture is already stretched for the eye. Pictures of 8 bits per channel always
    // are; a 16-bit or floating-point one is when the median of its luminance `image` (sampled at
    // every third row and column) is above 5 % of full scale. A file no decoder knows counts as
    // ready; one that cannot be opened throws IoError.
    static bool IsDisplayReady(const std::filesystem::path& path, const engine::FitsImage& image);
    // A colour preview at most `width` pixels wide: the picture box-averaged over whole steps of
    // ceil(W / width) pixels, top row first, shown as it is when display-ready and through the
    // automatic preview curve of `image` (its luminance image) when not.
    static engine::PreviewImage ColourPreview(const std::filesystem::path& path, int32_t width,
                                              const engine::FitsImage& image);
};

}  // namespace halvora::app
