// Feeds arbitrary bytes to the FITS reader through every entry point. Only the reader's own
// errors are expected; anything else (a crash, a sanitizer report, a huge allocation) is a bug.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "core/Error.h"
#include "frames/FitsReader.h"

using halvora::engine::FitsReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const orvella::fuzz::ScratchFile scratch("/tmp/orvella-fits-fuzz-" + std::to_string(::getpid()) + ".fits");
    const std::string& path = scratch.Path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        auto image = FitsReader::Read(path, size % 2 == 0);
        image.Release();
    } catch (const halvora::engine::Error&) {
    }
    try {
        FitsReader::ReadHeaderOnly(path);
    } catch (const halvora::engine::Error&) {
    }
    try {
        FitsReader::ReadCards(path);
    } catch (const halvora::engine::Error&) {
    }
    FitsReader::PeekPixelCount(path);
    return 0;
}
