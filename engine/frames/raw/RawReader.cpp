#include "frames/raw/RawReader.h"

#include "core/Error.h"

namespace halvora::engine::raw {

// Camera raw decoding is not wired in yet: no path is treated as a raw file.
bool RawReader::IsRaw(const std::filesystem::path&) { return false; }

FitsImage RawReader::Load(const std::filesystem::path&, bool) {
    throw NotSupportedError("Camera raw files cannot be read yet.");
}

int64_t RawReader::PeekPixelCount(const std::filesystem::path&) { return 0; }

}  // namespace halvora::engine::raw
