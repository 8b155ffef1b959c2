// Feeds arbitrary bytes to the XISF reader through every entry point. Only the reader's own errors
// are expected; anything else (a crash, a sanitizer report, a huge allocation) is a bug.
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "core/Error.h"
#include "frames/XisfReader.h"

using halvora::engine::XisfReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const orvella::fuzz::ScratchFile scratch("/tmp/orvella-xisf-fuzz-" + std::to_string(::getpid()) + ".xisf");
    const std::string& path = scratch.Path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        XisfReader::Read(path);
    } catch (const halvora::engine::Error&) {
    }
    try {
        XisfReader::ReadHeaderOnly(path);
    } catch (const halvora::engine::Error&) {
    }
    XisfReader::PeekPixelCount(path);
    return 0;
}
