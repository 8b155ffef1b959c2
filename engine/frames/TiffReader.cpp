/*
 * Turns a TIFF into float planes and a FITS-style header. ReadDirectory parses and validates the
 * tag table, and Read, ReadHeaderOnly and PeekPixelCount build on the Directory it returns. Read
 * then checks the block list against the file size before it allocates planes. For each strip or
 * tile it runs Decompress, then Unpredict, then Sample, in that order because predictors act on
 * decompressed bytes and Sample needs restored ones. The byte order found in the file header is
 * passed along to each step that loads numbers. Samples are put on a common 0 to 65535 scale where
 * possible, and rows are flipped while they are placed.
 */
#include "frames/TiffReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <zlib.h>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Limits.h"
#include "core/Text.h"
#include "frames/ByteReading.h"

namespace halvora::engine {

namespace {

constexpr const char* kNotTiff = "This is not a TIFF file.";
constexpr const char* kNoImage = "The TIFF file has no image Orvella can read.";
constexpr const char* kMissingBlocks = "The TIFF file's strips or tiles are not all there.";
constexpr const char* kLzwDamaged = "The TIFF file's LZW data is damaged.";

// No directory of a real file comes near this; it bounds the entry table a header may ask for.
constexpr uint64_t kMaxEntries = 1u << 20;
// The best ratio any of the codecs reaches (LZW: one 12-bit code for up to 4096 bytes). A file
// promising more pixels than its stored bytes can hold is refused before the planes are sized.
constexpr int64_t kMaxCompressionRatio = 4096;
// Slack for files whose last strips are legitimately short (they are padded with zeros).
constexpr int64_t kPaddingAllowance = int64_t(16) << 20;
// Grey or RGB, an alpha and a few extra samples; only the first one or three are ever used, but
// every stored sample is decoded, so a count beyond any real picture only costs memory.
constexpr int32_t kMaxSamplesPerPixel = 8;
// The running total is cut to this before each addition in Read. With a term below 2^62 the sum
// stays under 2^61 + 2^62, which still fits a signed 64-bit integer.
constexpr int64_t kSumCeiling = int64_t(1) << 61;

// Bytes per value for a TIFF field type. Unlisted types count as one byte, so the result is at
// least 1 and ReadDirectory can divide by it.
int ElementSize(uint32_t type) {
    switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 1;
    }
}

// Takes one character per value and writes UTF-8. Trailing NULs are dropped, while a NUL between
// other characters stays. Bytes from 0x80 up become two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
// 0x29 = 0xA9.
std::string Latin1Text(const std::vector<uint64_t>& values) {
    size_t end = values.size();
    while (end > 0 && (values[end - 1] & 0xFF) == 0) --end;
    std::string out;
    out.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<uint8_t>(values[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

struct FileScope {
    core::InputFile file;
    explicit FileScope(const std::filesystem::path& path) : file(path) {}
};

// Photometric 2 with fewer than three samples counts as grey, and its first sample is used. Read
// sizes the planes by this test and HeaderOf writes NAXIS by it, so both must keep using the same
// one.
bool IsRgb(const TiffReader::Directory& d) { return d.Photometric == 2 && d.SamplesPerPixel > 2; }

}  // namespace

// Judges the name alone. The contents are first looked at in ReadDirectory, which can still refuse
// the file.
bool TiffReader::IsTiff(const std::filesystem::path& path) {
    const std::string text = path.string();
    return core::EndsWithIgnoreCase(text, ".tif") || core::EndsWithIgnoreCase(text, ".tiff");
}

TiffReader::Directory TiffReader::ReadDirectory(core::InputFile& file, bool& bigEndian) {
    const int64_t fileSize = file.Size();
    uint8_t head[16];
    file.Seek(0);
    // A classic header ends after these 8 bytes. The longer BigTIFF header is read on only once
    // the magic number calls for it.
    bytes::ReadExact(file, head, 8);
    if (head[0] == 'I' && head[1] == 'I') bigEndian = false;
    else if (head[0] == 'M' && head[1] == 'M') bigEndian = true;
    else throw InvalidDataError(kNotTiff);
    // The byte order has to be settled first, since the magic number itself is stored in it. 42
    // marks classic TIFF, 43 BigTIFF.
    const uint16_t magic = bytes::Load16(head + 2, bigEndian);
    if (magic != 42 && magic != 43) throw InvalidDataError(kNotTiff);
    const bool big = magic == 43;
    uint64_t directoryOffset;
    if (big) {
        // BigTIFF keeps a 64-bit directory offset in bytes 8 to 15, where classic TIFF has a
        // 32-bit one in bytes 4 to 7.
        bytes::ReadExact(file, head + 8, 8);
        directoryOffset = bytes::Load64(head + 8, bigEndian);
    } else {
        directoryOffset = bytes::Load32(head + 4, bigEndian);
    }
    // Compared as unsigned before the cast below, so an offset of 2^63 or more cannot turn into a
    // negative seek position.
    if (directoryOffset > uint64_t(fileSize)) throw IoError(bytes::kEndOfStream);
    file.Seek(int64_t(directoryOffset));
    uint64_t entries;
    if (big) {
        uint8_t b[8];
        bytes::ReadExact(file, b, 8);
        entries = bytes::Load64(b, bigEndian);
    } else {
        uint8_t b[2];
        bytes::ReadExact(file, b, 2);
        entries = bytes::Load16(b, bigEndian);
    }
    // An entry is tag (2 bytes), type (2), count and value field. The last two take 4 bytes each
    // in classic TIFF and 8 each in BigTIFF, giving 12 or 20.
    const uint64_t entrySize = big ? 20 : 12;
    // The entry limit is tested first, which keeps the product small: at most 2^20 × 20 bytes. The
    // table must then fit between the current position and the end of the file.
    if (entries > kMaxEntries || entries * entrySize > uint64_t(fileSize - file.Position()))
        throw IoError(bytes::kEndOfStream);
    std::vector<uint8_t> table(size_t(entries * entrySize));
    bytes::ReadExact(file, table.data(), table.size());

    Directory d;
    const uint64_t fieldSize = big ? 8 : 4;
    for (uint64_t e = 0; e < entries; ++e) {
        const uint8_t* entry = table.data() + e * entrySize;
        const uint16_t tag = bytes::Load16(entry, bigEndian);
        const uint16_t type = bytes::Load16(entry + 2, bigEndian);
        const uint64_t count = big ? bytes::Load64(entry + 4, bigEndian) : bytes::Load32(entry + 4, bigEndian);
        const uint8_t* field = entry + (big ? 12 : 8);
        // This list decides which tags have their values loaded. A tag handled in the second
        // switch below must also stand here, or its entry is skipped before it gets there.
        switch (tag) {
            case 256: case 257: case 258: case 259: case 262: case 270: case 273: case 277: case 278:
            case 279: case 284: case 305: case 317: case 322: case 323: case 324: case 325: case 339:
                break;
            default:
                continue;  // other tags are skipped without reading their values
        }
        const int elem = ElementSize(type);
        // Out-of-line values must lie inside the file; checked before anything is sized by count.
        if (count > uint64_t(fileSize) / uint64_t(elem) + 1) throw IoError(bytes::kEndOfStream);
        // Cannot overflow, because the check above holds the product to at most the file size plus
        // one element.
        const uint64_t length = count * uint64_t(elem);
        std::vector<uint8_t> raw;
        // Short values sit in the entry itself, longer ones at the offset the field holds. Three
        // 16-bit values take 6 bytes, so they are out of line in classic TIFF (4-byte field) but
        // inline in BigTIFF (8-byte field).
        if (length <= fieldSize) {
            raw.assign(field, field + length);
        } else {
            const uint64_t at = big ? bytes::Load64(field, bigEndian) : bytes::Load32(field, bigEndian);
            if (at > uint64_t(fileSize)) throw IoError(bytes::kEndOfStream);
            const int64_t back = file.Position();
            raw = bytes::ReadAt(file, int64_t(at), int64_t(length));
            file.Seek(back);
        }
        // Every value is widened to 64 unsigned bits whatever its stored type, so the second
        // switch need not care whether a writer chose 16, 32 or 64 bits for a tag.
        std::vector<uint64_t> values(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* p = raw.data() + i * uint64_t(elem);
            switch (elem) {
                case 2: values[i] = bytes::Load16(p, bigEndian); break;
                case 4: values[i] = bytes::Load32(p, bigEndian); break;
                case 8: values[i] = bytes::Load64(p, bigEndian); break;
                default: values[i] = *p; break;
            }
        }
        // The first value stands for the whole list: bits per sample stored as 8, 8, 8 yields 8.
        // An entry with a count of zero is refused here, before values[0] is touched.
        auto scalar = [&]() -> uint32_t {
            if (values.empty()) throw InvalidDataError(kNoImage);
            return static_cast<uint32_t>(values[0]);
        };
        switch (tag) {
            case 256: d.Width = static_cast<int32_t>(scalar()); break;
            case 257: d.Height = static_cast<int32_t>(scalar()); break;
            case 258: d.BitsPerSample = static_cast<int32_t>(scalar()); break;
            case 259: d.Compression = static_cast<int32_t>(scalar()); break;
            case 262: d.Photometric = static_cast<int32_t>(scalar()); break;
            case 270: d.Description = Latin1Text(values); break;
            // Strip and tile offsets share one list, as do their byte counts below. Read tells the
            // two layouts apart by TileWidth and TileLength.
            case 273: case 324: d.Offsets = std::move(values); break;
            case 277: d.SamplesPerPixel = static_cast<int32_t>(scalar()); break;
            // The clamp matters for files that store 4294967295 to mean one single strip. It
            // becomes 2147483647, which Read then cuts down to the picture height.
            case 278: d.RowsPerStrip = static_cast<int32_t>(std::min<uint32_t>(scalar(), 2147483647u)); break;
            case 279: case 325: d.ByteCounts = std::move(values); break;
            case 284: d.Planar = static_cast<int32_t>(scalar()); break;
            case 305: d.Software = Latin1Text(values); break;
            case 317: d.Predictor = static_cast<int32_t>(scalar()); break;
            case 322: d.TileWidth = scalar(); break;
            case 323: d.TileLength = scalar(); break;
            case 339: d.SampleFormat = static_cast<int32_t>(scalar()); break;
            default: break;
        }
    }

    // Sizes were cast from unsigned values, so a width of 2^31 or more arrives here negative and
    // is refused together with zero. Each offset also needs its byte count, because Read indexes
    // both lists with the same number.
    if (d.Width <= 0 || d.Height <= 0 || d.Offsets.empty() || d.ByteCounts.size() != d.Offsets.size())
        throw InvalidDataError(kNoImage);
    if (d.Photometric < 0 || d.Photometric > 2)
        throw NotSupportedError("Only grey and RGB TIFF files can be read (not palette, CMYK or YCbCr).");
    // Integer samples may be unsigned (format 1) or signed (format 2) and floats are format 3.
    // Sample relies on this check: its default branch takes any integer that is not 8 or 16 bits
    // wide as 32 bits.
    const bool integer = (d.SampleFormat == 1 || d.SampleFormat == 2) &&
                         (d.BitsPerSample == 8 || d.BitsPerSample == 16 || d.BitsPerSample == 32);
    const bool floating = d.SampleFormat == 3 && (d.BitsPerSample == 32 || d.BitsPerSample == 64);
    if (!integer && !floating)
        throw NotSupportedError("TIFF samples of " + std::to_string(d.BitsPerSample) + " bits (format " +
                                std::to_string(d.SampleFormat) + ") cannot be read.");
    // Keep this list in step with Decompress, whose default branch hands the stored bytes back
    // undecoded. A code let through here without a case there would be read as raw pixels.
    if (d.Compression != 1 && d.Compression != 5 && d.Compression != 8 && d.Compression != 32773 &&
        d.Compression != 32946)
        throw NotSupportedError("TIFF compression " + std::to_string(d.Compression) +
                                " cannot be read; save it uncompressed, LZW or ZIP.");
    // A pixel without samples cannot be placed anywhere.
    if (d.SamplesPerPixel < 1) throw InvalidDataError(kNoImage);
    if (d.SamplesPerPixel > kMaxSamplesPerPixel)
        throw NotSupportedError("TIFF files with " + std::to_string(d.SamplesPerPixel) +
                                " samples per pixel cannot be read; grey and RGB pictures have at most " +
                                std::to_string(kMaxSamplesPerPixel) + ".");
    return d;
}

// Collects KEY = value lines from the image description, then adds the cards that follow from the
// directory itself. Lines that do not look like a card are passed over without an error.
HeaderMap TiffReader::HeaderOf(const Directory& d) {
    HeaderMap header(HeaderMap::Keys::IgnoreCase);
    const std::string& text = d.Description;
    size_t start = 0;
    while (start <= text.size()) {
        // CR and LF each end a line, so a CRLF pair yields an extra empty line, which the '=' test
        // below drops.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        // The key must fit in the 8 characters before '=', the length of a FITS keyword. This also
        // keeps most prose that happens to contain an equals sign out of the header.
        if (eq == std::string_view::npos || eq < 1 || eq > 8) continue;
        const std::string_view key = core::Trim(line.substr(0, eq));
        if (key.empty()) continue;
        bool keyOk = true;
        for (char c : key) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_';
            if (!ok) keyOk = false;
        }
        if (!keyOk) continue;
        std::string_view value = line.substr(eq + 1);
        // Cuts a trailing FITS comment, so "30.0 / seconds" leaves "30.0". A value that opens with
        // a quote is left whole, since " /" may be part of its text.
        const size_t slash = value.find(" /");
        if (slash != std::string_view::npos) {
            size_t lead = 0;
            while (lead < value.size() && core::IsWhiteSpace(value[lead])) ++lead;
            if (lead >= value.size() || value[lead] != '\'') value = value.substr(0, slash);
        }
        value = core::Trim(value);
        // Strips the quotes and then the padding inside them: 'M 31   ' becomes M 31.
        if (!value.empty() && (value.front() == '\'' || value.back() == '\'')) {
            while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
            while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
            value = core::Trim(value);
        }
        header.Set(core::ToUpperInvariant(key), std::string(value));
    }
    const bool rgb = IsRgb(d);
    // Size and depth come from the directory and are set after the description's cards, so they
    // describe the pixels Read delivers a size for, not what the text claims.
    header.Set("NAXIS", rgb ? "3" : "2");
    header.Set("NAXIS1", std::to_string(d.Width));
    header.Set("NAXIS2", std::to_string(d.Height));
    if (rgb) header.Set("NAXIS3", "3");
    // FITS marks floating-point data by a negative BITPIX, so 32-bit floats give -32 while 32-bit
    // integers give 32.
    header.Set("BITPIX", d.SampleFormat == 3 ? (d.BitsPerSample == 64 ? "-64" : "-32")
                                             : std::to_string(d.BitsPerSample));
    // Matches the flip in Read, which stores the bottom row of the picture first. Changing one
    // without the other would turn frames upside down.
    header.Set("ROWORDER", "BOTTOM-UP");
    // A SWCREATE card in the description wins over the TIFF software tag.
    if (!d.Software.empty() && !header.Contains("SWCREATE")) header.Set("SWCREATE", d.Software);
    return header;
}

// Uncompressed data comes back as stored, at whatever length it has. Read therefore refuses a
// short uncompressed block before it calls this.
std::vector<uint8_t> TiffReader::Decompress(const std::vector<uint8_t>& stored, int32_t compression,
                                            size_t expected) {
    switch (compression) {
        case 5: return Lzw(stored, expected);
        case 8: case 32946: return Inflate(stored, expected);
        case 32773: return PackBits(stored, expected);
        default: return stored;
    }
}

// Decodes a zlib stream into a buffer zeroed beforehand. If the input ends early, what was decoded
// is kept and the remainder stays zero, whereas corrupt data throws.
std::vector<uint8_t> TiffReader::Inflate(const std::vector<uint8_t>& stored, size_t expected) {
    std::vector<uint8_t> out(expected, 0);
    if (expected == 0) return out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw InvalidDataError("The TIFF file's Deflate data cannot be decoded.");
    size_t consumed = 0;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(expected);  // expected is bounded by the array limit
    while (true) {
        // avail_in is a 32-bit count in zlib, so larger input is fed in pieces of at most 2^30
        // bytes, each handed over once the last is used up.
        if (z.avail_in == 0 && consumed < stored.size()) {
            const size_t chunk = std::min<size_t>(stored.size() - consumed, 1u << 30);
            z.next_in = const_cast<Bytef*>(stored.data() + consumed);
            z.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        // A full output buffer ends the work even if the stream has more to give, so surplus data
        // cannot run past the expected size.
        if (rc == Z_STREAM_END || z.avail_out == 0) break;
        if (rc == Z_OK) continue;
        // Z_BUF_ERROR means no progress was possible. With all input consumed that is a short
        // stream, not a damaged one. An empty block also ends here and gives all zeros.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && consumed >= stored.size()) break;  // data end early: zeros stay
        const std::string reason = z.msg ? z.msg : "error " + std::to_string(rc);
        // z_stream is a plain C struct with no destructor, so its state must be released by hand
        // before the throw as well as on the normal way out.
        inflateEnd(&z);
        throw InvalidDataError("The TIFF file's Deflate data is damaged (" + reason + ").");
    }
    inflateEnd(&z);
    return out;
}

// Each run starts with a signed byte h. From 0 up, h + 1 literal bytes follow; from -1 to -127,
// the next byte is repeated 1 - h times; -128 does nothing. So 0x02 copies three bytes, and 0xFE
// (-2) repeats one byte three times.
std::vector<uint8_t> TiffReader::PackBits(const std::vector<uint8_t>& stored, size_t expected) {
    std::vector<uint8_t> out(expected, 0);
    size_t in = 0, o = 0;
    const size_t n = stored.size();
    while (in < n && o < expected) {
        const int8_t h = static_cast<int8_t>(stored[in++]);
        if (h >= 0) {
            size_t count = size_t(h) + 1;
            // Limited by both the input left and the room in the output. The input position still
            // moves on by the full run, so a run that is cut short by the end of the data also
            // ends the loop.
            count = std::min({count, n - in, expected - o});
            std::copy_n(stored.data() + in, count, out.data() + o);
            in += size_t(h) + 1;
            o += count;
        } else if (h != -128) {
            // A repeat header as the very last byte has no value to repeat, so decoding stops and
            // the rest stays zero.
            if (in >= n) break;
            const uint8_t value = stored[in++];
            const size_t count = std::min<size_t>(size_t(1 - h), expected - o);
            std::fill_n(out.data() + o, count, value);
            o += count;
        }
    }
    return out;
}

// Reads codes of 9 to 12 bits, highest bit first. Codes 0 to 255 are single bytes, 256 resets the
// table, 257 ends the data and learned strings start at 258. Data that stops early leaves zeros at
// the end of the block.
std::vector<uint8_t> TiffReader::Lzw(const std::vector<uint8_t>& stored, size_t expected) {
    std::vector<uint8_t> out(expected, 0);
    // Each entry is its prefix code plus one byte; strings are unrolled on output.
    struct Entry {
        // Code of the string without its last byte, or -1 for the 256 single bytes. Following it
        // walks a string from its end to its start.
        int32_t prefix;
        uint8_t last;
        // First byte of the whole string, copied from the prefix so that new entries need no walk
        // back through the chain.
        uint8_t first;
        uint16_t length;
    };
    std::vector<Entry> table(4096);
    for (int i = 0; i < 256; ++i) table[i] = {-1, uint8_t(i), uint8_t(i), 1};
    int nextFree = 258, width = 9, previous = -1;
    const size_t totalBits = stored.size() * 8;
    size_t bit = 0, o = 0;
    // Large enough for the longest string: each of the 3838 learnable codes can add one byte to a
    // single starting byte, which makes 3839.
    std::vector<uint8_t> scratch(4096);

    // Writes the string of a code and returns its first byte. The chain runs backwards, so scratch
    // is filled from the end. Output is clipped to the room left, but the returned byte is right
    // even then, as the whole string is unrolled first.
    auto emit = [&](int code) -> uint8_t {
        const Entry& e = table[code];
        size_t len = e.length;
        int c = code;
        for (size_t i = len; i-- > 0;) {
            scratch[i] = table[c].last;
            c = table[c].prefix;
        }
        const size_t take = std::min(len, expected - o);
        std::copy_n(scratch.data(), take, out.data() + o);
        o += take;
        return scratch[0];
    };

    while (o < expected) {
        // bit does not pass totalBits, so the subtraction cannot wrap. Leftover bits too few for a
        // code are padding and end the loop.
        if (totalBits - bit < size_t(width)) break;
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) code = (code << 1) | ((stored[bit >> 3] >> (7 - (bit & 7))) & 1);
        if (code == 257) break;
        if (code == 256) {
            nextFree = 258;
            width = 9;
            previous = -1;
            // Skips the bookkeeping at the end of the loop, so previous stays -1 and the next code
            // adds no entry, having no string before it to extend.
            continue;
        }
        int newPrevious = code;
        if (code < nextFree) {
            // Output comes before the table update because the new entry is the previous string
            // plus the first byte of this one, which emit returns.
            const uint8_t first = emit(code);
            if (previous >= 0 && nextFree < 4096) {
                table[nextFree] = {previous, first, table[previous].first, uint16_t(table[previous].length + 1)};
                ++nextFree;
            }
        } else {
            // A code outside the table can only be understood through the string before it. Right
            // after a reset there is none, so the data must be wrong.
            if (previous < 0) throw InvalidDataError(kLzwDamaged);
            const uint8_t first = table[previous].first;
            if (nextFree < 4096) {
                // The code names the entry that is just being made, so the string is the previous
                // one plus its own first byte. For "aaa" stored as 97, 258, the second code
                // arrives while 258 is still free and becomes "aa".
                table[nextFree] = {previous, first, first, uint16_t(table[previous].length + 1)};
                newPrevious = nextFree;
                ++nextFree;
                emit(newPrevious);
            } else {
                // A full table has no room for the string: write it out directly.
                emit(previous);
                if (o < expected) out[o++] = first;
                newPrevious = previous;
            }
        }
        previous = newPrevious;
        // TIFF widens codes one entry early: with 9 bits the switch comes when nextFree reaches
        // 511, not 512. Growing later would misalign every following code. The width stops at 12
        // bits, the size of the table.
        if (width < 12 && nextFree + 1 >= (1 << width)) ++width;
    }
    return out;
}

// Samples here are counted within the block, so Read passes 1 sample per pixel for planar files
// and the left neighbour is then of the same channel.
void TiffReader::Unpredict(std::vector<uint8_t>& block, int32_t predictor, size_t rowBytes, int64_t rows,
                           int64_t blockWidth, int32_t samplesPerPixel, int32_t bytesPerSample, bool bigEndian) {
    if (predictor != 2 && predictor != 3) return;
    const size_t spp = size_t(samplesPerPixel);
    const size_t samplesInRow = size_t(blockWidth) * spp;
    std::vector<uint8_t> tmp(predictor == 3 ? rowBytes : 0);
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* row = block.data() + size_t(r) * rowBytes;
        if (predictor == 2) {
            // The first pixel of a row is stored whole, so the sum starts one pixel in. Going left
            // to right, the neighbour is already restored: 10, 5, 5 in a grey row becomes 10, 15,
            // 20. Sums wrap around at the sample width, as the stored differences do.
            for (size_t s = spp; s < samplesInRow; ++s) {
                uint8_t* cur = row + s * size_t(bytesPerSample);
                const uint8_t* left = row + (s - spp) * size_t(bytesPerSample);
                switch (bytesPerSample) {
                    // The arithmetic is done on whole samples in the file's byte order and stored
                    // back in it, because Sample loads them that way afterwards.
                    case 1: *cur = uint8_t(*cur + *left); break;
                    case 2: bytes::Store16(cur, uint16_t(bytes::Load16(cur, bigEndian) + bytes::Load16(left, bigEndian)), bigEndian); break;
                    case 4: bytes::Store32(cur, bytes::Load32(cur, bigEndian) + bytes::Load32(left, bigEndian), bigEndian); break;
                    default: bytes::Store64(cur, bytes::Load64(cur, bigEndian) + bytes::Load64(left, bigEndian), bigEndian); break;
                }
            }
        } else {
            // Predictor 3 takes differences byte by byte at a distance of samplesPerPixel,
            // whatever the sample size.
            for (size_t i = spp; i < rowBytes; ++i) row[i] = uint8_t(row[i] + row[i - spp]);
            std::copy_n(row, rowBytes, tmp.data());
            const size_t bps = size_t(bytesPerSample);
            for (size_t s = 0; s < samplesInRow; ++s) {
                for (size_t k = 0; k < bps; ++k) {
                    // The row holds the most significant bytes of all samples first, then the next
                    // ones, and so on. With two 4-byte samples, sample 1 is gathered from bytes 1,
                    // 3, 5 and 7. The copy in tmp is needed because writing in place would
                    // overwrite bytes not yet gathered.
                    const uint8_t v = tmp[k * samplesInRow + s];
                    row[s * bps + (bigEndian ? k : bps - 1 - k)] = v;
                }
            }
        }
    }
}

// Floats are returned unscaled, since their range is known only once the whole picture is read;
// Read scales them at the end. Signed integers are shifted up so that their lowest value becomes
// 0.
double TiffReader::Sample(const uint8_t* block, size_t offset, const Directory& d, bool bigEndian) {
    const uint8_t* p = block + offset;
    if (d.SampleFormat == 3) return d.BitsPerSample == 64 ? bytes::LoadFloat64(p, bigEndian) : bytes::LoadFloat32(p, bigEndian);
    const bool sign = d.SampleFormat == 2;
    switch (d.BitsPerSample) {
        case 8: {
            const double v = sign ? double(int8_t(*p)) + 128.0 : double(*p);
            // 255 × 257 = 65535, so the full 8-bit range spans the full 16-bit one.
            return v * 257.0;
        }
        case 16: {
            const uint16_t u = bytes::Load16(p, bigEndian);
            return sign ? double(int16_t(u)) + 32768.0 : double(u);
        }
        default: {
            const uint32_t u = bytes::Load32(p, bigEndian);
            const double v = sign ? double(int32_t(u)) + 2147483648.0 : double(u);
            // 4294967295 / 65537 = 65535 exactly, so the largest 32-bit value lands on the top of
            // the scale.
            return v * (1.0 / 65537.0);
        }
    }
}

FitsImage TiffReader::Read(const std::filesystem::path& path) {
    FileScope scope(path);
    core::InputFile& file = scope.file;
    bool bigEndian = false;
    const Directory d = ReadDirectory(file, bigEndian);
    const int64_t fileSize = file.Size();

    const int channels = IsRgb(d) ? 3 : 1;
    const int64_t width = d.Width, height = d.Height;
    const bool tiled = d.TileWidth > 0 && d.TileLength > 0;
    const int64_t blockWidth = tiled ? d.TileWidth : width;
    // A strip count of rows below 1, the default when the tag is absent, means one strip for the
    // whole height.
    const int64_t blockHeight = tiled ? d.TileLength : (d.RowsPerStrip < 1 ? height : std::min<int64_t>(d.RowsPerStrip, height));
    // Rounded up so that a partly filled block at the edge counts: 1000 columns in tiles of 256
    // need 4. Strips are as wide as the picture, which makes this 1.
    const int64_t across = (width + blockWidth - 1) / blockWidth;
    const int64_t down = (height + blockHeight - 1) / blockHeight;
    const int64_t perPlane = across * down;
    const bool planar = d.Planar == 2;
    const int64_t sppBlock = planar ? 1 : d.SamplesPerPixel;
    const int64_t bytesPerSample = d.BitsPerSample / 8;

    // Planar files list the blocks of every sample plane, but only those of the used channels are
    // read. With 4 samples and 6 blocks per plane, 24 must be listed and 18 are read.
    const int64_t needed = planar ? perPlane * d.SamplesPerPixel : perPlane;
    if (int64_t(d.Offsets.size()) < needed) throw InvalidDataError(kMissingBlocks);
    const int64_t blocksToRead = planar ? perPlane * std::min<int64_t>(channels, d.SamplesPerPixel) : perPlane;
    // Rows a block decodes to; rows past the picture are never placed, so never decoded.
    auto blockRows = [&](int64_t index) {
        const int64_t y0 = blockHeight * (index / across);
        return std::min(blockHeight, height - y0);
    };

    const auto pixels = core::CheckedProduct({width, height, channels}, core::kMaxArrayElements);
    if (!pixels) throw NotSupportedError("Frame too large");
    const auto rowBytesChecked = core::CheckedProduct({blockWidth, sppBlock, bytesPerSample}, core::kMaxArrayElements);
    if (!rowBytesChecked) throw NotSupportedError("Frame too large");
    const size_t rowBytes = size_t(*rowBytesChecked);

    // Every block must lie in the file, and the stored bytes must be able to hold every sample the
    // blocks decode to (unused channels and tile padding included), before anything is sized by
    // the header's claims.
    int64_t storedTotal = 0;
    int64_t decodedTotal = 0;
    for (int64_t i = 0; i < blocksToRead; ++i) {
        const uint64_t offset = d.Offsets[size_t(i)], count = d.ByteCounts[size_t(i)];
        // Written as a subtraction after the offset test, because offset + count could wrap around
        // for 64-bit values from the file.
        if (offset > uint64_t(fileSize) || count > uint64_t(fileSize) - offset) throw IoError(bytes::kEndOfStream);
        storedTotal += int64_t(count);
        // Each term is below 2^62; the sum stops growing long before it could overflow.
        decodedTotal = std::min(decodedTotal, kSumCeiling) + int64_t(rowBytes) * blockRows(planar ? i % perPlane : i);
    }
    // Blocks may share bytes, so their counts can add up to more than the file holds; the file's own
    // size bounds what the picture can carry.
    const int64_t pictureBytes = std::max(*pixels * bytesPerSample, decodedTotal);
    const int64_t distinctStored = std::min<int64_t>(storedTotal, fileSize);
    // One MiB of stored data may thus stand for up to 4 GiB of samples plus the 16 MiB allowance.
    if (pictureBytes > distinctStored * kMaxCompressionRatio + kPaddingAllowance) throw InvalidDataError(kMissingBlocks);

    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(width * height)));
    for (int64_t i = 0; i < blocksToRead; ++i) {
        // Planar blocks are listed plane after plane. With 6 blocks per plane, block 8 is block 2
        // of plane 1.
        const int64_t plane = planar ? i / perPlane : 0;
        const int64_t index = planar ? i % perPlane : i;
        const int64_t x0 = blockWidth * (index % across);
        const int64_t y0 = blockHeight * (index / across);
        const int64_t rows = blockRows(index);
        const auto expected = core::CheckedProduct({int64_t(rowBytes), rows}, core::kMaxArrayElements);
        if (!expected) throw NotSupportedError("Frame too large");
        std::vector<uint8_t> stored = bytes::ReadAt(file, int64_t(d.Offsets[size_t(i)]), int64_t(d.ByteCounts[size_t(i)]));
        // Uncompressed bytes are the pixels themselves: a block that holds fewer is cut short, and
        // padding it would show the missing rows as black with no word of it.
        if (d.Compression == 1 && stored.size() < size_t(*expected)) throw InvalidDataError(kMissingBlocks);
        std::vector<uint8_t> block = Decompress(stored, d.Compression, size_t(*expected));
        if (block.size() < size_t(*expected)) block.resize(size_t(*expected), 0);
        stored.clear();
        Unpredict(block, d.Predictor, rowBytes, rows, blockWidth, int32_t(sppBlock), int32_t(bytesPerSample), bigEndian);
        // Tiles on the right edge are stored at full width, and the columns past the picture are
        // left out here. rowBytes still steps over the full tile width.
        const int64_t cols = std::min(blockWidth, width - x0);
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t y = y0 + r;
            // Flips the picture: row 0 of the file goes to the last row of the plane, row height -
            // 1 to the first.
            const size_t target = size_t((height - 1 - y) * width + x0);
            for (int64_t j = 0; j < cols; ++j) {
                const size_t at = size_t(r) * rowBytes + size_t(j * sppBlock * bytesPerSample);
                if (planar) {
                    planes[size_t(plane)][target + size_t(j)] = float(Sample(block.data(), at, d, bigEndian));
                } else {
                    // Samples after the used channels, such as an alpha, are stepped over through
                    // sppBlock and not stored.
                    for (int k = 0; k < channels; ++k)
                        planes[size_t(k)][target + size_t(j)] =
                            float(Sample(block.data(), at + size_t(k * bytesPerSample), d, bigEndian));
                }
            }
        }
    }

    // The scale of a float picture is judged by its largest finite value. Up to 1.0001, which lets
    // a peak just above 1 pass, it is taken as 0 to 1 and multiplied to 65535, with non-finite
    // samples set to 0. Brighter pictures keep their values.
    if (d.SampleFormat == 3) {
        float maximum = 0;
        for (const auto& p : planes)
            for (float v : p)
                if (std::isfinite(v) && v > maximum) maximum = v;
        if (maximum <= 1.0001f) {
            for (auto& p : planes)
                for (float& v : p) v = std::isfinite(v) ? float(double(v) * 65535.0) : 0.0f;
        }
        // Runs after the scaling, so top must fit the scaled values, though maximum still holds
        // the unscaled peak. A stored 0.25 is 16383.75 by now and becomes 49151.25; in a picture
        // with a peak of 2000, 500 becomes 1500.
        if (d.Photometric == 0) {
            // WhiteIsZero: turn it back into a positive on the same scale.
            const float top = maximum <= 1.0001f ? 65535.0f : maximum;
            for (auto& p : planes)
                for (float& v : p)
                    if (std::isfinite(v)) v = top - v;
        }
    } else if (d.Photometric == 0) {
        // Integer samples are on the 16-bit scale by now whatever their stored depth, so one
        // constant inverts them all.
        for (auto& p : planes)
            for (float& v : p) v = 65535.0f - v;
    }

    FitsImage image;
    image.Width = d.Width;
    image.Height = d.Height;
    image.Header = HeaderOf(d);
    if (channels == 3) {
        // Built before the planes are moved out below, as they are empty afterwards. The weights
        // add up to 1, so the luminance stays on the same scale as the channels.
        std::vector<float> luminance(planes[0].size());
        for (size_t i = 0; i < luminance.size(); ++i)
            luminance[i] = float(0.2126 * double(planes[0][i]) + 0.7152 * double(planes[1][i]) + 0.0722 * double(planes[2][i]));
        image.Pixels = std::move(luminance);
        image.Planes = std::array<std::vector<float>, 3>{std::move(planes[0]), std::move(planes[1]), std::move(planes[2])};
    } else {
        image.Pixels = std::move(planes[0]);
    }
    return image;
}

// Applies the same directory checks as Read but does not look at the blocks. A file with strips
// missing can therefore pass here and still fail in Read.
FitsImage TiffReader::ReadHeaderOnly(const std::filesystem::path& path) {
    FileScope scope(path);
    bool bigEndian = false;
    const Directory d = ReadDirectory(scope.file, bigEndian);
    FitsImage image;
    image.Width = d.Width;
    image.Height = d.Height;
    image.Header = HeaderOf(d);
    return image;
}

int64_t TiffReader::PeekPixelCount(const std::filesystem::path& path) {
    try {
        FileScope scope(path);
        bool bigEndian = false;
        const Directory d = ReadDirectory(scope.file, bigEndian);
        // ReadDirectory refuses sizes below 1, so a result of 0 cannot be a real count. Formats it
        // does not support also end as 0. The 64-bit product cannot overflow.
        return int64_t(d.Width) * int64_t(d.Height);
    } catch (...) {
        return 0;
    }
}

}  // namespace halvora::engine
