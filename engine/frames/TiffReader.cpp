#include "frames/TiffReader.h"

#include "core/Error.h"
#include "core/Text.h"

namespace halvora::engine {

bool TiffReader::IsTiff(const std::filesystem::path& path) {
    const std::string text = path.string();
    return core::EndsWithIgnoreCase(text, ".tif") || core::EndsWithIgnoreCase(text, ".tiff");
}

FitsImage TiffReader::Read(const std::filesystem::path&) {
    throw NotSupportedError("TIFF files cannot be read yet.");
}

FitsImage TiffReader::ReadHeaderOnly(const std::filesystem::path&) {
    throw NotSupportedError("TIFF files cannot be read yet.");
}

int64_t TiffReader::PeekPixelCount(const std::filesystem::path&) { return 0; }

}  // namespace halvora::engine
