#pragma once
// astropy's reading of a written ".wcs" file (tests/fixtures/wcs_readback.py): whether its cards
// parse, the file's length, the centre, two CD terms and the image size.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace halvora::app::wcs_readback {

struct ReadBack {
    int CardsOk = 0;
    long Length = 0;
    double Ra = 0, Dec = 0, Cd12 = 0, Cd22 = 0;
    int Width = 0, Height = 0;
};

inline ReadBack AstropyReads(const std::filesystem::path& file) {
    const std::string command =
        "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/wcs_readback.py '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    std::istringstream in(out);
    ReadBack r;
    in >> r.CardsOk >> r.Length >> r.Ra >> r.Dec >> r.Cd12 >> r.Cd22 >> r.Width >> r.Height;
    EXPECT_FALSE(in.fail()) << out;
    return r;
}

}  // namespace halvora::app::wcs_readback
