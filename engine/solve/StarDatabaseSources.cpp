/*
 * Builds lists of catalogue stars from either comma-separated text or the binary tables of a FITS
 * file. The text reader parses one row at a time and stops at the first bad one. The binary reader
 * first has WalkFits list the header units and check each data range against the file size, then
 * looks tables up by column name and reads raw bytes at computed offsets. Positions and magnitudes
 * sit in different tables and are joined by row number alone, so the row counts must agree before
 * any star is read.
 */
#include "solve/StarDatabaseSources.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/MappedFile.h"
#include "core/Text.h"

namespace halvora::engine::solve {

namespace {

// Headers and padded data both advance in whole blocks; one block holds 2880 / 80 = 36 cards.
constexpr size_t kBlock = 2880;
constexpr size_t kCard = 80;
constexpr size_t kMaxHeaderBlocks = 10000;  // far beyond any real header; stops a runaway scan

// Reports that the expected structure is absent, while Damaged reports structure that is present
// but has impossible or contradictory values.
[[noreturn]] void NotAnIndex() {
    throw InvalidDataError("This is not an astrometry.net index file with a star kd-tree.");
}
// The noreturn mark matters to callers, which dereference an optional right after "if (!product)
// Damaged();".
[[noreturn]] void Damaged() { throw InvalidDataError("The star kd-tree of this index file is damaged."); }

struct Hdu {
    std::map<std::string, std::string> Cards;  // keyword → value text (strings unquoted)
    // Counted from the start of the file, not from this unit's header.
    size_t DataOffset = 0;
    // Size without the padding to a full block.
    size_t DataBytes = 0;

    std::optional<std::string> Text(const std::string& key) const {
        auto it = Cards.find(key);
        if (it == Cards.end()) return std::nullopt;
        return it->second;
    }
    // An absent keyword gives nullopt, so each caller chooses its own default with value_or, often
    // one that fails a later check.
    std::optional<int64_t> Integer(const std::string& key) const {
        auto text = Text(key);
        return text ? core::ParseInt64(*text) : std::nullopt;
    }
};

// Expects a full card whose value starts at column 10, after the keyword and "= ". A quoted value
// ends at its closing quote and a doubled quote stands for one: 'it''s  ' / note becomes it's. An
// unquoted value ends at the comment slash: 16 / bits becomes 16.
std::string CardValue(std::string_view card) {
    std::string_view value = card.substr(10);
    value = core::Trim(value);
    if (!value.empty() && value[0] == '\'') {
        std::string text;
        for (size_t i = 1; i < value.size(); ++i) {
            if (value[i] == '\'') {
                if (i + 1 < value.size() && value[i + 1] == '\'') {
                    text += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            text += value[i];
        }
        // Only the end is trimmed, because trailing blanks in a FITS string are padding while
        // leading ones belong to the value.
        return std::string(core::TrimEnd(text));
    }
    // Without a slash, find returns npos and substr keeps the whole value.
    const size_t slash = value.find('/');
    return std::string(core::Trim(value.substr(0, slash)));
}

// Every header-data unit of a FITS file, each data range checked against the file.
std::vector<Hdu> WalkFits(const unsigned char* data, size_t size) {
    std::vector<Hdu> hdus;
    size_t pos = 0;
    while (pos + kBlock <= size) {
        const std::string_view first(reinterpret_cast<const char*>(data + pos), 8);
        // The first unit must open with SIMPLE and later ones with XTENSION. Anything else ends
        // the walk quietly, so trailing bytes are ignored; if it happens at the first unit, the
        // empty list raises NotAnIndex below.
        if (hdus.empty() ? first != "SIMPLE  " : first != "XTENSION") break;
        Hdu hdu;
        bool ended = false;
        for (size_t block = 0; block < kMaxHeaderBlocks && !ended; ++block) {
            // Tested again for each block, since the outer loop only vouches for the first one. It
            // also keeps pos at or below size, so size - pos further down cannot wrap around.
            if (pos + kBlock > size) Damaged();
            for (size_t c = 0; c < kBlock / kCard; ++c) {
                const std::string_view card(reinterpret_cast<const char*>(data + pos + c * kCard), kCard);
                const std::string key(core::TrimEnd(card.substr(0, 8)));
                if (key == "END") {
                    ended = true;
                    break;
                }
                // Cards without "= ", such as comments, are skipped. emplace keeps the first value
                // when a keyword is repeated.
                if (card.substr(8, 2) == "= " && !key.empty()) hdu.Cards.emplace(key, CardValue(card));
            }
            pos += kBlock;
        }
        if (!ended) Damaged();
        // The defaults 0 and -1 both fail the next check, which makes BITPIX and NAXIS mandatory.
        const int64_t bitpix = hdu.Integer("BITPIX").value_or(0);
        const int64_t naxis = hdu.Integer("NAXIS").value_or(-1);
        if ((bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) || naxis < 0 ||
            naxis > 999) {
            Damaged();
        }
        // No axes means no data, so the product must start at 0 then; otherwise it starts at 1.
        // Axes of 20 and 5 give 100 elements.
        int64_t elements = naxis == 0 ? 0 : 1;
        for (int64_t axis = 1; axis <= naxis; ++axis) {
            const auto length = hdu.Integer("NAXIS" + std::to_string(axis));
            const auto product = length ? core::CheckedProduct({elements, *length}, int64_t{1} << 50) : std::nullopt;
            if (!product) Damaged();
            elements = *product;
        }
        const int64_t pcount = hdu.Integer("PCOUNT").value_or(0);
        const int64_t gcount = hdu.Integer("GCOUNT").value_or(1);
        // The element size is |BITPIX| / 8 bytes, as negative values mark floating point: -32 with
        // 100 elements and one group gives 400 bytes.
        const auto bytes = core::CheckedProduct({std::abs(bitpix) / 8, gcount, elements}, int64_t{1} << 50);
        // Comparing with the limit minus pcount avoids adding first, which could overflow for a
        // huge PCOUNT.
        if (!bytes || pcount < 0 || *bytes > (int64_t{1} << 50) - pcount) Damaged();
        const size_t dataBytes = static_cast<size_t>(*bytes + (elements > 0 ? pcount : 0));
        if (dataBytes > size - pos) Damaged();
        hdu.DataOffset = pos;
        hdu.DataBytes = dataBytes;
        hdus.push_back(std::move(hdu));
        // Rounds up to whole blocks: 400 bytes become 2880, 2880 stay 2880 and 0 stays 0.
        const size_t padded = (dataBytes + kBlock - 1) / kBlock * kBlock;
        if (padded > size - pos) break;  // the last unit may end without its padding
        pos += padded;
    }
    if (hdus.empty()) NotAnIndex();
    return hdus;
}

// Identifies a table by the name of its first column; the first match wins. The pointer refers
// into the vector, which must outlive it and stay unchanged.
const Hdu* FindTable(const std::vector<Hdu>& hdus, const std::string& name) {
    for (const Hdu& hdu : hdus) {
        if (hdu.Text("TTYPE1") == name) return &hdu;
    }
    return nullptr;
}

// Width in bytes of one binary-table column format ("1E", "12A", "3J" …).
std::optional<size_t> ColumnBytes(const std::string& form, char* type) {
    // Counts the leading digits, which form the repeat count: "12A" gives 12 and type A, hence 12
    // bytes. "E" has no digits and repeats once, and digits with no letter after them are
    // rejected.
    size_t i = 0;
    while (i < form.size() && form[i] >= '0' && form[i] <= '9') ++i;
    if (i == form.size()) return std::nullopt;
    const int64_t repeat = i == 0 ? 1 : core::ParseInt64(form.substr(0, i)).value_or(-1);
    if (repeat < 0 || repeat > (1 << 20)) return std::nullopt;
    *type = form[i];
    size_t width;
    switch (form[i]) {
        case 'L': case 'B': case 'A': case 'X': width = 1; break;
        case 'I': width = 2; break;
        case 'J': case 'E': width = 4; break;
        case 'K': case 'D': case 'C': width = 8; break;
        case 'M': width = 16; break;
        // Other letters have no width here, and the caller cannot place any column that follows
        // one.
        default: return std::nullopt;
    }
    // X counts bits, rounded up to bytes: 12X takes (12 + 7) / 8 = 2.
    if (form[i] == 'X') return static_cast<size_t>((repeat + 7) / 8);
    return static_cast<size_t>(repeat) * width;
}

// Assembles the value byte by byte, so p needs no alignment and the host's own byte order plays no
// part.
uint32_t LoadU32In(const unsigned char* p, bool littleEndian) {
    return littleEndian ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
                        : (uint32_t{p[3]} | (uint32_t{p[2]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 24));
}
uint64_t LoadU64In(const unsigned char* p, bool littleEndian) {
    const uint64_t a = LoadU32In(p, littleEndian);
    const uint64_t b = LoadU32In(p + 4, littleEndian);
    // Both the bytes in each half and the order of the halves depend on the byte order.
    return littleEndian ? (a | (b << 32)) : ((a << 32) | b);
}

}  // namespace

std::vector<CatalogueStar> ReadStarCsv(const std::filesystem::path& path) {
    core::InputFile file(path);
    std::string text(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)), '\0');
    // Cut to the length Read returned, so a short read leaves no zero bytes to be parsed as a row.
    text.resize(file.Read(text.data(), text.size()));
    std::vector<CatalogueStar> stars;
    size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view row = core::Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Counted before blank and comment rows are skipped, so error messages match the line
        // numbers an editor shows.
        ++line;
        if (row.empty() || row[0] == '#') continue;
        std::optional<double> values[3];
        size_t from = 0;
        int fields = 0;
        // Reads up to three fields. "1,2" leaves fields at 2 and is rejected below; "1,2,3,4" ends
        // with fields at 3 and its fourth value is ignored.
        for (; fields < 3; ++fields) {
            const size_t comma = row.find(',', from);
            const bool last = comma == std::string_view::npos;
            values[fields] = core::ParseDouble(row.substr(from, last ? std::string_view::npos : comma - from));
            if (last) {
                // break skips the loop's own increment, so the last field is counted here.
                ++fields;
                break;
            }
            from = comma + 1;
        }
        const bool numeric = fields >= 3 && values[0] && values[1] && values[2];
        if (!numeric && line == 1) continue;  // a heading
        // A first line that is numeric but out of range, such as "10,95,3", is no heading and
        // throws here. Declinations of exactly 90 and -90 pass.
        if (!numeric || !std::isfinite(*values[0]) || !std::isfinite(*values[1]) || !std::isfinite(*values[2]) ||
            std::fabs(*values[1]) > 90) {
            throw InvalidDataError("Line " + std::to_string(line) + " of " + path.filename().string() +
                                   " is not ra,dec,magnitude in degrees.");
        }
        stars.push_back({*values[0], *values[1], *values[2]});
    }
    return stars;
}

// Checks every table's size before the loop, which then reads without further tests. The stars
// come back in tree order as plain values, so the mapping can end with this call.
std::vector<CatalogueStar> ReadTychoIndex(const std::filesystem::path& path, double maxMagnitude,
                                          const char* magnitudeColumn) {
    const core::MappedFile file(path);
    const std::vector<Hdu> hdus = WalkFits(file.Data(), file.Size());
    const unsigned char* base = file.Data();

    // The kd-tree arrays are written in the machine's order, which the primary header records.
    const std::string endian = hdus.front().Text("ENDIAN").value_or("04:03:02:01");
    // Every value but "01:02:03:04" is read as little-endian, a missing keyword included.
    const bool littleEndian = endian != "01:02:03:04";

    const Hdu* header = FindTable(hdus, "kdtree_header_stars");
    const Hdu* range = FindTable(hdus, "kdtree_range_stars");
    const Hdu* data = FindTable(hdus, "kdtree_data_stars");
    if (!header || !range || !data) NotAnIndex();
    const int64_t count = header->Integer("KDT_NDAT").value_or(-1);
    const int64_t dims = header->Integer("KDT_NDIM").value_or(-1);
    if (header->Text("KDT_DATA") != "u32" || dims != 3) {
        throw NotSupportedError("Only star kd-trees of 32-bit unit-vector components are supported.");
    }
    // The range table is read as doubles: three minimums at bytes 0 to 23 and the scale at byte
    // 48, hence 7 * 8 bytes. The data table holds three 32-bit components, 12 bytes, per star.
    if (count < 0 || count > INT32_MAX || range->DataBytes < 7 * 8 ||
        data->DataBytes < static_cast<size_t>(count) * 12) {
        Damaged();
    }
    double minimum[3];
    for (int d = 0; d < 3; ++d) minimum[d] = std::bit_cast<double>(LoadU64In(base + range->DataOffset + 8 * d, littleEndian));
    const double scale = std::bit_cast<double>(LoadU64In(base + range->DataOffset + 48, littleEndian));
    // The negated comparison also catches NaN. One sum is enough for the minimums, since a NaN or
    // infinity in any of them makes it non-finite.
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(minimum[0] + minimum[1] + minimum[2])) Damaged();

    // The tag-along table: any binary table with the magnitude column, one row per star in tree order.
    const Hdu* tags = nullptr;
    size_t columnOffset = 0;
    char columnType = 0;
    for (const Hdu& hdu : hdus) {
        const int64_t fields = hdu.Integer("TFIELDS").value_or(0);
        if (fields <= 0 || fields > 999) continue;
        size_t offset = 0;
        // Adds up the widths of the columns before the wanted one: after two 4-byte columns the
        // third starts at byte 8.
        for (int64_t k = 1; k <= fields; ++k) {
            char type = 0;
            const auto width = ColumnBytes(hdu.Text("TFORM" + std::to_string(k)).value_or(""), &type);
            // With one width unknown, all later offsets are too, so this table is given up and the
            // next one tried.
            if (!width) break;
            if (hdu.Text("TTYPE" + std::to_string(k)) == magnitudeColumn) {
                tags = &hdu;
                columnOffset = offset;
                columnType = type;
                break;
            }
            offset += *width;
        }
        if (tags) break;
    }
    if (!tags) throw InvalidDataError(std::string("The index file has no ") + magnitudeColumn + " column.");
    const int64_t rowBytes = tags->Integer("NAXIS1").value_or(-1);
    const int64_t rows = tags->Integer("NAXIS2").value_or(-1);
    const size_t valueBytes = columnType == 'E' ? 4 : columnType == 'D' ? 8 : 0;
    if (valueBytes == 0) throw NotSupportedError("The magnitude column is not a floating-point column.");
    // Equal row counts are what allows star i to be paired with row i. rowBytes is tested for its
    // sign before the casts to size_t, where a negative value would turn huge.
    if (rows != count || rowBytes <= 0 || columnOffset + valueBytes > static_cast<size_t>(rowBytes) ||
        tags->DataBytes < static_cast<size_t>(rows) * static_cast<size_t>(rowBytes)) {
        Damaged();
    }

    std::vector<CatalogueStar> stars;
    stars.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // Table values are big-endian, as FITS requires.
        const unsigned char* cell = base + tags->DataOffset + static_cast<size_t>(i) * static_cast<size_t>(rowBytes) + columnOffset;
        const double magnitude = valueBytes == 4 ? static_cast<double>(std::bit_cast<float>(LoadU32In(cell, false)))
                                                 : std::bit_cast<double>(LoadU64In(cell, false));
        if (!(magnitude <= maxMagnitude)) continue;  // also drops NaN
        const unsigned char* p = base + data->DataOffset + static_cast<size_t>(i) * 12;
        // Undoes the integer scaling: with a minimum of -1 and a scale of 2^31, a stored 2^31
        // gives -1 + 1 = 0.
        const double x = minimum[0] + LoadU32In(p, littleEndian) / scale;
        const double y = minimum[1] + LoadU32In(p + 4, littleEndian) / scale;
        const double z = minimum[2] + LoadU32In(p + 8, littleEndian) / scale;
        // atan2 uses only ratios, so the vector's slight departure from unit length after scaling
        // does not matter.
        const double ra = std::atan2(y, x) * 180 / std::numbers::pi;
        const double dec = std::atan2(z, std::hypot(x, y)) * 180 / std::numbers::pi;
        // atan2 returns -180 to 180 degrees, so -90 is stored as 270.
        stars.push_back({ra < 0 ? ra + 360 : ra, dec, magnitude});
    }
    return stars;
}

}  // namespace halvora::engine::solve
