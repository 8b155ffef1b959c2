#include "frames/FitsReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"
#include "frames/FrameBuffers.h"
#include "frames/FreshArray.h"
#include "frames/FrameReaders.h"

namespace halvora::engine {
namespace fs = std::filesystem;

namespace {

constexpr size_t kBlockSize = 2880;
constexpr size_t kCardSize = 80;
constexpr size_t kCardsPerBlock = 36;
constexpr size_t kChunkBytes = 1048576;
// Real headers span a handful of blocks; this bounds the work a file without END can cause.
constexpr int kMaxHeaderBlocks = 10000;
// The FITS standard allows at most 999 axes.
constexpr int kMaxAxes = 999;

// Card text as ASCII: bytes above 127 become "?".
std::string CardText(const char* bytes) {
    std::string text(bytes, kCardSize);
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 127) c = '?';
    return text;
}

std::string KeywordOf(const std::string& card) { return std::string(core::Trim(std::string_view(card).substr(0, 8))); }

bool IsValueCard(const std::string& card) { return card.size() > 8 && card[8] == '='; }

std::string_view ValueField(const std::string& card) { return std::string_view(card).substr(10); }

double DoubleOr(const HeaderMap& header, std::string_view key, double fallback) {
    const std::string* text = header.Find(key);
    if (!text) return fallback;
    return core::ParseDouble(*text).value_or(fallback);
}

bool ValueIs(const HeaderMap& header, std::string_view key, std::string_view expected) {
    const std::string* value = header.Find(key);
    return value && *value == expected;
}

int BytesPerSample(int bitpix) {
    switch (bitpix) {
        case 8: return 1;
        case 16: return 2;
        case 32: return 4;
        case -32: return 4;
        case -64: return 8;
        default: throw NotSupportedError("BITPIX " + std::to_string(bitpix));
    }
}

template <typename Raw>
Raw LoadBigEndian(const uint8_t* p) {
    if constexpr (sizeof(Raw) == 1) {
        return static_cast<Raw>(p[0]);
    } else {
        using U = std::conditional_t<sizeof(Raw) == 2, uint16_t, std::conditional_t<sizeof(Raw) == 4, uint32_t, uint64_t>>;
        U u;
        std::memcpy(&u, p, sizeof u);
        if constexpr (sizeof(Raw) == 2) u = __builtin_bswap16(u);
        else if constexpr (sizeof(Raw) == 4) u = __builtin_bswap32(u);
        else u = __builtin_bswap64(u);
        Raw value;
        std::memcpy(&value, &u, sizeof value);
        return value;
    }
}

template <typename Raw>
void ConvertSamples(const uint8_t* bytes, size_t samples, float* out, double bzero, double bscale) {
    for (size_t i = 0; i < samples; ++i) {
        const double sample = static_cast<double>(LoadBigEndian<Raw>(bytes + i * sizeof(Raw)));
        out[i] = static_cast<float>(bscale * sample + bzero);
    }
}

// 16-bit samples with BSCALE 1 and a whole BZERO of at most 2^23 (the usual 32768 of unsigned
// data): bscale × sample + bzero is then a whole number below 2^24, which the double arithmetic
// gives exactly and a float holds exactly, so adding integers gives the same floats.
bool WholeShift16(double bzero, double bscale) {
    return bscale == 1.0 && std::fabs(bzero) <= 8388608.0 && bzero == std::floor(bzero);
}

void ConvertShifted16(const uint8_t* bytes, size_t samples, float* out, int32_t shift) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i add = _mm_set1_epi32(shift);
    for (; i + 8 <= samples; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // big-endian to native
        // Each 16-bit sample into the top half of a 32-bit lane, then an arithmetic shift down.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_add_epi32(low, add)));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_add_epi32(high, add)));
    }
#endif
    for (; i < samples; ++i) out[i] = static_cast<float>(int32_t(LoadBigEndian<int16_t>(bytes + 2 * i)) + shift);
}

// Samples per block of the parallel read: 4 MiB of 4-byte samples, so a frame of a few MB stays
// one block and a 288 MB picture spreads over every core. A colour file's task reads the same
// samples of each of its planes, so its blocks are a third of that.
constexpr int64_t kBlockSamples = 1 << 20;
// Bytes read and converted at a time inside a block: few enough that the bytes the read
// copies are still in the core's own cache when they are converted (and, for the planes of a
// colour file, when the luminance reads them).
constexpr int64_t kPieceBytes = 1 << 18;

// Big-endian floats with BSCALE 1 and BZERO 0: 1 × x + 0 in double is x again except that −0
// becomes +0 and a signalling NaN is quieted, which x + 0 in float does the same way.
// The conversion is usually in place (out is bytes), which keeps the compiler from vectorising the
// plain loop, so the lanes are written out.
void ConvertPlainFloats(const uint8_t* bytes, size_t samples, float* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const auto swapped = [](__m128i v) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));     // bytes within each half
        return _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));  // the halves
    };
    for (; i + 8 <= samples; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i + 16));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_castsi128_ps(swapped(a)), zero));
        _mm_storeu_ps(out + i + 4, _mm_add_ps(_mm_castsi128_ps(swapped(b)), zero));
    }
#endif
    for (; i < samples; ++i) out[i] = LoadBigEndian<float>(bytes + i * sizeof(float)) + 0.0f;
}

void ConvertBlock(int bitpix, const uint8_t* bytes, size_t samples, float* dest, double bzero, double bscale) {
    switch (bitpix) {
        case 8: ConvertSamples<uint8_t>(bytes, samples, dest, bzero, bscale); break;
        case 16:
            if (WholeShift16(bzero, bscale)) ConvertShifted16(bytes, samples, dest, static_cast<int32_t>(bzero));
            else ConvertSamples<int16_t>(bytes, samples, dest, bzero, bscale);
            break;
        case 32: ConvertSamples<int32_t>(bytes, samples, dest, bzero, bscale); break;
        case -32:
            if (bscale == 1.0 && bzero == 0.0) ConvertPlainFloats(bytes, samples, dest);
            else ConvertSamples<float>(bytes, samples, dest, bzero, bscale);
            break;
        case -64: ConvertSamples<double>(bytes, samples, dest, bzero, bscale); break;
    }
}

// Reads `samples` samples at byte `offset` into `dest` and converts them. Samples of four bytes or
// fewer are read straight into their place and converted there from the back, so no buffer is
// needed; eight-byte samples go through `chunk`.
void ReadAndConvert(const core::InputFile& file, int64_t offset, int bitpix, int64_t samples, float* dest,
                    double bzero, double bscale, std::vector<uint8_t>& chunk) {
    const int bytesPerSample = BytesPerSample(bitpix);
    if (bytesPerSample <= 4) {
        auto* bytes = reinterpret_cast<uint8_t*>(dest);
        const size_t size = static_cast<size_t>(samples * bytesPerSample);
        if (file.ReadAt(bytes, size, offset) != size) throw InvalidDataError("Truncated FITS data");
        if (bytesPerSample == 4) {
            // Same width: each sample converts in place.
            ConvertBlock(bitpix, bytes, static_cast<size_t>(samples), dest, bzero, bscale);
            return;
        }
        // Narrower samples sit at the front of the block: convert from the back, in pieces whose
        // floats land only on bytes already converted. Float k covers bytes [4k, 4k + 4), so a
        // piece [from, end) is safe when 4 from >= end × bytes per sample.
        for (int64_t end = samples; end > 0;) {
            int64_t from = (end * bytesPerSample + 3) / 4;
            if (from >= end) from = end - 1;
            ConvertBlock(bitpix, bytes + from * bytesPerSample, static_cast<size_t>(end - from), dest + from, bzero,
                         bscale);
            end = from;
        }
        return;
    }
    chunk.resize(static_cast<size_t>(std::min<int64_t>(samples * bytesPerSample, kChunkBytes)));
    const int64_t perChunk = static_cast<int64_t>(chunk.size()) / bytesPerSample;
    for (int64_t done = 0; done < samples; done += perChunk) {
        const int64_t n = std::min(perChunk, samples - done);
        const size_t size = static_cast<size_t>(n * bytesPerSample);
        if (file.ReadAt(chunk.data(), size, offset + done * bytesPerSample) != size) {
            throw InvalidDataError("Truncated FITS data");
        }
        ConvertBlock(bitpix, chunk.data(), static_cast<size_t>(n), dest + done, bzero, bscale);
    }
}

// Reads `planes` planes of `planeLength` samples starting at byte `dataStart`, in blocks read and
// converted in parallel. `planeOf(p)` gives where plane p goes: the planes of a colour file are
// filled directly. Each task takes the same samples of every plane, a piece at a time, and hands
// each piece's range to `afterPiece(first, count)` once every plane holds it.
template <typename Destination, typename AfterPiece>
void ReadPixels(const core::InputFile& file, int64_t dataStart, int bitpix, int64_t planes, const Destination& planeOf,
                int64_t planeLength, double bzero, double bscale, const AfterPiece& afterPiece) {
    const int bytesPerSample = BytesPerSample(bitpix);
    const int64_t perBlock = planes > 1 ? kBlockSamples / 2 : kBlockSamples;
    const int64_t blocks = (planeLength + perBlock - 1) / perBlock;
    const auto readBlock = [&](int64_t block) {
        const int64_t first = block * perBlock;
        const int64_t end = std::min(planeLength, first + perBlock);
        std::vector<uint8_t> chunk;
        const int64_t perPiece = kPieceBytes / bytesPerSample;
        for (int64_t piece = first; piece < end; piece += perPiece) {
            const int64_t samples = std::min(perPiece, end - piece);
            for (int64_t plane = 0; plane < planes; ++plane) {
                const int64_t offset = dataStart + (plane * planeLength + piece) * bytesPerSample;
                ReadAndConvert(file, offset, bitpix, samples, planeOf(plane) + piece, bzero, bscale, chunk);
            }
            afterPiece(piece, samples);
        }
    };
    if (blocks <= 1) {
        if (blocks == 1) readBlock(0);
        return;
    }
    tbb::parallel_for(int64_t{0}, blocks, readBlock);
}

struct ImageGeometry {
    int bitpix = 0;
    std::vector<int64_t> axes;
    int64_t width = 0, height = 1, depth = 1;
};

ImageGeometry GeometryOf(const HeaderMap& header) {
    ImageGeometry g;
    g.bitpix = FitsReader::IntKey(header, "BITPIX");
    const int naxis = FitsReader::IntKey(header, "NAXIS");
    if (naxis < 0 || naxis > kMaxAxes) throw InvalidDataError("The FITS header declares " + std::to_string(naxis) + " axes.");
    for (int n = 1; n <= naxis; ++n) {
        const std::string key = "NAXIS" + std::to_string(n);
        const int length = FitsReader::IntKey(header, key);
        if (length < 0) throw InvalidDataError("The FITS header gives " + key + " a negative length.");
        g.axes.push_back(length);
    }
    if (naxis == 0) throw InvalidDataError("The FITS file holds no image.");
    g.width = g.axes[0];
    g.height = naxis >= 2 ? g.axes[1] : 1;
    g.depth = naxis >= 3 ? g.axes[2] : 1;
    // A zero-length axis leaves no pixels; the planes below would be cut from an empty array.
    if (g.width == 0 || g.height == 0 || g.depth == 0) throw InvalidDataError("The FITS image has no pixels.");
    return g;
}

std::atomic<const FitsReader::PictureDecoders*> installedDecoders{nullptr};

}  // namespace

std::vector<HeaderCard> FitsReader::ReadFitsCards(const fs::path& path) {
    core::InputFile file(path);
    std::vector<HeaderCard> cards;
    std::array<char, kBlockSize> block{};

    // Lists one header's cards; returns false when the file ended before END.
    auto listHeader = [&](std::string* naxis, std::string* extend) {
        for (int blocks = 0; blocks < kMaxHeaderBlocks; ++blocks) {
            if (file.Read(block.data(), kBlockSize) != kBlockSize) return false;
            for (size_t c = 0; c < kCardsPerBlock; ++c) {
                const std::string card = CardText(block.data() + c * kCardSize);
                const std::string keyword = KeywordOf(card);
                if (keyword == "END") return true;
                const std::string_view rest = std::string_view(card).substr(8);
                if (keyword.empty() && core::Trim(rest).empty()) continue;
                if (!keyword.empty() && IsValueCard(card)) {
                    auto split = FitsReader::SplitValue(ValueField(card));
                    if (naxis && keyword == "NAXIS") *naxis = FitsReader::CleanValue(ValueField(card));
                    if (extend && keyword == "EXTEND") *extend = FitsReader::CleanValue(ValueField(card));
                    cards.push_back({keyword, std::move(split.Value), std::move(split.Comment)});
                } else {
                    cards.push_back({keyword, "", std::string(core::Trim(rest))});
                }
            }
        }
        return false;
    };

    std::string naxis, extend;
    if (!listHeader(&naxis, &extend)) return cards;
    if (naxis == "0" && extend == "T") {
        cards.push_back({"", "", "image extension"});
        listHeader(nullptr, nullptr);
    }
    return cards;
}

const FitsReader::PictureDecoders* FitsReader::InstallPictureDecoders(const PictureDecoders* decoders) {
    return installedDecoders.exchange(decoders, std::memory_order_acq_rel);
}

const FitsReader::PictureDecoders* FitsReader::InstalledPictureDecoders() {
    return installedDecoders.load(std::memory_order_acquire);
}

const std::vector<std::string>& FitsReader::PictureExtensions() {
    static const std::vector<std::string> extensions{".jpg", ".jpeg", ".png", ".bmp", ".webp"};
    return extensions;
}

std::string FitsReader::CompressedTable::Describe() const {
    return "CompressedTable { RowBytes = " + std::to_string(RowBytes) + ", Rows = " + std::to_string(Rows) +
           ", HeapSize = " + std::to_string(HeapSize) + " }";
}

bool FitsReader::IsPicture(const fs::path& path) {
    if (!InstalledPictureDecoders()) return false;
    const std::string extension = core::ToLowerInvariant(path.extension().string());
    const auto& known = PictureExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool FitsReader::IsBayer(const HeaderMap& header) { return header.Contains("BAYERPAT") || header.Contains("COLORTYP"); }

int FitsReader::AnalysisBin(const FitsImage& image) {
    return ValueIs(image.Header, "NAXIS", "2") && IsBayer(image.Header) ? 2 : 1;
}

FitsReader::Binned FitsReader::Bin2x2(const std::vector<float>& values, int32_t width, int32_t height) {
    Binned out;
    out.Width = width / 2;
    out.Height = height / 2;
    out.Values.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height));
    const size_t w = static_cast<size_t>(width);
    for (size_t i = 0; i < static_cast<size_t>(out.Height); ++i) {
        const float* top = values.data() + 2 * i * w;
        const float* bottom = top + w;
        float* dest = out.Values.data() + i * static_cast<size_t>(out.Width);
        for (size_t j = 0; j < static_cast<size_t>(out.Width); ++j)
            dest[j] = 0.25f * (top[2 * j] + top[2 * j + 1] + bottom[2 * j] + bottom[2 * j + 1]);
    }
    return out;
}

std::string FitsReader::CleanValue(std::string_view text) {
    text = core::Trim(text);
    if (!text.empty() && text[0] == '\'') {
        std::string value;
        size_t i = 1;
        while (i < text.size()) {
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    i += 2;
                    continue;
                }
                break;
            }
            value += text[i++];
        }
        return std::string(core::Trim(value));
    }
    const size_t slash = text.find('/');
    return std::string(core::Trim(text.substr(0, slash)));
}

FitsReader::SplitText FitsReader::SplitValue(std::string_view text) {
    text = core::Trim(text);
    SplitText out;
    if (!text.empty() && text[0] == '\'') {
        size_t i = 1;
        while (i < text.size()) {
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out.Value += '\'';
                    i += 2;
                    continue;
                }
                ++i;  // the closing quote
                break;
            }
            out.Value += text[i++];
        }
        out.Value = std::string(core::TrimEnd(out.Value));
        std::string_view rest = core::Trim(text.substr(std::min(i, text.size())));
        if (!rest.empty() && rest[0] == '/') rest = core::Trim(rest.substr(1));
        out.Comment = std::string(rest);
        return out;
    }
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        out.Value = std::string(text);
    } else {
        out.Value = std::string(core::Trim(text.substr(0, slash)));
        out.Comment = std::string(core::Trim(text.substr(slash + 1)));
    }
    return out;
}

int32_t FitsReader::IntKey(const HeaderMap& header, std::string_view keyword) {
    const std::string* text = header.Find(keyword);
    if (!text) throw MissingKeyError("The FITS header has no " + std::string(keyword) + " keyword.");
    const auto value = core::ParseInt32(*text);
    if (value) return *value;
    // A whole number too large for any frame is damage too, but not "not an integer".
    const std::string_view digits = std::string_view(*text).substr(!text->empty() && (text->front() == '-' || text->front() == '+'));
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw FormatError("The FITS header is damaged: its " + std::string(keyword) + " of " + *text +
                          " is far beyond any real frame.");
    throw FormatError("The FITS header is damaged: its " + std::string(keyword) + " of \"" + *text +
                      "\" is not a whole number.");
}

FitsReader::HeaderRead FitsReader::ReadHeader(core::InputFile& file) {
    HeaderRead result;
    std::array<char, kBlockSize> block{};
    for (int blocks = 0; blocks < kMaxHeaderBlocks; ++blocks) {
        if (file.Read(block.data(), kBlockSize) != kBlockSize) throw InvalidDataError("Truncated FITS header");
        for (size_t c = 0; c < kCardsPerBlock; ++c) {
            const std::string card = CardText(block.data() + c * kCardSize);
            const std::string keyword = KeywordOf(card);
            if (keyword == "END") {
                result.DataStart = file.Position();
                return result;
            }
            if (!keyword.empty() && IsValueCard(card)) result.Header.Set(keyword, CleanValue(ValueField(card)));
        }
    }
    throw InvalidDataError("The FITS header has no END card.");
}

FitsReader::HeaderRead FitsReader::ReadImageHeader(core::InputFile& file) {
    HeaderRead first = ReadHeader(file);
    if (!(ValueIs(first.Header, "NAXIS", "0") && ValueIs(first.Header, "EXTEND", "T"))) return first;
    file.Seek(first.DataStart);
    HeaderRead second = ReadHeader(file);
    HeaderRead merged;
    merged.Header = first.Header;
    for (const auto& [key, value] : second.Header) merged.Header.Set(key, value);
    merged.DataStart = second.DataStart;
    return merged;
}

FitsReader::CompressedTable FitsReader::DescribeImageFromZKeys(HeaderMap& header) {
    CompressedTable table;
    table.RowBytes = IntKey(header, "NAXIS1");
    table.Rows = IntKey(header, "NAXIS2");
    if (const std::string* pcount = header.Find("PCOUNT")) {
        const auto heap = core::ParseInt64(*pcount);
        if (!heap) throw FormatError("The FITS keyword PCOUNT is not an integer.");
        table.HeapSize = *heap;
    }
    if (table.RowBytes < 0 || table.Rows < 0 || table.HeapSize < 0)
        throw InvalidDataError("compressed FITS: the table has a negative size");
    const int zbitpix = IntKey(header, "ZBITPIX");
    const int znaxis = IntKey(header, "ZNAXIS");
    if (znaxis < 0 || znaxis > kMaxAxes) throw InvalidDataError("The FITS header declares " + std::to_string(znaxis) + " axes.");
    header.Set("BITPIX", std::to_string(zbitpix));
    header.Set("NAXIS", std::to_string(znaxis));
    for (int n = 1; n <= znaxis; ++n) {
        const std::string z = "ZNAXIS" + std::to_string(n);
        header.Set("NAXIS" + std::to_string(n), std::to_string(IntKey(header, z)));
    }
    return table;
}

FitsImage FitsReader::Read(const fs::path& path, bool pooled) {
    return FrameReaders::For(path).Read(path, pooled);
}

FitsImage FitsReader::ReadInColour(const fs::path& path) {
    if (IsPicture(path)) {
        const PictureDecoders* decoders = InstalledPictureDecoders();
        std::optional<FitsImage> image;
        if (decoders) image = decoders->Colour ? decoders->Colour(path) : decoders->Luminance(path);
        if (!image) throw InvalidDataError("The picture could not be decoded.");
        // A grey picture stays one plane: its three channels hold the luminance already.
        if (image->Planes && image->Planes->size() == 3 && (*image->Planes)[0] == (*image->Planes)[1] &&
            (*image->Planes)[1] == (*image->Planes)[2])
            image->Planes.reset();
        return std::move(*image);
    }
    return Read(path, false);
}

FitsImage FitsReader::ReadHeaderOnly(const fs::path& path) { return FrameReaders::For(path).ReadHeaderOnly(path); }

std::vector<HeaderCard> FitsReader::ReadCards(const fs::path& path) { return FrameReaders::For(path).ReadCards(path); }

int64_t FitsReader::PeekPixelCount(const fs::path& path) { return FrameReaders::For(path).PeekPixelCount(path); }

FitsImage FitsReader::ReadFits(const fs::path& path, bool pooled) {
    core::InputFile file(path);
    HeaderRead read = ReadImageHeader(file);
    const bool compressed = ValueIs(read.Header, "ZIMAGE", "T");
    CompressedTable table;
    if (compressed) table = DescribeImageFromZKeys(read.Header);

    const ImageGeometry g = GeometryOf(read.Header);
    const double bzero = DoubleOr(read.Header, "BZERO", 0.0);
    const double bscale = DoubleOr(read.Header, "BSCALE", 1.0);
    const auto count = core::CheckedProduct({g.width, g.height, g.depth}, core::kMaxArrayElements);
    if (!count) throw NotSupportedError("Frame too large");

    std::vector<float> values;
    FitsImage image;
    image.Width = static_cast<int32_t>(g.width);
    image.Height = static_cast<int32_t>(g.height);
    const size_t n = static_cast<size_t>(g.width * g.height);
    const bool fromPool = pooled && !compressed && g.depth == 1;
    if (compressed) {
        file.Seek(read.DataStart);
        values = ReadTileCompressed(file, read.Header, table, g.axes, bzero, bscale);
        if (values.size() != static_cast<size_t>(*count)) throw InvalidDataError("Truncated FITS data");
    } else {
        const int bytesPerSample = BytesPerSample(g.bitpix);
        // Refuse before allocating when the file cannot hold the declared data.
        if (read.DataStart + *count * bytesPerSample > file.Size()) throw InvalidDataError("Truncated FITS data");
        if (g.depth == 3) {
            // The colour planes are read straight into their own arrays.
            // The arrays' first touch (the kernel's zeroed pages) is most of their cost: made side by
            // side, with the luminance plane, each mapped by several threads.
            std::array<std::vector<float>, 3> planes;
            tbb::parallel_invoke([&] { planes[0] = FreshArray<float>(n); }, [&] { planes[1] = FreshArray<float>(n); },
                                 [&] { planes[2] = FreshArray<float>(n); },
                                 [&] { image.Pixels = FreshArray<float>(n); });
            // The luminance of each piece is made while its three planes are still in the cache.
            const auto luminance = [&](int64_t first, int64_t count) {
                for (size_t i = static_cast<size_t>(first), end = i + static_cast<size_t>(count); i < end; ++i)
                    image.Pixels[i] =
                        static_cast<float>(0.2126 * planes[0][i] + 0.7152 * planes[1][i] + 0.0722 * planes[2][i]);
            };
            ReadPixels(file, read.DataStart, g.bitpix, 3, [&](int64_t plane) { return planes[plane].data(); },
                       static_cast<int64_t>(n), bzero, bscale, luminance);
            image.Planes = std::move(planes);
        } else {
            // Further planes of a cube past the first are not kept: only the first is read.
            const int64_t kept = g.depth == 1 ? *count : static_cast<int64_t>(n);
            values = fromPool ? FrameBuffers::Rent(kept) : FreshArray<float>(static_cast<size_t>(kept));
            ReadPixels(file, read.DataStart, g.bitpix, 1, [&](int64_t) { return values.data(); }, kept, bzero, bscale,
                       [](int64_t, int64_t) {});
        }
    }

    if (g.depth == 3 && compressed) {
        {
            std::array<std::vector<float>, 3> planes;
            for (size_t p = 0; p < 3; ++p)
                planes[p].assign(values.begin() + static_cast<ptrdiff_t>(p * n),
                                 values.begin() + static_cast<ptrdiff_t>((p + 1) * n));
            image.Planes = std::move(planes);
        }
        const auto& planes = *image.Planes;
        if (image.Pixels.size() != n) image.Pixels.resize(n);
        const auto rows = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                image.Pixels[i] =
                    static_cast<float>(0.2126 * planes[0][i] + 0.7152 * planes[1][i] + 0.0722 * planes[2][i]);
        };
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, size_t{1} << 16),
                          [&](const tbb::blocked_range<size_t>& r) { rows(r.begin(), r.end()); });
    } else if (g.depth == 3) {
        // The planes and their luminance were made by the read.
    } else if (g.depth != 1) {
        if (compressed) image.Pixels.assign(values.begin(), values.begin() + static_cast<ptrdiff_t>(n));
        else image.Pixels = std::move(values);
    } else {
        image.Pixels = std::move(values);
    }

    if (g.depth == 1 && IsBayer(read.Header)) {
        Binned binned = Bin2x2(image.Pixels, image.Width, image.Height);
        image.RawWidth = image.Width;
        image.RawMosaic = std::move(image.Pixels);
        image.Pixels = std::move(binned.Values);
        image.Width = binned.Width;
        image.Height = binned.Height;
    }
    if (fromPool) {
        image.ReleaseAction = [](FitsImage& owner) {
            std::vector<float>& pooledArray = owner.RawMosaic ? *owner.RawMosaic : owner.Pixels;
            FrameBuffers::Return(std::move(pooledArray));
            pooledArray = {};
        };
    }
    image.Header = std::move(read.Header);
    return image;
}

FitsImage FitsReader::ReadFitsHeaderOnly(const fs::path& path) {
    core::InputFile file(path);
    HeaderRead read = ReadImageHeader(file);
    if (ValueIs(read.Header, "ZIMAGE", "T")) DescribeImageFromZKeys(read.Header);
    const int naxis = read.Header.Contains("NAXIS") ? IntKey(read.Header, "NAXIS") : 0;
    FitsImage image;
    image.Width = naxis >= 1 ? IntKey(read.Header, "NAXIS1") : 0;
    image.Height = naxis >= 2 ? IntKey(read.Header, "NAXIS2") : 0;
    if (naxis == 2 && IsBayer(read.Header)) {
        image.Width /= 2;
        image.Height /= 2;
    }
    image.Header = std::move(read.Header);
    return image;
}

int64_t FitsReader::PeekFitsPixelCount(const fs::path& path) {
    try {
        core::InputFile file(path);
        const HeaderRead read = ReadImageHeader(file);
        // A tile-compressed image's own size is in the Z keywords; the table's NAXISn describe
        // the bytes of the table, not the pixels.
        const bool compressed = ValueIs(read.Header, "ZIMAGE", "T");
        const char* prefix = compressed ? "ZNAXIS" : "NAXIS";
        const int naxis = IntKey(read.Header, prefix);
        if (naxis < 2) return 0;
        int64_t width = IntKey(read.Header, std::string(prefix) + "1");
        int64_t height = IntKey(read.Header, std::string(prefix) + "2");
        if (width < 0 || height < 0) return 0;
        if (naxis == 2 && IsBayer(read.Header)) {
            width /= 2;
            height /= 2;
        }
        return width * height;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace halvora::engine
