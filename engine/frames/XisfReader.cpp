/*
 * Turns the first image of an XISF file into float planes and a FITS-style header. ReadHeader
 * checks the signature, parses the XML and fills an ImageInfo; ReadBlock uses that to fetch,
 * decode and decompress the pixel bytes; Assemble calls Plane to convert them to floats and builds
 * the FitsImage. ReadHeaderOnly and PeekPixelCount stop after ReadHeader, so they never touch
 * pixel data. No state is kept between calls: the ImageInfo and the byte block carry everything,
 * and both must come from the same file. Problems are reported by throwing, and sizes claimed by
 * the file are checked before buffers are sized from them.
 */
#include "frames/XisfReader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <lz4.h>
#include <pugixml.hpp>
#include <zlib.h>
#include <zstd.h>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"
#include "frames/ByteReading.h"

namespace halvora::engine {

namespace {

// The largest value an int holds. Decompress casts lengths to int for LZ4 and to uInt for zlib, so
// ReadBlock keeps every size within this limit before calling it.
constexpr int64_t kMaxBlock = 2147483647;
// Best ratios the codecs reach (zlib about 1032:1, an LZ4 block about 255:1). A size attribute
// promising more than the compressed bytes can hold is refused before the buffer is sized.
constexpr int64_t kZlibMaxRatio = 1040;
constexpr int64_t kLz4MaxRatio = 256;

// Drops a namespace prefix, so "xisf:Image" and "Image" both match "Image". The result is a view
// into the name passed in and lives no longer than that text.
std::string_view LocalName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Gives one part more than there are separators and keeps empty parts: "a::b" has three, and an
// empty text has one empty part. Callers rely on that count to reject malformed attributes. The
// parts are views, so the text split must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A bound as writers of the format may give it: a number in the invariant culture whose integer
// digits may be grouped with commas ("65,535"). A comma elsewhere leaves the text unreadable.
std::optional<double> ParseBound(std::string_view text) {
    std::string plain;
    bool digitsBefore = false, inInteger = true;
    for (const char c : text) {
        if (c == '.' || c == 'e' || c == 'E') inInteger = false;
        if (c == ',') {
            // Refuses ",5", which has no digit before the comma, and "1.5,0", where the comma
            // follows the decimal point. "65,535" passes and is parsed as 65535.
            if (!inInteger || !digitsBefore) return std::nullopt;
            continue;
        }
        if (c >= '0' && c <= '9') digitsBefore = true;
        plain += c;
    }
    return core::ParseDouble(plain);
}

// The second argument is the noun put into the error text, so a failure names the attribute part
// that was unreadable.
int64_t ParseLong(std::string_view text, const char* what) {
    const auto v = core::ParseInt64(text);
    if (!v) throw FormatError(std::string("The XISF ") + what + " \"" + std::string(text) + "\" is not a number.");
    return *v;
}

// Maps XISF property ids to the FITS keywords that stand for them; ReadHeader skips ids not listed
// here. std::less<> lets find take a string_view without building a std::string for every property
// in the file.
const std::map<std::string, std::string, std::less<>>& PropertyTable() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Observation:Time:Start", "DATE-OBS"},
        {"Observation:Object:Name", "OBJECT"},
        {"Instrument:ExposureTime", "EXPTIME"},
        {"Instrument:Filter:Name", "FILTER"},
        {"Instrument:Camera:Name", "INSTRUME"},
        {"Instrument:Camera:Gain", "GAIN"},
        {"Instrument:Camera:XBinning", "XBINNING"},
        {"Instrument:Sensor:Temperature", "CCD-TEMP"},
        {"Instrument:Telescope:Name", "TELESCOP"},
        {"Instrument:Telescope:FocalLength", "FOCALLEN"},
        {"Instrument:Sensor:XPixelSize", "XPIXSZ"},
    };
    return table;
}

// Joins only the node's own text and leaves out that of child elements. An inline image holds its
// data directly beside children such as FITSKeyword, whose text must not be mixed into the pixel
// data.
std::string TextOf(const pugi::xml_node& node) {
    std::string out;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    return out;
}

// Unlike TextOf, descends into child elements and joins their text in document order.
std::string AllText(const pugi::xml_node& node) {
    std::string out;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
        else if (child.type() == pugi::node_element) out += AllText(child);
    }
    return out;
}

// Collects 6 bits per symbol and emits a byte as soon as 8 are held. In "TWFu", T is 19 and W is
// 22, giving 19 * 64 + 22 = 1238 with 12 bits held; 1238 >> 4 is 77, the first byte, and 4 bits
// stay for the next one. White space is skipped, so wrapped lines are accepted.
std::vector<uint8_t> DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    int bits = 0, padding = 0, symbols = 0;
    for (char c : text) {
        if (core::IsWhiteSpace(c)) continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int v = value(c);
        if (v < 0 || padding > 0) throw FormatError("The XISF inline data is not valid Base64.");
        ++symbols;
        // The accumulator is never masked: old bits leave at the top of the unsigned value, and
        // the cast to uint8_t drops those above the byte being emitted.
        accumulator = (accumulator << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(accumulator >> bits));
        }
    }
    // Padding counts as symbols, so unpadded text is refused. "TWE=" has four symbols and 18 bits:
    // two bytes come out and the last 2 bits are dropped.
    if (symbols % 4 != 0 || padding > 2) throw FormatError("The XISF inline data is not valid Base64.");
    return out;
}

// Two digits make a byte, high one first: "0aFF" gives 10 and 255. White space inside the text is
// an error here, unlike in DecodeBase64; ReadBlock trims the ends beforehand.
std::vector<uint8_t> DecodeHex(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) throw FormatError("The XISF inline data is not valid hexadecimal text.");
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw FormatError("The XISF inline data is not valid hexadecimal text.");
        out[i] = uint8_t(hi * 16 + lo);
    }
    return out;
}

// Three channels give a luminance image with the colour planes kept beside it. With any other
// channel count the first plane alone becomes the image. Bayer handling can rely on a single
// plane, because ReadHeader sets IsBayer for one-channel images only.
FitsImage Assemble(const XisfReader::ImageInfo& info, const std::vector<uint8_t>& block) {
    FitsImage image;
    image.Header = info.Header;
    std::vector<float> plane;
    if (info.Channels == 3) {
        // The weights are the Rec. 709 luminance weights and add up to 1, so a grey pixel with
        // equal channels keeps its value.
        std::array<std::vector<float>, 3> planes{XisfReader::Plane(block, info, 0), XisfReader::Plane(block, info, 1),
                                                 XisfReader::Plane(block, info, 2)};
        plane.resize(planes[0].size());
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = float(0.2126 * double(planes[0][i]) + 0.7152 * double(planes[1][i]) + 0.0722 * double(planes[2][i]));
        image.Planes = std::move(planes);
    } else {
        plane = XisfReader::Plane(block, info, 0);
    }
    if (info.IsBayer) {
        // Integer division drops an odd last column or row: a 5×5 mosaic bins to 2×2, while
        // RawMosaic keeps all 25 samples. A cell of 100, 200, 200 and 300 becomes 200.
        const int32_t w = info.Width / 2, h = info.Height / 2;
        std::vector<float> binned(size_t(w) * size_t(h));
        const size_t stride = size_t(info.Width);
        for (int32_t y = 0; y < h; ++y) {
            const float* top = plane.data() + size_t(2 * y) * stride;
            const float* bottom = top + stride;
            for (int32_t x = 0; x < w; ++x)
                binned[size_t(y) * size_t(w) + size_t(x)] =
                    (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) * 0.25f;
        }
        // The mosaic may be moved only after the loop, since top and bottom point into plane.
        // RawWidth keeps the unhalved width, which is needed to find the rows of RawMosaic.
        image.Pixels = std::move(binned);
        image.RawMosaic = std::move(plane);
        image.RawWidth = info.Width;
        image.Width = w;
        image.Height = h;
    } else {
        image.Pixels = std::move(plane);
        image.Width = info.Width;
        image.Height = info.Height;
    }
    return image;
}

}  // namespace

// ReadHeader calls this early, so an unknown format is refused before any pixel data is read.
// Plane depends on the accepted set too: a format added here needs its own branch there, or it
// would be read as Float64.
int XisfReader::ImageInfo::SampleBytes() const {
    if (SampleFormat == "UInt8") return 1;
    if (SampleFormat == "UInt16") return 2;
    if (SampleFormat == "UInt32" || SampleFormat == "Float32") return 4;
    if (SampleFormat == "UInt64" || SampleFormat == "Float64") return 8;
    throw NotSupportedError("XISF sample format " + SampleFormat);
}

// Undoes FITS string quoting: the outer quotes go, a doubled quote becomes one, and padding spaces
// are trimmed. "'it''s  '" gives "it's". Text without a quote at both ends, such as a number, is
// only trimmed.
std::string XisfReader::Unquote(std::string_view text) {
    std::string_view t = core::Trim(text);
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
        const std::string_view inner = t.substr(1, t.size() - 2);
        std::string out;
        for (size_t i = 0; i < inner.size(); ++i) {
            out.push_back(inner[i]);
            // Skips the second quote of a pair. An unpaired quote inside the text is kept as it
            // is.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return std::string(core::Trim(out));
    }
    return std::string(t);
}

// Fills an ImageInfo from the fixed 16-byte start of the file and the XML after it. The FITS
// header is built in order: properties, then FITS keywords, then the colour filter pattern if
// still absent, then the values that follow from the geometry. Checks done here let ReadBlock and
// Plane count on positive sizes and a known sample format.
XisfReader::ImageInfo XisfReader::ReadHeader(core::InputFile& file) {
    uint8_t head[16];
    file.Seek(0);
    bytes::ReadExact(file, head, 16);
    if (std::memcmp(head, "XISF0100", 8) != 0) throw InvalidDataError("Not an XISF 1.0 file");
    // The XML length is a little-endian 32-bit number after the 8-byte signature. It is compared
    // with what the file holds past its first 16 bytes before a string of that length is
    // allocated.
    const uint32_t length = bytes::Load32(head + 8, false);
    if (int64_t(length) > file.Size() - 16) throw IoError(bytes::kEndOfStream);
    // Zero bytes that pad the end of the header are stripped after reading, so that the parser
    // sees XML alone.
    std::string text(length, '\0');
    bytes::ReadExact(file, text.data(), text.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();

    pugi::xml_document document;
    // parse_ws_pcdata_single keeps white space as text only where it is an element's sole content,
    // so the indentation between child elements does not turn into text nodes.
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) throw InvalidDataError(std::string("The XISF header is not valid XML (") + parsed.description() + ").");
    const pugi::xml_node root = document.document_element();
    pugi::xml_node image;
    // Looks at direct children of the root and stops at the first image; later ones are ignored.
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == "Image") {
            image = child;
            break;
        }
    }
    if (!image) throw InvalidDataError("XISF file without an image");
    auto firstChild = [](const pugi::xml_node& parent, std::string_view name) {
        for (const pugi::xml_node& child : parent.children())
            if (child.type() == pugi::node_element && LocalName(child.name()) == name) return child;
        return pugi::xml_node();
    };

    ImageInfo info;
    const pugi::xml_attribute geometry = image.attribute("geometry");
    if (!geometry) throw InvalidDataError("XISF image without a geometry");
    // The geometry reads width:height:channels, so "6000:4000:1" is a mono image. The channel
    // count must be present even when it is 1; other numbers of parts are refused, and the error
    // counts the last part as channels rather than as a dimension.
    const auto dims = Split(geometry.value(), ':');
    if (dims.size() != 3) throw NotSupportedError("XISF image of " + std::to_string(dims.size() - 1) + " dimensions");
    int32_t size[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = core::ParseInt32(dims[i]);
        if (!v) throw FormatError("The XISF geometry \"" + std::string(geometry.value()) + "\" is not a number.");
        size[i] = *v;
    }
    // Zero or negative sizes would make every later size computation meaningless.
    if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0)
        throw InvalidDataError("XISF image with an invalid geometry " + std::string(geometry.value()));
    info.Width = size[0];
    info.Height = size[1];
    info.Channels = size[2];
    info.SampleFormat = image.attribute("sampleFormat").value();
    const int sampleBytes = info.SampleBytes();
    // Any byte order other than "big", a missing one included, means little-endian. Any pixel
    // storage other than "Normal" means whole planes one after another.
    info.BigEndian = std::string_view(image.attribute("byteOrder").value()) == "big";
    info.Interleaved = std::string_view(image.attribute("pixelStorage").value()) == "Normal";
    const pugi::xml_attribute location = image.attribute("location");
    if (!location) throw InvalidDataError("XISF image without a location");
    info.Location = location.value();
    if (const auto a = image.attribute("compression")) info.Compression = a.value();
    if (const auto a = image.attribute("subblocks")) info.Subblocks = a.value();
    // Whether InlineData is set decides ReadBlock's path. An "embedded" image without a Data child
    // leaves it unset, and ReadBlock then refuses the location as unsupported.
    if (info.Location.rfind("inline", 0) == 0) {
        info.InlineData = TextOf(image);
    } else if (info.Location == "embedded") {
        if (const pugi::xml_node data = firstChild(image, "Data")) info.InlineData = AllText(data);
    }
    if (const auto bounds = image.attribute("bounds")) {
        const auto parts = Split(bounds.value(), ':');
        // Bounds that do not have exactly two parts are ignored and the default range 0 to 1
        // stays; two parts that are not numbers are an error.
        if (parts.size() == 2) {
            const auto low = ParseBound(parts[0]), high = ParseBound(parts[1]);
            if (!low || !high) throw FormatError("The XISF bounds \"" + std::string(bounds.value()) + "\" are not numbers.");
            info.BoundsLow = *low;
            info.BoundsHigh = *high;
        }
    }

    HeaderMap& header = info.Header;
    for (const pugi::xml_node& parent : {image, root}) {
        for (const pugi::xml_node& p : parent.children()) {
            if (p.type() != pugi::node_element || LocalName(p.name()) != "Property") continue;
            const auto it = PropertyTable().find(std::string_view(p.attribute("id").value()));
            if (it == PropertyTable().end()) continue;
            // A property holds its value either in the attribute or as element text. Empty values
            // are skipped, so they make no header entry.
            const pugi::xml_attribute valueAttribute = p.attribute("value");
            const std::string value = valueAttribute ? std::string(valueAttribute.value()) : AllText(p);
            if (!value.empty()) header.Set(it->second, std::string(core::Trim(value)));
        }
    }
    for (const pugi::xml_node& k : image.children()) {
        if (k.type() != pugi::node_element || LocalName(k.name()) != "FITSKeyword") continue;
        const std::string name(core::Trim(k.attribute("name").value()));
        // COMMENT and HISTORY may occur many times in a FITS header, which a map of single values
        // cannot represent.
        if (name.empty() || name == "COMMENT" || name == "HISTORY") continue;
        header.Set(name, Unquote(k.attribute("value").value()));
    }
    // The ColorFilterArray element is a fallback for files whose keywords name no pattern. Only
    // four-letter patterns are taken, as they describe the 2×2 cell that Assemble bins; the search
    // goes on past others.
    if (!header.Contains("BAYERPAT")) {
        for (const pugi::xml_node& c : image.children()) {
            if (c.type() != pugi::node_element || LocalName(c.name()) != "ColorFilterArray") continue;
            const std::string pattern = c.attribute("pattern").value();
            if (pattern.size() == 4) {
                header.Set("BAYERPAT", pattern);
                break;
            }
        }
    }
    // Written after the keywords and taken from the geometry, so these cards describe the image as
    // it is actually stored in this file.
    header.Set("NAXIS", info.Channels > 1 ? "3" : "2");
    header.Set("NAXIS1", std::to_string(info.Width));
    header.Set("NAXIS2", std::to_string(info.Height));
    if (info.Channels > 1) header.Set("NAXIS3", std::to_string(info.Channels));
    else header.Remove("NAXIS3");
    // FITS marks floating-point samples with a negative BITPIX: Float32 gives -32, while UInt16
    // gives 16.
    header.Set("BITPIX", info.SampleFormat == "Float32"   ? "-32"
                         : info.SampleFormat == "Float64" ? "-64"
                                                          : std::to_string(8 * sampleBytes));
    // Plane applies neither of these cards to the samples, so keeping them would describe a
    // scaling that the pixels do not have.
    header.Remove("BZERO");
    header.Remove("BSCALE");
    // Must follow the steps that can add BAYERPAT or COLORTYP. It changes the reported size as
    // well as the pixels, since Bayer images are halved in each direction.
    info.IsBayer = info.Channels == 1 && (header.Contains("BAYERPAT") || header.Contains("COLORTYP"));
    return info;
}

// Decompresses one block and returns only when the destination is completely filled; every
// shortfall throws. The caller sizes the destination from the block's claimed length, which
// ReadBlock keeps within kMaxBlock.
void XisfReader::Decompress(std::string_view codec, const uint8_t* compressed, size_t compressedLength,
                            uint8_t* destination, size_t destinationLength) {
    if (codec == "zlib") {
        // With 1000 compressed bytes, at most 1000 * 1040 + 64 = 1,040,064 output bytes are
        // believed. The extra 64 leave room for very short blocks.
        if (int64_t(destinationLength) > int64_t(compressedLength) * kZlibMaxRatio + 64) throw IoError(bytes::kEndOfStream);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) throw InvalidDataError("The XISF file's zlib data cannot be decoded.");
        z.next_in = const_cast<Bytef*>(compressed);
        z.avail_in = static_cast<uInt>(std::min<size_t>(compressedLength, 0xFFFFFFFFu));
        z.next_out = destination;
        z.avail_out = static_cast<uInt>(destinationLength);
        // inflate may need several calls and returns Z_OK while it makes progress. The loop ends
        // when the output is full; a destination of length zero skips it altogether.
        while (z.avail_out > 0) {
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_OK) continue;
            const bool ended = rc == Z_STREAM_END || rc == Z_BUF_ERROR;
            const std::string reason = z.msg ? z.msg : "error " + std::to_string(rc);
            inflateEnd(&z);
            // The stream may end on the very call that fills the output, which is success. If
            // output is still wanted, either the stream ended early or the input ran out
            // (Z_BUF_ERROR), and the block counts as truncated.
            if (ended) {
                if (z.avail_out == 0) return;
                throw IoError(bytes::kEndOfStream);
            }
            throw InvalidDataError("The XISF file's zlib data is damaged (" + reason + ").");
        }
        inflateEnd(&z);
        return;
    }
    if (codec == "lz4" || codec == "lz4hc") {
        if (int64_t(destinationLength) > int64_t(compressedLength) * kLz4MaxRatio + 64 ||
            compressedLength > size_t(kMaxBlock))
            throw InvalidDataError("Corrupt LZ4 data in XISF file");
        // Returns the number of bytes written, or a negative value for malformed input. A block
        // that decodes cleanly but to fewer bytes than claimed is refused as well.
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(destination),
                                            int(compressedLength), int(destinationLength));
        if (got < 0 || size_t(got) != destinationLength) throw InvalidDataError("Corrupt LZ4 data in XISF file");
        return;
    }
    if (codec == "zstd") {
        const size_t got = ZSTD_decompress(destination, destinationLength, compressed, compressedLength);
        if (ZSTD_isError(got)) throw InvalidDataError(std::string("zstd: ") + ZSTD_getErrorName(got));
        if (got != destinationLength) throw InvalidDataError("Corrupt zstd data in XISF file");
        return;
    }
    throw NotSupportedError("XISF compression " + std::string(codec));
}

// Shuffling stores the first bytes of all items, then all second bytes, and so on; this puts each
// item together again. With items of 2 bytes, a0 a1 a2 b0 b1 b2 becomes a0 b0 a1 b1 a2 b2.
std::vector<uint8_t> XisfReader::Unshuffle(const std::vector<uint8_t>& in, int64_t itemSize) {
    if (itemSize <= 1) return in;
    const size_t s = size_t(itemSize);
    const size_t n = in.size() / s;
    std::vector<uint8_t> out(in.size());
    for (size_t j = 0; j < s; ++j)
        for (size_t k = 0; k < n; ++k) out[j + s * k] = in[j * n + k];
    // Bytes past the last whole item are not shuffled and keep their place: of 7 bytes with items
    // of 2, the seventh is copied as it is.
    std::copy(in.begin() + std::ptrdiff_t(n * s), in.end(), out.begin() + std::ptrdiff_t(n * s));
    return out;
}

// Gets the stored bytes, either decoded from the XML text or read at a file position, then undoes
// the compression and the shuffling. Uncompressed data is checked against the geometry here; for
// compressed data the output length comes from the compression attribute, and Plane checks that it
// covers the image.
std::vector<uint8_t> XisfReader::ReadBlock(core::InputFile& file, const ImageInfo& info) {
    const auto rawSize = core::CheckedProduct({info.Width, info.Height, info.Channels, info.SampleBytes()});
    // A 6000×4000 image with three UInt16 channels needs 144,000,000 bytes and passes; 40000×30000
    // in Float32 needs 4.8 billion and is refused.
    if (!rawSize || *rawSize > kMaxBlock) throw NotSupportedError("Frame too large");

    std::vector<uint8_t> source;
    if (info.InlineData) {
        // "inline:hex" selects hexadecimal text; a location without a colon is read as Base64.
        const size_t colon = info.Location.find(':');
        const std::string encoding = colon == std::string::npos ? "base64" : info.Location.substr(colon + 1);
        const std::string_view text = core::Trim(*info.InlineData);
        if (encoding == "base64") source = DecodeBase64(text);
        else if (encoding == "hex") source = DecodeHex(text);
        else throw NotSupportedError("XISF inline encoding " + encoding);
    } else {
        // An attached block reads attachment:position:size, so "attachment:4096:48000000" starts
        // at byte 4096 of the file.
        const auto parts = Split(info.Location, ':');
        if (parts.size() != 3 || parts[0] != "attachment") throw NotSupportedError("XISF data location " + info.Location);
        const int64_t position = ParseLong(parts[1], "block position");
        const int64_t size = ParseLong(parts[2], "block size");
        if (size > kMaxBlock) throw NotSupportedError("Frame too large");
        source = bytes::ReadAt(file, position, size);  // a block outside the file fails here
    }

    if (!info.Compression) {
        if (int64_t(source.size()) < *rawSize) throw InvalidDataError("Truncated XISF data");
        return source;
    }
    // The attribute reads codec:size or codec:size:itemsize. "zlib+sh:48000000:2" means zlib,
    // shuffled, 48,000,000 bytes once decompressed, in items of 2 bytes. Without an item size, the
    // sample size is used.
    const auto parts = Split(*info.Compression, ':');
    if (parts.size() < 2) throw InvalidDataError("XISF compression " + *info.Compression + " gives no data size");
    std::string codec(parts[0]);
    bool shuffled = false;
    if (codec.size() >= 3 && codec.compare(codec.size() - 3, 3, "+sh") == 0) {
        codec.resize(codec.size() - 3);
        shuffled = true;
    }
    const int64_t uncompressed = ParseLong(parts[1], "data size");
    if (uncompressed > kMaxBlock) throw NotSupportedError("Frame too large");
    if (uncompressed < 0) throw InvalidDataError("Truncated XISF data");
    const int64_t itemSize = parts.size() >= 3 ? ParseLong(parts[2], "item size") : info.SampleBytes();

    std::vector<std::pair<int64_t, int64_t>> blocks;
    // Sub-blocks are pairs of compressed and uncompressed size: "1000,4000:800,2000" takes 1800
    // bytes of source and yields 6000. Without a list, the whole source is one block.
    if (info.Subblocks && !info.Subblocks->empty()) {
        for (std::string_view item : Split(*info.Subblocks, ':')) {
            const auto pair = Split(item, ',');
            if (pair.size() != 2) throw FormatError("The XISF sub-blocks \"" + *info.Subblocks + "\" are not number pairs.");
            const int64_t c = ParseLong(pair[0], "sub-block size"), u = ParseLong(pair[1], "sub-block size");
            if (c < 0 || u < 0) throw InvalidDataError("XISF sub-blocks do not add up to the data size");
            blocks.emplace_back(c, u);
        }
    } else {
        blocks.emplace_back(int64_t(source.size()), uncompressed);
    }
    // Sums are checked before any sub-block is touched, so none reaches past the source or output.
    int64_t compressedSum = 0, uncompressedSum = 0;
    for (const auto& [c, u] : blocks) {
        // Limiting the single sizes first keeps the 64-bit sums, and the products with the codec
        // ratios further down, from overflowing.
        if (c > kMaxBlock || u > kMaxBlock) throw InvalidDataError("XISF sub-blocks do not add up to the data size");
        compressedSum += c;
        uncompressedSum += u;
    }
    if (uncompressedSum != uncompressed) throw InvalidDataError("XISF sub-blocks do not add up to the data size");
    if (compressedSum > int64_t(source.size())) throw InvalidDataError("Truncated XISF data");
    if (codec != "zlib" && codec != "lz4" && codec != "lz4hc" && codec != "zstd")
        throw NotSupportedError("XISF compression " + codec);
    if (codec == "zstd") {
        // The frames declare their sizes; checking them first keeps a hostile size attribute from
        // sizing the output.
        int64_t from = 0;
        for (const auto& [c, u] : blocks) {
            // A frame may leave its size undeclared; it passes here, and Decompress compares the
            // length it really produces.
            const unsigned long long declared = ZSTD_getFrameContentSize(source.data() + from, size_t(c));
            if (declared == ZSTD_CONTENTSIZE_ERROR || (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != uint64_t(u)))
                throw InvalidDataError("Corrupt zstd data in XISF file");
            from += c;
        }
    }

    std::vector<uint8_t> output;
    int64_t from = 0, to = 0;
    // Claimed sizes beyond what the codec can reach are refused before the output is sized.
    for (const auto& [c, u] : blocks) {
        if (codec == "zlib" && u > c * kZlibMaxRatio + 64) throw IoError(bytes::kEndOfStream);
        if ((codec == "lz4" || codec == "lz4hc") && u > c * kLz4MaxRatio + 64)
            throw InvalidDataError("Corrupt LZ4 data in XISF file");
    }
    output.resize(size_t(uncompressed));
    // Sub-blocks lie back to back in source and output, in the order listed, so both offsets
    // advance together.
    for (const auto& [c, u] : blocks) {
        Decompress(codec, source.data() + from, size_t(c), output.data() + to, size_t(u));
        from += c;
        to += u;
    }
    // Runs once over the joined output, not per sub-block, because the item size applies to the
    // whole block: its byte groups can span sub-block borders.
    if (shuffled && itemSize > 1) output = Unshuffle(output, itemSize);
    return output;
}

// Converts one channel to floats. Integer samples keep their numeric value, whatever their width;
// floating-point samples are mapped from the bounds to 0 to 65535. Floats hold 24 significant
// bits, so large UInt32 and UInt64 values are rounded.
std::vector<float> XisfReader::Plane(const std::vector<uint8_t>& bytes, const ImageInfo& info, int channel) {
    const size_t n = size_t(info.Width) * size_t(info.Height);
    const size_t b = size_t(info.SampleBytes());
    const size_t channels = size_t(info.Channels);
    const size_t c = size_t(channel);
    // The end of the last sample this channel needs, not the size of the whole block. For 8
    // pixels, 3 channels and 2-byte samples, channel 1 needs (7 * 3 + 1 + 1) * 2 = 46 bytes
    // interleaved, or (8 * 1 + 8) * 2 = 32 as planes.
    const size_t needed = info.Interleaved ? ((n - 1) * channels + c + 1) * b : (n * c + n) * b;
    if (n == 0 || bytes.size() < needed) throw InvalidDataError("The XISF data block is too short for the image.");
    std::vector<float> plane(n);
    const bool big = info.BigEndian;
    const std::string& format = info.SampleFormat;
    const double low = info.BoundsLow, high = info.BoundsHigh;
    // Equal bounds would divide by zero, so the range is scaled only when the low bound lies below
    // the high one.
    const bool scale = low < high;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + (info.Interleaved ? (i * channels + c) * b : (n * c + i) * b);
        float v;
        if (format == "UInt8") v = float(*p);
        else if (format == "UInt16") v = float(bytes::Load16(p, big));
        else if (format == "UInt32") v = float(bytes::Load32(p, big));
        else if (format == "UInt64") v = float(bytes::Load64(p, big));
        else {
            const double d = format == "Float32" ? double(bytes::LoadFloat32(p, big)) : bytes::LoadFloat64(p, big);
            // With the default bounds 0 and 1, a sample of 0.5 becomes 32767.5.
            v = float(scale ? (d - low) * 65535.0 / (high - low) : d - low);
        }
        plane[i] = v;
    }
    return plane;
}

FitsImage XisfReader::Read(const std::filesystem::path& path) {
    core::InputFile file(path);
    const ImageInfo info = ReadHeader(file);
    const std::vector<uint8_t> block = ReadBlock(file, info);
    return Assemble(info, block);
}

// Leaves the pixel members unset but reports the halved size for Bayer images, so the dimensions
// agree with what Read gives for the same file.
FitsImage XisfReader::ReadHeaderOnly(const std::filesystem::path& path) {
    core::InputFile file(path);
    ImageInfo info = ReadHeader(file);
    FitsImage image;
    image.Width = info.IsBayer ? info.Width / 2 : info.Width;
    image.Height = info.IsBayer ? info.Height / 2 : info.Height;
    image.Header = std::move(info.Header);
    return image;
}

int64_t XisfReader::PeekPixelCount(const std::filesystem::path& path) {
    try {
        core::InputFile file(path);
        const ImageInfo info = ReadHeader(file);
        // One factor is widened before multiplying: 50000×50000 is 2.5 billion, more than 32 bits
        // hold.
        return info.IsBayer ? int64_t(info.Width / 2) * (info.Height / 2) : int64_t(info.Width) * info.Height;
    } catch (...) {
        return 0;
    }
}

}  // namespace halvora::engine
