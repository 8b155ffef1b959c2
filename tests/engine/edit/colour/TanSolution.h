/*
 * Writes a sky position and pixel scale as FITS card text and has PlateSolution parse it, so a
 * test holds a parsed solution and not one filled in by hand.
 */
#pragma once
// A plate solution of a north-up TAN projection centred on a width × height frame, made from the
// FITS cards a solved stack carries.
#include <map>
#include <stdexcept>
#include <string>

#include "solve/PlateSolution.h"

namespace colour_tests {

inline halvora::engine::solve::PlateSolution TanSolution(double raDeg, double decDeg, double arcsec, int width,
                                                         int height) {
    halvora::engine::HeaderMap header;
    // The CD terms are in degrees per pixel: 3.6 arcsec gives 0.001.
    const double cd = arcsec / 3600;
    // FITS counts pixel centres from 1, so a frame 100 wide has its centre at 50.5. CD1_1 is
    // negative because right ascension grows to the left when north is up.
    for (const auto& [k, v] : std::map<std::string, std::string>{{"CRVAL1", std::to_string(raDeg)},
                                                                 {"CRVAL2", std::to_string(decDeg)},
                                                                 {"CRPIX1", std::to_string((width + 1) / 2.0)},
                                                                 {"CRPIX2", std::to_string((height + 1) / 2.0)},
                                                                 {"CD1_1", std::to_string(-cd)},
                                                                 {"CD1_2", "0"},
                                                                 {"CD2_1", "0"},
                                                                 {"CD2_2", std::to_string(cd)}})
        header.Set(k, v);
    const auto solution = halvora::engine::solve::PlateSolution::FromFitsHeader(header, width, height);
    // Throwing here fails the test with a reason instead of dereferencing an empty optional below.
    if (!solution) throw std::runtime_error("test solution did not parse");
    return *solution;
}

}  // namespace colour_tests
