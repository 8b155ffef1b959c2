#include "frames/FrameReaders.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "frames/TiffReader.h"
#include "frames/XisfReader.h"
#include "frames/raw/RawReader.h"

namespace halvora::engine {
namespace fs = std::filesystem;

namespace {

bool StartsWith(std::span<const uint8_t> head, std::string_view magic, size_t at = 0) {
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

bool HasExtension(const fs::path& path, std::initializer_list<std::string_view> extensions) {
    const std::string extension = core::ToLowerInvariant(path.extension().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// A primary header's first card: "SIMPLE" padded to eight columns, then the value indicator.
bool IsFitsContent(std::span<const uint8_t> head) { return StartsWith(head, "SIMPLE  ="); }
bool IsFitsName(const fs::path& path) { return HasExtension(path, {".fits", ".fit", ".fts", ".fz"}); }

bool IsXisfContent(std::span<const uint8_t> head) { return StartsWith(head, "XISF0100"); }
bool IsXisfName(const fs::path& path) { return HasExtension(path, {".xisf"}); }

// Classic and BigTIFF, either byte order.
bool IsTiffContent(std::span<const uint8_t> head) {
    using namespace std::string_view_literals;
    return StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) || StartsWith(head, "II+\0"sv) ||
           StartsWith(head, "MM\0+"sv);
}

// CR2, NEF, NRW, PEF and DNG are TIFF containers; CR3 is an ISO media file of brand "crx ".
bool IsRawContent(std::span<const uint8_t> head) { return IsTiffContent(head) || StartsWith(head, "ftypcrx ", 4); }

bool IsPictureContent(std::span<const uint8_t> head) {
    if (!FitsReader::InstalledPictureDecoders()) return false;
    return StartsWith(head, "\x89PNG\r\n\x1a\n") || StartsWith(head, "\xFF\xD8\xFF") || StartsWith(head, "BM") ||
           (StartsWith(head, "RIFF") && StartsWith(head, "WEBP", 8));
}

std::optional<FitsImage> DecodePicture(const fs::path& path) {
    const FitsReader::PictureDecoders* decoders = FitsReader::InstalledPictureDecoders();
    std::optional<FitsImage> picture;
    if (decoders && decoders->Luminance) picture = decoders->Luminance(path);
    if (!picture) throw InvalidDataError("The picture could not be decoded.");
    return picture;
}

FitsImage ReadPicture(const fs::path& path, bool) { return std::move(*DecodePicture(path)); }

FitsImage ReadPictureHeader(const fs::path& path) {
    std::optional<FitsImage> picture = DecodePicture(path);
    FitsImage image;
    image.Width = picture->Width;
    image.Height = picture->Height;
    image.Header = std::move(picture->Header);
    return image;
}

// A picture's size is known only once it is decoded, which a peek does not do.
int64_t PeekPicturePixels(const fs::path&) { return 0; }

// Formats without FITS cards list their header keys, sorted by name.
std::vector<HeaderCard> CardsOfHeader(const FitsImage& image) {
    std::vector<HeaderCard> cards;
    for (const auto& [key, value] : image.Header) cards.push_back({key, value, ""});
    std::stable_sort(cards.begin(), cards.end(), [](const HeaderCard& a, const HeaderCard& b) {
        return core::CompareIgnoreCase(a.Keyword, b.Keyword) < 0;
    });
    return cards;
}

template <FitsImage (*HeaderOnly)(const fs::path&)>
std::vector<HeaderCard> CardsOf(const fs::path& path) {
    return CardsOfHeader(HeaderOnly(path));
}

FitsImage ReadXisf(const fs::path& path, bool) { return XisfReader::Read(path); }
FitsImage ReadTiff(const fs::path& path, bool) { return TiffReader::Read(path); }
FitsImage ReadRaw(const fs::path& path, bool) { return raw::RawReader::Load(path, true); }
FitsImage ReadRawHeader(const fs::path& path) { return raw::RawReader::Load(path, false); }

// Content matches are tried in this order: TIFF before raw, so that a TIFF signature under a
// name of neither kind reads as TIFF. FITS is last and is also the reader of last resort.
constexpr std::array<FrameReader, 5> kReaders{{
    {"XISF", IsXisfContent, IsXisfName, XisfReader::ReadHeaderOnly, ReadXisf, XisfReader::PeekPixelCount,
     CardsOf<XisfReader::ReadHeaderOnly>},
    {"TIFF", IsTiffContent, TiffReader::IsTiff, TiffReader::ReadHeaderOnly, ReadTiff, TiffReader::PeekPixelCount,
     CardsOf<TiffReader::ReadHeaderOnly>},
    {"raw", IsRawContent, raw::RawReader::IsRaw, ReadRawHeader, ReadRaw, raw::RawReader::PeekPixelCount,
     CardsOf<ReadRawHeader>},
    {"picture", IsPictureContent, FitsReader::IsPicture, ReadPictureHeader, ReadPicture, PeekPicturePixels,
     CardsOf<ReadPictureHeader>},
    {"FITS", IsFitsContent, IsFitsName, FitsReader::ReadFitsHeaderOnly, FitsReader::ReadFits,
     FitsReader::PeekFitsPixelCount, FitsReader::ReadFitsCards},
}};

}  // namespace

std::span<const FrameReader> FrameReaders::All() { return kReaders; }

const FrameReader& FrameReaders::Choose(std::span<const uint8_t> head, const fs::path& path) {
    const FrameReader* byContent = nullptr;
    for (const FrameReader& reader : kReaders) {
        if (!reader.MatchesContent(head)) continue;
        if (reader.MatchesName(path)) return reader;
        if (!byContent) byContent = &reader;
    }
    if (byContent) return *byContent;
    for (const FrameReader& reader : kReaders)
        if (reader.MatchesName(path)) return reader;
    return kReaders.back();
}

const FrameReader& FrameReaders::For(const fs::path& path) {
    std::array<uint8_t, kHeadBytes> head{};
    size_t length = 0;
    try {
        core::InputFile file(path);
        length = file.ReadAt(head.data(), head.size(), 0);
    } catch (const std::exception&) {
        // The chosen reader opens the file again and reports why it cannot.
        length = 0;
    }
    return Choose(std::span<const uint8_t>(head.data(), length), path);
}

}  // namespace halvora::engine
