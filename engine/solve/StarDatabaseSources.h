#pragma once
// Star lists a star database is built from: a plain CSV of (ra, dec, magnitude) and the Tycho-2
// stars of an astrometry.net index file (Debian's astrometry-data-tycho2 packages), whose star
// kd-tree holds the positions as scaled unit-vector components and whose tag-along table holds
// the magnitudes.
#include <filesystem>
#include <vector>

#include "solve/StarDatabaseBuilder.h"

namespace halvora::engine::solve {

// Lines "ra,dec,magnitude" in degrees; blank lines, lines starting with '#' and a first line
// that is not numeric (a heading) are skipped. Throws IoError when the file cannot be read and
// InvalidDataError naming the line when a line is not three numbers in range.
std::vector<CatalogueStar> ReadStarCsv(const std::filesystem::path& path);

// The stars of an index file's star kd-tree ("kdtree_header_stars", "kdtree_range_stars",
// "kdtree_data_stars" with 32-bit data) with the tag-along column `magnitudeColumn`. Stars
// fainter than `maxMagnitude` or without a magnitude are left out. Throws IoError or
// InvalidDataError with a sentence when the file is not such an index.
std::vector<CatalogueStar> ReadTychoIndex(const std::filesystem::path& path, double maxMagnitude = 99.0,
                                          const char* magnitudeColumn = "MAG_VT");

}  // namespace halvora::engine::solve
