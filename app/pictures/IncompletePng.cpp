#include "pictures/IncompletePng.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace halvora::app {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Larger pixel data than this is not made up for a damaged file (Qt's readers refuse pictures
// over 256 MiB anyway).
constexpr uint64_t kMaxRawBytes = uint64_t(1) << 28;

uint32_t BigEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void AppendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    const uint32_t n = uint32_t(data.size());
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    png.append(length, 4);
    QByteArray body(type, 4);
    body += data;
    png += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    png.append(sum, 4);
}

// Bytes of one filtered row (its filter byte included) of `width` pixels.
uint64_t RowBytes(uint64_t width, uint32_t bitsPerPixel) { return width == 0 ? 0 : 1 + (width * bitsPerPixel + 7) / 8; }

}  // namespace

std::optional<QByteArray> IncompletePng::Complete(const QByteArray& file) {
    if (file.size() < qsizetype(kSignature.size()) || std::string_view(file.constData(), kSignature.size()) != kSignature)
        return std::nullopt;
    QByteArray before;  // the chunks before the pixel data, as they stand
    QByteArray compressed;
    QByteArray header;
    bool inData = false, ended = false;
    qsizetype at = qsizetype(kSignature.size());
    while (at + 8 <= file.size()) {
        const uint32_t length = BigEndian(file.constData() + at);
        const std::string_view type(file.constData() + at + 4, 4);
        const qsizetype end = at + 12 + qsizetype(length);
        if (type == "IDAT") {
            inData = true;
            const qsizetype available = std::min<qsizetype>(qsizetype(length), file.size() - at - 8);
            compressed.append(file.constData() + at + 8, available);
            if (end > file.size()) break;
        } else {
            if (end > file.size()) break;
            if (type == "IEND") {
                ended = true;
                break;
            }
            // After the pixel data only the end chunk matters: it tells a complete file.
            if (!inData) {
                if (type == "IHDR") header = file.mid(at + 8, qsizetype(length));
                before.append(file.constData() + at, end - at);
            }
        }
        at = end;
    }
    if (ended || !inData || header.size() != 13) return std::nullopt;
    const uint32_t width = BigEndian(header.constData()), height = BigEndian(header.constData() + 4);
    const auto depth = uint32_t(uint8_t(header[8])), colourType = uint32_t(uint8_t(header[9]));
    const bool interlaced = header[12] != 0;
    uint32_t channels = 0;
    switch (colourType) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return std::nullopt;
    }
    if (width == 0 || height == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return std::nullopt;
    const uint32_t bitsPerPixel = channels * depth;
    uint64_t rawSize = 0;
    if (interlaced) {
        // The seven passes of Adam7: first column and row, then the steps between them.
        constexpr std::array<std::array<uint32_t, 4>, 7> passes{
            {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
        for (const auto& [x0, y0, dx, dy] : passes) {
            const uint64_t w = width > x0 ? (uint64_t(width) - x0 + dx - 1) / dx : 0;
            const uint64_t h = height > y0 ? (uint64_t(height) - y0 + dy - 1) / dy : 0;
            rawSize += h * RowBytes(w, bitsPerPixel);
        }
    } else {
        rawSize = uint64_t(height) * RowBytes(width, bitsPerPixel);
    }
    if (rawSize > kMaxRawBytes) return std::nullopt;

    // As much of the pixel data as the surviving stream holds; the rest stays zero: black rows
    // without a filter.
    QByteArray raw(qsizetype(rawSize), '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_out = uInt(raw.size());
    while (stream.avail_out > 0 && inflate(&stream, Z_SYNC_FLUSH) == Z_OK) {
    }
    uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (!interlaced) {
        // A row cut short is dropped whole, so no row is drawn from half its data.
        const uint64_t row = RowBytes(width, bitsPerPixel);
        produced -= produced % row;
        std::memset(raw.data() + produced, 0, size_t(rawSize - produced));
    }

    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 1) != Z_OK)
        return std::nullopt;
    packed.truncate(qsizetype(packedSize));
    QByteArray png(kSignature.data(), qsizetype(kSignature.size()));
    png += before;
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace halvora::app
