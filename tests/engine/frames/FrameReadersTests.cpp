#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "frames/FrameReaders.h"
#include "support/GeneratedFixtures.h"

using namespace halvora::engine;
namespace fs = std::filesystem;

namespace {

fs::path FixtureDir() {
    static const fs::path dir = orvella::test::GeneratedFixtures("renamed_frames.py");
    return dir;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Installs picture decoders for one scope, restoring the ones before.
struct DecodersInstalled {
    FitsReader::PictureDecoders decoders{[](const fs::path&) -> std::optional<FitsImage> { return std::nullopt; },
                                         nullptr};
    const FitsReader::PictureDecoders* saved = FitsReader::InstallPictureDecoders(&decoders);
    ~DecodersInstalled() { FitsReader::InstallPictureDecoders(saved); }
};

}  // namespace

TEST(FrameReaders, ChoosesByFirstBytesThenByName) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view head;
        const char* name;
        bool pictures;  // whether picture decoders are installed
        std::string_view reader;
    };
    const std::vector<Case> cases{
        {"SIMPLE  =                    T", "a.fits", false, "FITS"},
        {"SIMPLE  =                    T", "a.tif", false, "FITS"},
        {"SIMPLE  =                    T", "a.xisf", false, "FITS"},
        {"SIMPLE  =                    T", "a.cr2", false, "FITS"},
        {"SIMPLE  =                    T", "a.jpg", true, "FITS"},
        {"XISF0100\x20\x01\0\0\0\0\0\0"sv, "a.fits", false, "XISF"},
        {"II*\0\x08\0\0\0"sv, "a.fits", false, "TIFF"},
        {"MM\0*\0\0\0\x08"sv, "a.TIFF", false, "TIFF"},
        {"II+\0\x08\0\0\0"sv, "a", false, "TIFF"},
        // TIFF containers of camera raw files: the name decides.
        {"II*\0\x10\0\0\0CR"sv, "a.cr2", false, "raw"},
        {"MM\0*\0\0\0\x08"sv, "a.NEF", false, "raw"},
        {"II*\0\x08\0\0\0"sv, "a.dng", false, "raw"},
        {"\0\0\0\x18" "ftypcrx \0\0\0\x01"sv, "a.fits", false, "raw"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "a.fits", true, "picture"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "a.png", true, "picture"},
        {"RIFF\x10\0\0\0WEBPVP8 "sv, "a.tif", true, "picture"},
        {"BM\x36\0\0\0\0\0"sv, "a.bmp", true, "picture"},
        // Without decoders an ordinary picture is not recognised, by its bytes or its name.
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "a.jpg", false, "FITS"},
        // Bytes of no reader (or none at all): the name, else FITS.
        {"notes about it", "a.tif", false, "TIFF"},
        {"notes about it", "a.xisf", false, "XISF"},
        {"notes about it", "a.CR3", false, "raw"},
        {"notes about it", "a.webp", true, "picture"},
        {"notes about it", "a.txt", true, "FITS"},
        {"", "a.xisf", false, "XISF"},
        {"", "a", false, "FITS"},
        // Shorter than a signature.
        {"SIMP", "a.tif", false, "TIFF"},
        {"II", "a.fits", false, "FITS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.reader));
        std::optional<DecodersInstalled> installed;
        const FitsReader::PictureDecoders* saved = nullptr;
        if (c.pictures) installed.emplace();
        else saved = FitsReader::InstallPictureDecoders(nullptr);
        const std::vector<uint8_t> head = Bytes(c.head);
        EXPECT_EQ(FrameReaders::Choose(head, c.name).Name, c.reader);
        if (!c.pictures) FitsReader::InstallPictureDecoders(saved);
    }
}

TEST(FrameReaders, EveryReaderHasEveryEntry) {
    std::vector<std::string_view> names;
    for (const FrameReader& reader : FrameReaders::All()) {
        SCOPED_TRACE(std::string(reader.Name));
        EXPECT_TRUE(reader.MatchesContent && reader.MatchesName && reader.ReadHeaderOnly && reader.Read &&
                    reader.PeekPixelCount && reader.ReadCards);
        names.push_back(reader.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"XISF", "TIFF", "raw", "picture", "FITS"}));
}

// Frames saved under another format's name read by their content; only the TIFF-based raw names
// keep a TIFF with the raw reader, since the bytes alone cannot tell those apart.
TEST(FrameReaders, RenamedFramesReadByTheirContent) {
    const auto* saved = FitsReader::InstallPictureDecoders(nullptr);
    const std::map<std::string, std::string> readerOfKind{{"fits", "FITS"}, {"tiff", "TIFF"}, {"xisf", "XISF"}};
    // The reader the name promises, and the sentence it gives today.
    const std::map<std::string, std::pair<std::string, std::string>> textCases{
        {"text_as.fits", {"FITS", "Truncated FITS header"}},
        {"text_as", {"FITS", "Truncated FITS header"}},
        {"text_as.tif", {"TIFF", "This is not a TIFF file."}},
        {"text_as.xisf", {"XISF", "Not an XISF 1.0 file"}}};
    std::ifstream list(FixtureDir() / "cases.txt");
    std::string file, kind;
    int checked = 0;
    while (list >> file >> kind) {
        SCOPED_TRACE(file);
        const fs::path path = FixtureDir() / file;
        ++checked;
        if (kind == "text") {
            const auto& [reader, sentence] = textCases.at(file);
            EXPECT_EQ(FrameReaders::For(path).Name, reader);
            try {
                FitsReader::Read(path);
                ADD_FAILURE() << "a text file read as a frame";
            } catch (const InvalidDataError& e) {
                EXPECT_EQ(std::string(e.what()), sentence);
            }
            EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
            continue;
        }
        const bool rawName = path.extension() == ".cr2" || path.extension() == ".dng";
        if (kind == "tiff" && rawName) {
            EXPECT_EQ(FrameReaders::For(path).Name, "raw");
            continue;
        }
        EXPECT_EQ(FrameReaders::For(path).Name, readerOfKind.at(kind));
        const std::vector<double> truth = orvella::test::ReadDoubles(FixtureDir() / (kind + ".truth"));
        const FitsImage image = FitsReader::Read(path);
        EXPECT_EQ(image.Width, 7);
        EXPECT_EQ(image.Height, 5);
        ASSERT_EQ(image.Pixels.size(), truth.size());
        for (size_t i = 0; i < truth.size(); ++i) ASSERT_EQ(double(image.Pixels[i]), truth[i]) << "pixel " << i;
        const FitsImage header = FitsReader::ReadHeaderOnly(path);
        EXPECT_EQ(header.Width, 7);
        EXPECT_EQ(header.Height, 5);
        EXPECT_EQ(FitsReader::PeekPixelCount(path), 35);
        const std::vector<HeaderCard> cards = FitsReader::ReadCards(path);
        ASSERT_FALSE(cards.empty());
        if (kind == "fits") {
            EXPECT_EQ(cards.front().Keyword, "SIMPLE");
        }
    }
    EXPECT_EQ(checked, 3 * 10 + 4);
    FitsReader::InstallPictureDecoders(saved);
}
