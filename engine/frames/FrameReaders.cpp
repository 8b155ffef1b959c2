/*
 * Fills a constant table with plain function pointers and picks a row by file name. Small adapters
 * give the underlying readers common signatures: they ignore the pooled flag, cut a read down to
 * its header, or turn a header into cards. A lookup stops at the first row whose name test passes,
 * so the order of the rows is part of the behaviour.
 */
#include "frames/FrameReaders.h"

#include <algorithm>
#include <array>

#include "core/Error.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "frames/TiffReader.h"
#include "frames/XisfReader.h"
#include "frames/raw/RawReader.h"

namespace halvora::engine {
namespace fs = std::filesystem;

namespace {

// Only the last suffix counts and it is lowered first, so "M31.fits.XISF" gives ".xisf"; the
// listed extensions must be lower case and include the dot.
bool HasExtension(const fs::path& path, std::initializer_list<std::string_view> extensions) {
    const std::string extension = core::ToLowerInvariant(path.extension().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

bool IsXisfName(const fs::path& path) { return HasExtension(path, {".xisf"}); }
// FITS is the reader of last resort: any name that no other reader claims.
bool AnyName(const fs::path&) { return true; }

// Never returns an empty optional: a missing decoder and a decoder without a result end in the
// same error, which lets both callers dereference unchecked.
std::optional<FitsImage> DecodePicture(const fs::path& path) {
    const FitsReader::PictureDecoders* decoders = FitsReader::InstalledPictureDecoders();
    std::optional<FitsImage> picture;
    if (decoders && decoders->Luminance) picture = decoders->Luminance(path);
    if (!picture) throw InvalidDataError("The picture could not be decoded.");
    return picture;
}

FitsImage ReadPicture(const fs::path& path, bool) { return std::move(*DecodePicture(path)); }

// Costs a full decode, since size and header come from the decoded picture; its pixels are dropped
// on return.
FitsImage ReadPictureHeader(const fs::path& path) {
    std::optional<FitsImage> picture = DecodePicture(path);
    FitsImage image;
    image.Width = picture->Width;
    image.Height = picture->Height;
    image.Header = std::move(picture->Header);
    return image;
}

// Formats without FITS cards list their header keys, sorted by name.
std::vector<HeaderCard> CardsOfHeader(const FitsImage& image) {
    std::vector<HeaderCard> cards;
    for (const auto& [key, value] : image.Header) cards.push_back({key, value, ""});
    // A map with exact keys yields "Zoom" before "aperture"; this order puts "aperture" first, and
    // keys that differ only in case stay as the map had them.
    std::stable_sort(cards.begin(), cards.end(), [](const HeaderCard& a, const HeaderCard& b) {
        return core::CompareIgnoreCase(a.Keyword, b.Keyword) < 0;
    });
    return cards;
}

// The header reader is a template argument, so each instance is a plain function that fits the
// ReadCards pointer.
template <FitsImage (*HeaderOnly)(const fs::path&)>
std::vector<HeaderCard> CardsOf(const fs::path& path) {
    return CardsOfHeader(HeaderOnly(path));
}

FitsImage ReadXisf(const fs::path& path, bool) { return XisfReader::Read(path); }
FitsImage ReadTiff(const fs::path& path, bool) { return TiffReader::Read(path); }
FitsImage ReadRaw(const fs::path& path, bool) { return raw::RawReader::Load(path, true); }
FitsImage ReadRawHeader(const fs::path& path) { return raw::RawReader::Load(path, false); }

// Names are tried in this order; FITS, last, takes every name the others leave.
constexpr std::array<FrameReader, 5> kReaders{{
    {"XISF", IsXisfName, XisfReader::ReadHeaderOnly, ReadXisf, XisfReader::PeekPixelCount,
     CardsOf<XisfReader::ReadHeaderOnly>},
    {"TIFF", TiffReader::IsTiff, TiffReader::ReadHeaderOnly, ReadTiff, TiffReader::PeekPixelCount,
     CardsOf<TiffReader::ReadHeaderOnly>},
    {"raw", raw::RawReader::IsRaw, ReadRawHeader, ReadRaw, raw::RawReader::PeekPixelCount,
     CardsOf<ReadRawHeader>},
    // The pixel count does not decode pictures: the FITS count answers, 0 for a real picture.
    {"picture", FitsReader::IsPicture, ReadPictureHeader, ReadPicture, FitsReader::PeekFitsPixelCount,
     CardsOf<ReadPictureHeader>},
    {"FITS", AnyName, FitsReader::ReadFitsHeaderOnly, FitsReader::ReadFits,
     FitsReader::PeekFitsPixelCount, FitsReader::ReadFitsCards},
}};

}  // namespace

std::span<const FrameReader> FrameReaders::All() { return kReaders; }

const FrameReader& FrameReaders::For(const fs::path& path) {
    for (const FrameReader& reader : kReaders)
        if (reader.MatchesName(path)) return reader;
    // The last row accepts any name, so the loop returns before this line, which names that same
    // row.
    return kReaders.back();
}

}  // namespace halvora::engine
