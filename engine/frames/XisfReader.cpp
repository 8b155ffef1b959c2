#include "frames/XisfReader.h"

#include "core/Error.h"

namespace halvora::engine {

FitsImage XisfReader::Read(const std::filesystem::path&) {
    throw NotSupportedError("XISF files cannot be read yet.");
}

FitsImage XisfReader::ReadHeaderOnly(const std::filesystem::path&) {
    throw NotSupportedError("XISF files cannot be read yet.");
}

int64_t XisfReader::PeekPixelCount(const std::filesystem::path&) { return 0; }

}  // namespace halvora::engine
