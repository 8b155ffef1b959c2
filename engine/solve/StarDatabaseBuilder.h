#pragma once
// Making a star database from a star list: the maker's side of "starsolve.ovdb". The patterns are
// shaped and keyed with the same Pattern code the solver uses, so the solver finds what is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "solve/StarDatabase.h"

namespace halvora::engine::solve {

struct CatalogueStar {
    double RaDeg = 0;
    double DecDeg = 0;
    double Magnitude = 0;  // smaller is brighter

    bool operator==(const CatalogueStar&) const = default;
};

// Everything a database file holds, in file order. SerializeStarDatabase fills in the section
// table and the checksum.
struct StarDatabaseContent {
    int32_t Version = 2;  // 1 wide records, 2 compact records (star indices below 2^24)
    double Epoch = 2000.0;
    std::vector<StarDatabase::Band> Bands;
    std::vector<StarDatabase::StarRecord> Stars;
    std::vector<int32_t> BandLists;
    std::vector<uint32_t> CellOffsets;
    std::vector<StarDatabase::PatternRecord> Patterns;
    std::vector<StarDatabase::Slot> Slots;  // a power of two in number
};

struct StarDatabaseBuildOptions {
    // Field sizes (degrees, across the diagonal) the bands serve; each band matches fields from
    // about a third smaller to about two and a half times larger.
    std::vector<double> BandFovDeg{0.5, 1.5, 4.5, 13.5};
    // Stars kept per band for checking a match, per field of the band's size.
    int ListStarsPerField = 160;
    // Stars patterns are made of, per field of the band's size (the brightest in each sky cell).
    int PatternStarsPerField = 24;
    // Each pattern star forms patterns with three of its this many nearest pattern stars.
    int Neighbours = 6;
    // Per band (in BandFovDeg's order), when not empty: the pattern stars per field and the
    // neighbours of that band instead of the two values above, so that a small band whose fields
    // hold few stars can be made leaner than the wide ones.
    std::vector<int> BandPatternStars;
    std::vector<int> BandNeighbours;
    // Longest pattern edge as a fraction of the band's field size.
    double MaxEdgeFraction = 0.6;
    // Deepest HEALPix order of a band's cells (bounds the cell-offset table: 12·4^order entries).
    int MaxDepth = 10;
    // Compact records when the stars fit 24-bit indices.
    bool Compact = true;
    double Epoch = 2000.0;
};

// The brightness code stored per star: magnitude × 1000, rounded half to even and clamped to
// the int16 range.
int16_t BrightnessCode(double magnitude);

// Builds the database content. Stars with a non-finite position or magnitude are skipped.
// Throws ArgumentError for options out of range or a catalogue too large for the format.
StarDatabaseContent BuildStarDatabase(const std::vector<CatalogueStar>& catalogue,
                                      const StarDatabaseBuildOptions& options,
                                      const std::function<void(const std::string&)>& log = {});

// Inserts pattern `index` with key `key` into an open-addressing table by linear probing.
void InsertSlot(std::vector<StarDatabase::Slot>& slots, uint64_t key, uint32_t index);

// The file's bytes: header, section table, sections and the FNV-1a checksum.
std::string SerializeStarDatabase(const StarDatabaseContent& content);

// FNV-1a 64 of bytes 448 … end of a serialized database.
uint64_t StarDatabaseChecksum(const std::string& bytes);

// Serializes and writes the file atomically.
void WriteStarDatabase(const std::filesystem::path& path, const StarDatabaseContent& content);

}  // namespace halvora::engine::solve
