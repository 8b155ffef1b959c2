/*
 * Opens a memory-mapped star database, validates its header and ranges once, and answers lookups
 * straight from the mapped bytes. Open runs ParseHeader before handing the object out, and the
 * readers depend on the pointers, counts and band ranges it sets. A hash key leads through the
 * slot table in Candidates to pattern indices, which Pattern and Star turn into records. A
 * direction leads through StarsInCone to coarse sky cells, their offsets and the band's star list.
 * The coarse cell centres are built on first use and published through an atomic pointer, so
 * concurrent lookups can share them.
 */
#include "solve/StarDatabase.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/Error.h"
#include "core/Invariant.h"
#include "solve/Healpix.h"

namespace halvora::engine::solve {

namespace {

// All numbers in the file are little-endian; the bytes are assembled explicitly so the reader
// needs neither aligned offsets nor a little-endian host.
uint16_t LoadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a promoted int could overflow at 24 bits. The bytes
// 01 02 00 00 give 1 + 512 = 513.
uint32_t LoadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t LoadU64(const unsigned char* p) {
    return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
// The signed and floating readers reinterpret the bits of the unsigned ones, so byte order is
// settled in LoadU32 and LoadU64 alone.
int32_t LoadI32(const unsigned char* p) { return std::bit_cast<int32_t>(LoadU32(p)); }
int64_t LoadI64(const unsigned char* p) { return std::bit_cast<int64_t>(LoadU64(p)); }
float LoadF32(const unsigned char* p) { return std::bit_cast<float>(LoadU32(p)); }
double LoadF64(const unsigned char* p) { return std::bit_cast<double>(LoadU64(p)); }

constexpr int64_t kStarBytes = 16;
constexpr int64_t kWidePatternBytes = 24;
// Compact patterns save four bytes by storing the four star indices in 3 bytes each instead of 4,
// with no padding before the band: 12 + 5 + 1 + 2 = 20.
constexpr int64_t kCompactPatternBytes = 20;
constexpr int64_t kWideSlotBytes = 8;
constexpr int64_t kCompactSlotBytes = 6;
constexpr int kSections = 5;
constexpr double kQuarterPi = 0.7853981633974483;

[[noreturn]] void Reject(const char* sentence) { throw InvalidDataError(sentence); }

}  // namespace

std::string StarDatabase::Band::Describe() const {
    return "Band { FovDeg = " + core::FormatShortest(FovDeg) + ", MaxEdgeRad = " + core::FormatShortest(MaxEdgeRad) +
           ", Depth = " + std::to_string(Depth) + ", NumStars = " + std::to_string(NumStars) +
           ", ListOffset = " + std::to_string(ListOffset) +
           ", CellOffsetsOffset = " + std::to_string(CellOffsetsOffset) + " }";
}

// base_ is read from the file_ member, so file_ must be declared before it. The section pointers
// set later point into the same mapping and are valid only as long as this object.
StarDatabase::StarDatabase(core::MappedFile file, std::filesystem::path path)
    : file_(std::move(file)), path_(std::move(path)), base_(file_.Data()) {}

StarDatabase::~StarDatabase() = default;

std::shared_ptr<const StarDatabase> StarDatabase::Open(const std::filesystem::path& path) {
    core::MappedFile file(path);
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<StarDatabase> database(new StarDatabase(std::move(file), path));
    database->ParseHeader();  // on a throw the shared_ptr unmaps the file
    return database;
}

// Checks the header in file order and throws at the first field that does not fit. The lookups use
// what is stored here without repeating the range checks on sections and bands.
void StarDatabase::ParseHeader() {
    const int64_t length = static_cast<int64_t>(file_.Size());
    // The length test has to come first, because the signature and the header fields below are
    // read directly from the mapping.
    if (length < kHeaderBytes || std::memcmp(base_, "OVDB", 4) != 0) Reject("Not a star database.");

    const int32_t version = LoadI32(base_ + 4);
    if (version != 1 && version != 2) Reject("Unsupported star database version.");
    compact_ = version == 2;

    const int32_t bandCount = LoadI32(base_ + 8);
    if (bandCount < 1 || bandCount > kMaxBands) Reject("Bad band count.");

    starCount_ = LoadI32(base_ + 20);
    patternCount_ = LoadI32(base_ + 24);
    const uint32_t slots = LoadU32(base_ + 28);
    epoch_ = LoadF64(base_ + 32);
    checksum_ = LoadU64(base_ + 40);
    // Candidates wraps its probes with slotCount_ - 1 as a bit mask, which works only for a power
    // of two: 16 & 15 is 0, while 12 & 11 is 8 and is rejected.
    if (slots == 0 || (slots & (slots - 1)) != 0) Reject("Bad slot count.");
    slotCount_ = slots;

    bands_.clear();
    for (int b = 0; b < bandCount; ++b) {
        // Band records are 40 bytes each from offset 48, so eight of them end at 48 + 320 = 368,
        // where the section table begins.
        const unsigned char* p = base_ + 48 + 40 * b;
        Band band;
        band.FovDeg = LoadF64(p);
        band.MaxEdgeRad = LoadF64(p + 8);
        band.Depth = LoadI32(p + 16);
        band.NumStars = LoadI32(p + 20);
        band.ListOffset = LoadI64(p + 24);
        band.CellOffsetsOffset = LoadI64(p + 32);
        // The unsigned comparison also catches negative depths: -1 turns into 4294967295.
        if (static_cast<uint32_t>(band.Depth) > static_cast<uint32_t>(kMaxDepth)) Reject("Bad band depth.");
        bands_.push_back(band);
    }

    // Required lengths as signed 64-bit products: a negative count can never match a real length.
    const int64_t patternBytes = compact_ ? kCompactPatternBytes : kWidePatternBytes;
    const int64_t slotBytes = compact_ ? kCompactSlotBytes : kWideSlotBytes;
    // The header counts fix the sizes of the stars, patterns and slots. The star lists and cell
    // offsets have no such count, so the band loop at the end checks their extent instead.
    const bool hasRequired[kSections] = {true, false, false, true, true};
    const int64_t required[kSections] = {int64_t{starCount_} * kStarBytes, 0, 0, int64_t{patternCount_} * patternBytes,
                                         static_cast<int64_t>(slotCount_) * slotBytes};
    const unsigned char* starts[kSections] = {};
    int64_t lengths[kSections] = {};
    for (int s = 0; s < kSections; ++s) {
        const int64_t offset = LoadI64(base_ + 368 + 16 * s);
        const int64_t size = LoadI64(base_ + 368 + 16 * s + 8);
        // offset + size > length, written so that it cannot overflow.
        if (offset < kHeaderBytes || size < 0 || offset > length || size > length - offset ||
            (hasRequired[s] && size != required[s])) {
            Reject("Bad section range.");
        }
        starts[s] = base_ + offset;
        lengths[s] = size;
    }
    stars_ = starts[0];
    lists_ = starts[1];
    cells_ = starts[2];
    patterns_ = starts[3];
    slots_ = starts[4];

    // Whole 4-byte entries only; leftover bytes at the end of a section do not count.
    const int64_t listEntries = lengths[1] / 4;
    const int64_t cellEntries = lengths[2] / 4;
    for (const Band& band : bands_) {
        // The count is read as unsigned, as in StarsInCone, so -1 becomes 4294967295 and fails
        // unless the list is really that long.
        const int64_t numStars = static_cast<uint32_t>(band.NumStars);
        // One entry more than there are cells, because a cell's stars end where the next cell's
        // begin. Depth 0 has 12 cells and needs 13 offsets.
        const int64_t cellCount = Healpix::CellCount(band.Depth) + 1;  // at most 12·4^29 + 1
        // Negative offsets are rejected too: they would point before the section.
        if (band.ListOffset < 0 || band.ListOffset > listEntries - numStars || band.CellOffsetsOffset < 0 ||
            band.CellOffsetsOffset > cellEntries - cellCount) {
            Reject("Band range outside the file.");
        }
    }
}

// A 64-bit FNV-1a hash of the bytes after the header, compared with the value stored in it. It
// reads the whole rest of the file, and Open does not call it.
bool StarDatabase::VerifyChecksum() const {
    uint64_t hash = 0xcbf29ce484222325ULL;
    const size_t length = file_.Size();
    for (size_t i = static_cast<size_t>(kHeaderBytes); i < length; ++i) {
        hash ^= base_[i];
        hash *= 0x100000001b3ULL;
    }
    return hash == checksum_;
}

StarDatabase::StarRecord StarDatabase::Star(uint32_t index) const {
    // An index past the end, or any index when the count is negative, gives NaN coordinates
    // instead of a read outside the section.
    if (index >= static_cast<uint32_t>(std::max(starCount_, 0))) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan, nan, std::numeric_limits<int16_t>::max()};
    }
    const unsigned char* p = stars_ + static_cast<size_t>(index) * kStarBytes;
    return {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), static_cast<int16_t>(LoadU16(p + 12))};
}

V3 StarDatabase::StarVector(uint32_t index) const {
    const StarRecord star = Star(index);
    return {static_cast<double>(star.X), static_cast<double>(star.Y), static_cast<double>(star.Z)};
}

StarDatabase::PatternRecord StarDatabase::Pattern(uint32_t index) const {
    PatternRecord record;
    if (index >= static_cast<uint32_t>(std::max(patternCount_, 0))) {
        record.Stars = {kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot};
        record.BandIndex = 255;  // beyond any band count: the solver drops it
        return record;
    }
    if (compact_) {
        // Compact layout: star indices at bytes 0–11, fines at 12–16, band at 17, size at 18.
        // Three bytes can name stars up to 16777215.
        const unsigned char* p = patterns_ + static_cast<size_t>(index) * kCompactPatternBytes;
        for (int k = 0; k < 4; ++k) {
            const unsigned char* s = p + 3 * k;
            record.Stars[k] = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
                              (static_cast<uint32_t>(s[2]) << 16);
        }
        std::memcpy(record.Fines.data(), p + 12, 5);
        record.BandIndex = p[17];
        record.Size = LoadU16(p + 18);
    } else {
        // Wide layout: star indices at bytes 0–15, fines at 16–20, band at 21, size at 22.
        const unsigned char* p = patterns_ + static_cast<size_t>(index) * kWidePatternBytes;
        for (int k = 0; k < 4; ++k) record.Stars[k] = LoadU32(p + 4 * k);
        std::memcpy(record.Fines.data(), p + 16, 5);
        record.BandIndex = p[21];
        record.Size = LoadU16(p + 22);
    }
    return record;
}

StarDatabase::Slot StarDatabase::SlotAt(uint64_t slot) const {
    if (slot >= slotCount_) return {};
    // Both formats start a slot with a 4-byte pattern index and a 2-byte tag, so only the stride
    // differs.
    const unsigned char* p = slots_ + slot * static_cast<uint64_t>(compact_ ? kCompactSlotBytes : kWideSlotBytes);
    return {LoadU32(p), LoadU16(p + 4)};
}

// Linear probing: the low bits of the key choose the first slot and its top 16 bits are the tag to
// match. With 16 slots and a start at 15, the probes go on to 0, 1 and so on. Matches are appended
// without clearing out, and a tag match alone does not prove that the full key is equal.
void StarDatabase::Candidates(uint64_t key, std::vector<int>& out) const {
    const uint64_t mask = slotCount_ - 1;
    const uint16_t tag = static_cast<uint16_t>(key >> 48);
    uint64_t s = key & mask;
    const uint32_t patterns = static_cast<uint32_t>(std::max(patternCount_, 0));
    // An empty slot normally ends the search; the bound ends it in a table that has none.
    for (uint64_t probe = 0; probe < slotCount_; ++probe) {
        const Slot slot = SlotAt(s);
        if (slot.PatternIndex == kEmptySlot) return;
        if (slot.Tag == tag && slot.PatternIndex < patterns) out.push_back(static_cast<int>(slot.PatternIndex));
        s = (s + 1) & mask;
    }
}

// No range check here: j must be below the band's star count, which ParseHeader has matched
// against the section. CellEntry likewise takes k up to and including the cell count.
uint32_t StarDatabase::ListEntry(const Band& band, uint64_t j) const {
    return LoadU32(lists_ + (static_cast<uint64_t>(band.ListOffset) + j) * 4);
}

uint32_t StarDatabase::CellEntry(const Band& band, uint64_t k) const {
    return LoadU32(cells_ + (static_cast<uint64_t>(band.CellOffsetsOffset) + k) * 4);
}

// The cache is per band and ignores order once filled, so a band must be asked for with the same
// order each time. StarsInCone ensures this by deriving it from the band's depth.
const std::vector<V3>& StarDatabase::CoarseCentres(int band, int order) const {
    std::shared_ptr<const std::vector<V3>> built = coarseCentres_[band].load(std::memory_order_acquire);
    if (built) return *built;
    auto centres = std::make_shared<std::vector<V3>>();
    const int64_t count = Healpix::CellCount(order);
    centres->reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) centres->push_back(Healpix::Centre(order, i));
    std::shared_ptr<const std::vector<V3>> expected;
    std::shared_ptr<const std::vector<V3>> desired = std::move(centres);
    // The exchange succeeds only while the pointer is still null, so a published array is never
    // replaced and returned references stay valid. A thread that loses the race drops its own copy
    // and gets the winner's in expected.
    if (coarseCentres_[band].compare_exchange_strong(expected, desired, std::memory_order_acq_rel)) {
        return *desired;  // published; the atomic keeps it alive for the database's lifetime
    }
    return *expected;  // another thread published an identical array first
}

// Appends the band's stars within radius (radians) of the direction. The direction must have unit
// length, because its dot product is compared with cosines.
void StarDatabase::StarsInCone(int band, std::vector<int>& out, double x, double y, double z, double radius) const {
    if (band < 0 || band >= static_cast<int>(bands_.size())) return;
    if (!(radius >= 0)) return;  // negative or NaN
    if (std::isnan(x + y + z)) return;
    const Band& b = bands_[static_cast<size_t>(band)];
    const uint64_t numStars = static_cast<uint32_t>(b.NumStars);
    const V3 p{x, y, z};

    // Angles cost an arc tangent each: a cosine comparison settles all but the points within a hair
    // of the boundary, which keep the exact angle test.
    const auto within = [&p](const V3& q, double limit, double cosine) {
        if (limit >= std::numbers::pi) return true;  // the cosine turns back beyond a half turn
        const double dot = V3::Dot(p, q);
        if (dot > cosine + 1e-6) return true;  // stored vectors are unit only to float precision
        if (dot < cosine - 1e-6) return false;
        return V3::Angle(p, q) <= limit;
    };
    const double cosRadius = std::cos(radius);
    auto scan = [&](uint64_t first, uint64_t end) {
        // Cell offsets come from the file: keep them inside the band's list whatever they say.
        end = std::min(end, numStars);
        // If an offset pair runs backwards, first is not below end and nothing is scanned.
        for (uint64_t j = first; j < end; ++j) {
            const uint32_t star = ListEntry(b, j);
            if (within(StarVector(star), radius, cosRadius)) out.push_back(static_cast<int>(star));
        }
    };

    // A cone this wide touches much of the sky, so the whole list is tested directly and the cell
    // grid is not used.
    if (radius >= kQuarterPi) {
        scan(0, numStars);
        return;
    }
    // Order 5 is the finest grid used for preselection, with 12 · 4^5 = 12288 centres to test.
    const int coarse = std::min(b.Depth, 5);
    const std::vector<V3>& centres = CoarseCentres(band, coarse);
    // A star inside the cone can sit at the rim of a cell whose centre is outside it, so the limit
    // grows by the largest cell radius plus a small margin. The extra stars this lets in are
    // removed by the test in scan.
    const double limit = radius + Healpix::MaxPixelRadius(coarse) * 1.02 + 1e-9;
    const int shift = 2 * (b.Depth - coarse);
    const double cosLimit = std::cos(limit);
    for (size_t i = 0; i < centres.size(); ++i) {
        if (!within(centres[i], limit, cosLimit)) continue;
        // Nested cell numbering keeps the children of a coarse cell together, so two offsets bound
        // its stars. At depth 7 with coarse order 5 the shift is 4, and coarse cell 3 covers fine
        // cells 48 to 63, read from entries 48 and 64.
        scan(CellEntry(b, static_cast<uint64_t>(i) << shift), CellEntry(b, static_cast<uint64_t>(i + 1) << shift));
    }
}

}  // namespace halvora::engine::solve
