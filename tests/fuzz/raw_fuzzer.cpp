// Feeds arbitrary bytes, as a DNG file, to the camera raw reader (and so to LibRaw) through every
// entry point. Only the reader's own errors are expected; anything else (a crash, a sanitizer
// report, a huge allocation) is a bug.
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "core/Error.h"
#include "frames/FitsReader.h"
#include "frames/raw/RawReader.h"

using halvora::engine::FitsReader;
using halvora::engine::raw::RawReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const orvella::fuzz::ScratchFile scratch("/tmp/orvella-raw-fuzz-" + std::to_string(::getpid()) + ".dng");
    const std::string& path = scratch.Path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        RawReader::Load(path, true);
    } catch (const halvora::engine::Error&) {
    }
    try {
        FitsReader::ReadHeaderOnly(path);
    } catch (const halvora::engine::Error&) {
    }
    RawReader::PeekPixelCount(path);
    return 0;
}
