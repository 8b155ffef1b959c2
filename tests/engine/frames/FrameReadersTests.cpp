/*
 * Checks that a frame's reader is chosen from its file name alone, and what happens when the name
 * and the content disagree. A table of names covers the choice itself, and generated frames saved
 * under other formats' names are then read through FitsReader to check the pixels or the refusal.
 * Picture decoders are process-wide state that changes the choice, so the tests that depend on
 * them install what they need and put the earlier pointer back.
 */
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

// The static local makes the fixtures once, on the first call; later calls reuse the folder.
fs::path FixtureDir() {
    static const fs::path dir = orvella::test::GeneratedFixtures("renamed_frames.py");
    return dir;
}

// Installs picture decoders for one scope, restoring the ones before.
struct DecodersInstalled {
    // The decoder declines every file and the second entry is null, which is enough for a test
    // that asks only which reader is chosen.
    FitsReader::PictureDecoders decoders{[](const fs::path&) -> std::optional<FitsImage> { return std::nullopt; },
                                         nullptr};
    // The address of this object's own member is installed, so decoders must be declared before
    // saved, and the object must stay where it was built until the destructor puts the old pointer
    // back.
    const FitsReader::PictureDecoders* saved = FitsReader::InstallPictureDecoders(&decoders);
    ~DecodersInstalled() { FitsReader::InstallPictureDecoders(saved); }
};

}  // namespace

TEST(FrameReaders, ChoosesByTheNameAlone) {
    struct Case {
        const char* name;
        bool pictures;  // whether picture decoders are installed
        std::string_view reader;
    };
    // Extensions match in either case, and only the last one counts: a.xisf.fits is FITS, and the
    // .tif of a folder name is ignored. Names that no other reader claims fall to FITS, among them
    // .arw, .raf and .gif.
    const std::vector<Case> cases{
        {"a.fits", false, "FITS"},   {"a.fit", false, "FITS"},    {"a.fz", false, "FITS"},
        {"a.xisf", false, "XISF"},   {"a.XISF", false, "XISF"},   {"a.tif", false, "TIFF"},
        {"a.TIFF", false, "TIFF"},   {"a.cr2", false, "raw"},     {"a.CR3", false, "raw"},
        {"a.NEF", false, "raw"},     {"a.nrw", false, "raw"},     {"a.pef", false, "raw"},
        {"a.dng", false, "raw"},     {"a.arw", false, "FITS"},    {"a.raf", false, "FITS"},
        {"a.jpg", true, "picture"},  {"a.JPEG", true, "picture"}, {"a.png", true, "picture"},
        {"a.bmp", true, "picture"},  {"a.webp", true, "picture"}, {"a.gif", true, "FITS"},
        // Without decoders an ordinary picture's name is no picture: anything else is FITS.
        {"a.jpg", false, "FITS"},    {"a.txt", true, "FITS"},     {"a", false, "FITS"},
        {"dir.tif/a", false, "FITS"}, {"a.xisf.fits", false, "FITS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.pictures ? " with decoders" : ""));
        // Built in place by emplace and destroyed at the end of each round, which restores the
        // earlier decoders. The other branch installs null and restores by hand, so no round sees
        // the setting of the one before.
        std::optional<DecodersInstalled> installed;
        const FitsReader::PictureDecoders* saved = nullptr;
        if (c.pictures) installed.emplace();
        else saved = FitsReader::InstallPictureDecoders(nullptr);
        EXPECT_EQ(FrameReaders::For(c.name).Name, c.reader);
        if (!c.pictures) FitsReader::InstallPictureDecoders(saved);
    }
}

TEST(FrameReaders, EveryReaderHasEveryEntry) {
    std::vector<std::string_view> names;
    for (const FrameReader& reader : FrameReaders::All()) {
        SCOPED_TRACE(std::string(reader.Name));
        EXPECT_TRUE(reader.MatchesName && reader.ReadHeaderOnly && reader.Read &&
                    reader.PeekPixelCount && reader.ReadCards);
        names.push_back(reader.Name);
    }
    // The order is checked as well as the names.
    EXPECT_EQ(names, (std::vector<std::string_view>{"XISF", "TIFF", "raw", "picture", "FITS"}));
}

// A frame saved under another format's name goes to the reader its name names, which refuses it
// with its own sentence; only a frame under its own format's name (or a FITS one under any name
// that no other reader claims) reads.
TEST(FrameReaders, RenamedFramesGoToTheReaderOfTheirName) {
    // Without decoders the outcome does not depend on what the process had installed before.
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
    // Each entry is a file name and the kind of its real content, split at white space, so the
    // names cannot contain spaces.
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
            // Peeking reports 0 for a file that the reader refuses, where Read throws.
            EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
            continue;
        }
        const std::string extension = path.extension().string();
        // The expected reader is worked out here from the extension, apart from the code under
        // test. A name without an extension ends at FITS.
        const std::string named = extension == ".tif" || extension == ".tiff" ? "TIFF"
                                  : extension == ".xisf"                       ? "XISF"
                                  : extension == ".cr2" || extension == ".dng" ? "raw"
                                                                               : "FITS";
        EXPECT_EQ(FrameReaders::For(path).Name, named);
        if (named == "raw") continue;  // what LibRaw makes of other formats is its own affair
        // A TIFF frame saved as .fits, for example, goes to the FITS reader and must fail with
        // "Truncated FITS header"; the content is not used to find a better reader.
        if (named != readerOfKind.at(kind)) {
            const std::map<std::string, std::string> sentenceOf{{"FITS", "Truncated FITS header"},
                                                               {"TIFF", "This is not a TIFF file."},
                                                               {"XISF", "Not an XISF 1.0 file"}};
            try {
                FitsReader::Read(path);
                ADD_FAILURE() << "a " << kind << " frame read by the " << named << " reader";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), sentenceOf.at(named));
            }
            EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
            continue;
        }
        // The truth belongs to the kind, not to the file, so one picture must give the same pixels
        // under each name that reads. The sizes are asserted first because the loop indexes both,
        // and values are compared exactly, without tolerance.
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
    // Three kinds under ten names each, plus four text files. Without this count a missing or
    // shortened list would let the loop end early and the test pass.
    EXPECT_EQ(checked, 3 * 10 + 4);
    FitsReader::InstallPictureDecoders(saved);
}
