#pragma once
// The plate-solving star database "starsolve.ovdb": catalogue stars as unit vectors, per band a
// star list sorted by HEALPix cell, precomputed four-star patterns and a hash table of pattern keys.
// The file is memory-mapped and read in place. It comes from a download, so every offset, count
// and index is checked before it is followed: a damaged or hostile file can give wrong answers but
// never makes a look-up read outside the mapping.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/MappedFile.h"
#include "solve/V3.h"

namespace halvora::engine::solve {

class StarDatabase {
public:
    static constexpr int64_t kHeaderBytes = 448;
    static constexpr int kMaxBands = 8;
    static constexpr int kMaxDepth = 29;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

    // One band: the stars and patterns serving one range of field sizes.
    struct Band {
        double FovDeg = 0;
        double MaxEdgeRad = 0;
        int32_t Depth = 0;
        int32_t NumStars = 0;           // used as unsigned
        int64_t ListOffset = 0;         // in 4-byte entries of the band-lists section
        int64_t CellOffsetsOffset = 0;  // in 4-byte entries of the cell-offsets section

        bool operator==(const Band&) const = default;
        std::string Describe() const;
    };

    struct StarRecord {
        float X = 0;
        float Y = 0;
        float Z = 0;
        int16_t Brightness = 0;  // smaller is brighter

        bool operator==(const StarRecord&) const = default;
    };

    // A pattern, the same for wide (version 1) and compact (version 2) files.
    struct PatternRecord {
        std::array<uint32_t, 4> Stars{};
        std::array<uint8_t, 5> Fines{};
        uint8_t BandIndex = 0;
        uint16_t Size = 0;

        // Star index i for i = 0, 1, 2 and the fourth for any other i.
        uint32_t Star(int i) const { return Stars[(i >= 0 && i <= 2) ? i : 3]; }
        // Fine byte i for i = 0 … 3 and the fifth for any other i.
        uint8_t Fine(int i) const { return Fines[(i >= 0 && i <= 3) ? i : 4]; }

        bool operator==(const PatternRecord&) const = default;
    };

    struct Slot {
        uint32_t PatternIndex = kEmptySlot;
        uint16_t Tag = 0;

        bool operator==(const Slot&) const = default;
    };

    // Maps the file and checks the header and section table. Throws IoError when the file cannot
    // be opened or mapped and InvalidDataError with the reason's sentence when it is no usable
    // star database.
    static std::shared_ptr<const StarDatabase> Open(const std::filesystem::path& path);

    ~StarDatabase();
    StarDatabase(const StarDatabase&) = delete;
    StarDatabase& operator=(const StarDatabase&) = delete;

    // FNV-1a 64 over bytes 448 … end compared with the header's checksum: one linear pass, run when
    // a database is installed, not when it is opened for solving.
    bool VerifyChecksum() const;

    // Look-ups raise nothing. An index outside its section gives a record that every caller
    // rejects on its own terms: a star with NaN components and the faintest brightness, a pattern
    // whose band index (255) is beyond any band count, an empty slot.
    StarRecord Star(uint32_t index) const;
    V3 StarVector(uint32_t index) const;
    PatternRecord Pattern(uint32_t index) const;
    Slot SlotAt(uint64_t slot) const;

    // Appends the indices of the patterns whose slot and 16-bit tag match `key` (a HashBins key).
    // Pattern indices at or beyond PatternCount are skipped.
    void Candidates(uint64_t key, std::vector<int>& out) const;

    // Appends the band's stars within `radius` radians of (x, y, z); nothing for a bad band, a
    // negative or NaN radius or a NaN position.
    void StarsInCone(int band, std::vector<int>& out, double x, double y, double z, double radius) const;

    const std::vector<Band>& Bands() const { return bands_; }
    int32_t StarCount() const { return starCount_; }
    int32_t PatternCount() const { return patternCount_; }
    uint64_t SlotCount() const { return slotCount_; }
    double Epoch() const { return epoch_; }
    uint64_t Checksum() const { return checksum_; }
    bool Compact() const { return compact_; }
    int64_t FileLength() const { return static_cast<int64_t>(file_.Size()); }
    const std::filesystem::path& Path() const { return path_; }

private:
    explicit StarDatabase(core::MappedFile file, std::filesystem::path path);
    void ParseHeader();
    const std::vector<V3>& CoarseCentres(int band, int order) const;

    // Band-list entry j of band b and cell-offset entry k, both already range-checked by callers.
    uint32_t ListEntry(const Band& band, uint64_t j) const;
    uint32_t CellEntry(const Band& band, uint64_t k) const;

    core::MappedFile file_;
    std::filesystem::path path_;
    const unsigned char* base_ = nullptr;
    const unsigned char* stars_ = nullptr;
    const unsigned char* lists_ = nullptr;
    const unsigned char* cells_ = nullptr;
    const unsigned char* patterns_ = nullptr;
    const unsigned char* slots_ = nullptr;
    std::vector<Band> bands_;
    int32_t starCount_ = 0;
    int32_t patternCount_ = 0;
    uint64_t slotCount_ = 0;
    double epoch_ = 0;
    uint64_t checksum_ = 0;
    bool compact_ = false;
    // Built on first use without a lock: two threads may build the same band's centres at once;
    // both results are identical, the first one published stays and the other is dropped, so a
    // published array is never freed while the database lives.
    mutable std::array<std::atomic<std::shared_ptr<const std::vector<V3>>>, kMaxBands> coarseCentres_;
};

}  // namespace halvora::engine::solve
