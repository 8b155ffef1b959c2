/*
 * Checks FITS cards, headers and files from FitsWriter in two ways: against exact text and bytes,
 * and by having astropy read the written file back. Card and HeaderBytes are tested on strings in
 * memory, while WritePlanes goes through real files in a temporary folder. For the read-back, a
 * Python script runs as a child process, prints one tab-separated line per card and leaves the
 * pixels in a side file, which are gathered into one result to compare. The tests share the folder
 * but use different file names, so they do not depend on their order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engine/stacking/FitsWriter.h"

namespace fs = std::filesystem;
using halvora::engine::stacking::FitsWriter;
using Cards = std::vector<FitsWriter::CardValue>;

namespace {

// What astropy saw in one file. A keyword that occurs twice keeps its last value in the map, while
// the order list holds each occurrence in file order.
struct Checked {
    std::map<std::string, std::pair<std::string, std::string>> cards;  // keyword → (type, value)
    std::vector<std::string> order;
    // Axis lengths separated by spaces, slowest axis first: a plane 3 wide and 2 high reads "2 3",
    // the reverse of NAXIS1, NAXIS2.
    std::string shape;
    std::vector<float> data;
};

// The process id in the name keeps test processes running at the same time out of each other's
// files. Calling it again is harmless, as an existing folder is no error.
fs::path TempDir() {
    const fs::path dir = fs::temp_directory_path() / ("orvella-fitswriter-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, not
// an exception, so callers notice it by the size.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the file back with astropy (warnings are failures) and returns its cards and data.
Checked AstropyCheck(const fs::path& file) {
    // concat changes the path it is called on, so it works on a copy and leaves the caller's path
    // alone.
    const fs::path dataOut = fs::path(file).concat(".check.bin");
    // Error output is merged into standard output, so a Python traceback ends up in the exception
    // text below. It also means that a stray message on either stream is refused as an unexpected
    // line.
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/stacking_fits_check.py' '" + file.string() + "' '" + dataOut.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start the check script");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // Reached only once the pipe is read to its end, so the child cannot be stuck on a full pipe
    // while pclose waits for it. Any status but zero counts as failure, a child killed by a signal
    // included.
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("astropy check failed: " + output);
    Checked result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CARD\t", 0) == 0) {
            // The keyword starts at 5, just past "CARD" and its tab. For CARD, NAXIS, int, 2 the
            // next tabs are at 10 and 14, which gives "NAXIS", "int" and "2". The value runs to
            // the end of the line, so tabs inside it survive.
            const auto a = line.find('\t', 5), b = line.find('\t', a + 1);
            const std::string keyword = line.substr(5, a - 5);
            result.order.push_back(keyword);
            result.cards[keyword] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
        } else if (line.rfind("SHAPE\t", 0) == 0) {
            result.shape = line.substr(6);
        } else {
            throw std::runtime_error("unexpected output from the check script: " + line);
        }
    }
    const std::string bytes = ReadBytes(dataOut);
    // The side file is bare 4-byte floats in the machine's own byte order, with the planes one
    // after another. The memcpy turns bytes into floats without breaking aliasing rules.
    result.data.resize(bytes.size() / 4);
    std::memcpy(result.data.data(), bytes.data(), result.data.size() * 4);
    fs::remove(dataOut);
    return result;
}

// The fixed seed makes a failure repeatable. The range takes in negative values and values above
// 65535, so a detour through 16-bit integers would show.
std::vector<float> RandomPlane(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1000, 70000);
    std::vector<float> plane(n);
    for (float& v : plane) v = u(rng);
    return plane;
}

// Stricter than ==, which takes -0.0 and 0.0 as equal, and it can also match a NaN with itself.
bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

TEST(FitsWriter, CardLayoutTable) {
    struct Case {
        const char* keyword;
        const char* value;
        const char* expected;  // the card without its trailing padding
    };
    // Values are right-aligned to end in column 30: 'Ha' with its quotes takes 4 of the 20 places
    // in columns 11 to 30. The quoted date needs 21, so it starts in column 11 and runs on to
    // column 31. In " 12 " the trailing blank is part of the value, so the digits end in column
    // 29.
    const Case cases[] = {
        {"FILTER", "Ha", "FILTER  =                 'Ha'"},
        {"OBSERVER", "O'Neil", "OBSERVER=            'O''Neil'"},
        // Numbers are written as given, white space and exponent letter and all.
        {"GAIN", "1.5e3", "GAIN    =                1.5e3"},
        {"OFFSET", "-12", "OFFSET  =                  -12"},
        {"PEDESTAL", " 12 ", "PEDESTAL=                  12"},
        {"HVGAINB", "1e400", "HVGAINB =                1e400"},
        {"DATE-OBS", "2024-03-01T21:04:05", "DATE-OBS= '2024-03-01T21:04:05'"},
        {"SIMPLE", "T", "SIMPLE  =                    T"},
        {"EMPTY", "", "EMPTY   ="},
        // A keyword longer than 8 characters is kept whole.
        {"TOOLONGKEY", "1", "TOOLONGKEY=                    1"},
        // What does not read as a number is quoted, never written as a bare non-number.
        {"HVGAINR", "NaN", "HVGAINR =                'NaN'"},
        {"HVGAING", "Infinity", "HVGAING =           'Infinity'"},
        {"HVSCALE", "0x1p3", "HVSCALE =              '0x1p3'"},
        {"EXPOSURE", "1.5D3", "EXPOSURE=              '1.5D3'"},
        // Each character outside ASCII becomes one "?".
        {"OBSERVER", "Jos\xC3\xA9 \xE2\x98\x85", "OBSERVER=             'Jos? ?'"},
    };
    for (const Case& c : cases) {
        const std::string card = FitsWriter::Card(c.keyword, c.value);
        ASSERT_EQ(card.size(), 80u) << c.keyword;
        EXPECT_EQ(card.substr(0, std::strlen(c.expected)), c.expected) << c.keyword;
        // The expected text must be the whole content: nothing but blanks may follow it up to
        // column 80.
        EXPECT_EQ(card.find_first_not_of(' ', std::strlen(c.expected)), std::string::npos) << c.keyword;
    }
    EXPECT_EQ(FitsWriter::Card("BITPIX", "-32", "32-bit floating point").substr(0, 54),
              "BITPIX  =                  -32 / 32-bit floating point");
    // A comment the card has no room for is cut at the card's end.
    const std::string cut = FitsWriter::Card("NOTE", "1", std::string(100, 'c'));
    // 30 columns up to the value, 3 for the " / " and 47 of the 100 comment characters make 80.
    EXPECT_EQ(cut, "NOTE    =                    1 / " + std::string(47, 'c'));
}

// Ten columns of keyword and "= " plus two quotes leave 68 places for text, so the closing quote
// lands in column 80.
TEST(FitsWriter, LongTextIsCutInsideItsQuotes) {
    const std::string longText(100, 'x');
    const std::string card = FitsWriter::Card("OBJECT", longText);
    ASSERT_EQ(card.size(), 80u);
    EXPECT_EQ(card.substr(10, 1), "'");
    EXPECT_EQ(card.back(), '\'');
    // Doubled quotes are never split at the cut.
    std::string quotes(67, 'a');
    // Each of the four quotes is doubled when written. After 67 letters only one of the 68 places
    // is free, room for half a pair, and a lone quote there would read as the end of the string.
    quotes += "''''";
    const std::string cut = FitsWriter::Card("OBJECT", quotes);
    const std::string inner = cut.substr(11, cut.rfind('\'') - 11);
    // Counts the quotes at the end of the text, without the closing one. An even count, zero
    // included, means that no pair was split.
    size_t run = 0;
    for (size_t i = inner.size(); i > 0 && inner[i - 1] == '\''; --i) ++run;
    EXPECT_EQ(run % 2, 0u);
}

TEST(FitsWriter, MonoLayoutAndPadding) {
    const fs::path file = TempDir() / "mono.fits";
    const std::vector<std::vector<float>> planes{{1, 2, 3, 4, 5, std::numeric_limits<float>::quiet_NaN()}};
    FitsWriter::WritePlanes(file, planes, 3, 2);
    const std::string bytes = ReadBytes(file);
    // One 2880-byte block of header and one of data, as both parts are padded to whole blocks.
    ASSERT_EQ(bytes.size(), 5760u);
    // The third card starts at byte 160, after two cards of 80 bytes.
    EXPECT_EQ(bytes.substr(160, 30), "NAXIS   =                    2");
    EXPECT_EQ(bytes.find("NAXIS3"), std::string::npos);
    // 24 data bytes, the NaN stored as 0.0, then 2856 zero bytes.
    EXPECT_EQ(bytes.substr(2880, 4), std::string("\x3f\x80\x00\x00", 4));
    // The NaN is the sixth value, so it starts 5 × 4 = 20 bytes into the data.
    EXPECT_EQ(bytes.substr(2880 + 20, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.find_first_not_of('\0', 2880 + 24), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));
    const Checked checked = AstropyCheck(file);
    EXPECT_EQ(checked.shape, "2 3");
    ASSERT_EQ(checked.data.size(), 6u);
    EXPECT_EQ(checked.data[5], 0.0f);
    EXPECT_EQ(checked.data[0], 1.0f);
}

TEST(FitsWriter, ThreePlanesReadBackExactlyWithTheirCards) {
    // Different width and height, so that swapped axes show up in the shape.
    const int w = 37, h = 23;
    std::vector<std::vector<float>> planes{RandomPlane(size_t(w) * h, 1), RandomPlane(size_t(w) * h, 2),
                                           RandomPlane(size_t(w) * h, 3)};
    // Negative zero must keep its sign bit, which only the comparison by bits below can tell.
    planes[0][0] = -0.0f;
    planes[1][1] = 1e-40f;  // subnormal
    planes[2][2] = std::numeric_limits<float>::quiet_NaN();
    const Cards cards{{"IMAGETYP", "Master Light"}, {"NCOMBINE", "12"},    {"SOFTWARE", "Orvella"},
                      {"hvgainr", "1.2345"},        {"HVGAING", "1"},      {"HVGAINB", "0.8765"},
                      {"EXPTIME", "3600.125"},      {"HVCOVX0", "3"},      {"HVCOVY0", "4"},
                      {"HVCOVX1", "33"},            {"HVCOVY1", "20"},     {"DATE-OBS", "2024-03-01T21:04:05"}};
    const fs::path file = TempDir() / "colour.fits";
    FitsWriter::WritePlanes(file, planes, w, h, cards);
    const Checked checked = AstropyCheck(file);
    EXPECT_EQ(checked.shape, "3 23 37");
    ASSERT_EQ(checked.data.size(), size_t(3) * w * h);
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            // NaN is the one value that is not stored as given: it comes back as positive zero.
            const float expected = std::isnan(planes[p][i]) ? 0.0f : planes[p][i];
            ASSERT_TRUE(SameBits(checked.data[p * w * h + i], expected)) << p << " " << i;
        }
    const std::vector<std::string> order{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3"};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(checked.order[i], order[i]);
    EXPECT_EQ(checked.cards.at("NAXIS3").second, "3");
    // The type shows how the card was written: a number in quotes would come back as "str".
    // "HVGAING" is "int" because its text is "1", without a decimal point.
    EXPECT_EQ(checked.cards.at("IMAGETYP"), (std::pair<std::string, std::string>{"str", "Master Light"}));
    EXPECT_EQ(checked.cards.at("NCOMBINE"), (std::pair<std::string, std::string>{"int", "12"}));
    EXPECT_EQ(checked.cards.at("HVGAINR"), (std::pair<std::string, std::string>{"float", "1.2345"}));
    EXPECT_EQ(checked.cards.at("HVGAING"), (std::pair<std::string, std::string>{"int", "1"}));
    EXPECT_EQ(checked.cards.at("HVGAINB"), (std::pair<std::string, std::string>{"float", "0.8765"}));
    EXPECT_EQ(checked.cards.at("EXPTIME"), (std::pair<std::string, std::string>{"float", "3600.125"}));
    EXPECT_EQ(checked.cards.at("HVCOVX1"), (std::pair<std::string, std::string>{"int", "33"}));
    EXPECT_EQ(checked.cards.at("DATE-OBS").second, "2024-03-01T21:04:05");
}

TEST(FitsWriter, CallerCardsAreWrittenAsGivenInTheirOrder) {
    // Nothing is filtered or checked: keywords are upper-cased, repeats and the writer's own
    // keywords are written as they come, after the cards that describe the layout.
    const Cards cards{{"Filter", "Ha"},       {"EXTEND", "T"},     {"OBJECT", "M 31"}, {"object", "M 31 again"},
                      {"COMMENT", "made here"}, {"GAIN", "1.5e3"}};
    const std::string header = FitsWriter::HeaderBytes(1, 3, 2, cards);
    // Five layout cards, six from the caller and END take 12 × 80 = 960 bytes; the rest of the
    // block is padding.
    ASSERT_EQ(header.size(), 2880u);
    const std::vector<std::string> expected{
        "SIMPLE  =                    T / conforms to FITS standard",
        "BITPIX  =                  -32 / 32-bit floating point",
        "NAXIS   =                    2",
        "NAXIS1  =                    3",
        "NAXIS2  =                    2",
        "FILTER  =                 'Ha'",
        "EXTEND  =                    T",
        "OBJECT  =               'M 31'",
        "OBJECT  =         'M 31 again'",
        "COMMENT =          'made here'",
        "GAIN    =                1.5e3",
        "END"};
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string card = header.substr(i * 80, 80);
        EXPECT_EQ(card.substr(0, expected[i].size()), expected[i]) << i;
        EXPECT_EQ(card.find_first_not_of(' ', expected[i].size()), std::string::npos) << i;
    }
    // The header is padded with blanks, unlike the data, which is padded with zero bytes.
    EXPECT_EQ(header.find_first_not_of(' ', expected.size() * 80), std::string::npos);

    // The file astropy reads: the caller's cards with their values.
    const fs::path file = TempDir() / "cards.fits";
    const std::vector<std::vector<float>> planes{RandomPlane(6, 5)};
    FitsWriter::WritePlanes(file, planes, 3, 2, Cards{{"Filter", "Ha"}, {"hvgainr", "1.25"}, {"NCOMBINE", "4"}});
    const Checked checked = AstropyCheck(file);
    EXPECT_EQ(checked.cards.at("FILTER"), (std::pair<std::string, std::string>{"str", "Ha"}));
    EXPECT_EQ(checked.cards.at("HVGAINR"), (std::pair<std::string, std::string>{"float", "1.25"}));
    EXPECT_EQ(checked.cards.at("NCOMBINE"), (std::pair<std::string, std::string>{"int", "4"}));
}

TEST(FitsWriter, ThirtySixCardsFillOneBlockExactly) {
    // 5 layout cards, 30 from the caller and END make 36, and 36 × 80 = 2880. END therefore sits
    // at index 35, the last place, and one more card pushes it into a second block.
    Cards cards;
    for (int i = 0; i < 30; ++i) cards.push_back({"KEY" + std::to_string(i), std::to_string(i)});
    const std::string header = FitsWriter::HeaderBytes(1, 4, 4, cards);
    ASSERT_EQ(header.size(), 2880u);
    EXPECT_EQ(header.substr(35 * 80, 3), "END");
    cards.push_back({"KEY30", "30"});
    EXPECT_EQ(FitsWriter::HeaderBytes(1, 4, 4, cards).size(), 5760u);
}

TEST(FitsWriter, BadPlanesAndWriteFailuresLeaveNoFile) {
    const fs::path file = TempDir() / "refused.fits";
    // Clears what an earlier run may have left, so that the checks for a missing file speak for
    // this run.
    fs::remove(file);
    const std::vector<std::vector<float>> wrong{std::vector<float>(5)};
    EXPECT_THROW(FitsWriter::WritePlanes(file, wrong, 3, 2), halvora::engine::ArgumentError);
    // The first plane has the right 6 values and the second has 7, so checking the first alone
    // would not be enough.
    const std::vector<std::vector<float>> mixed{std::vector<float>(6), std::vector<float>(7)};
    EXPECT_THROW(FitsWriter::WritePlanes(file, mixed, 3, 2), halvora::engine::ArgumentError);
    EXPECT_THROW(FitsWriter::WritePlanes(file, std::vector<std::vector<float>>{}, 3, 2),
                 halvora::engine::ArgumentError);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));

    // The arguments are valid here and only the folder is missing, which must give an IoError and
    // must not create the folder.
    const fs::path missing = TempDir() / "no-such-folder" / "x.fits";
    const std::vector<std::vector<float>> ok{std::vector<float>(6, 1.0f)};
    EXPECT_THROW(FitsWriter::WritePlanes(missing, ok, 3, 2), halvora::engine::IoError);
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(FitsWriter, ReplacesAnExistingFileWhole) {
    const fs::path file = TempDir() / "replace.fits";
    { std::ofstream(file) << "old content that is not FITS"; }
    const std::vector<std::vector<float>> planes{std::vector<float>(6, 2.5f)};
    FitsWriter::WritePlanes(file, planes, 3, 2);
    // The exact size shows that the old text was replaced, not added to.
    EXPECT_EQ(fs::file_size(file), 5760u);
    EXPECT_EQ(AstropyCheck(file).data[3], 2.5f);
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));
}
