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

struct Checked {
    std::map<std::string, std::pair<std::string, std::string>> cards;  // keyword → (type, value)
    std::vector<std::string> order;
    std::string shape;
    std::vector<float> data;
};

fs::path TempDir() {
    const fs::path dir = fs::temp_directory_path() / ("orvella-fitswriter-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the file back with astropy (warnings are failures) and returns its cards and data.
Checked AstropyCheck(const fs::path& file) {
    const fs::path dataOut = fs::path(file).concat(".check.bin");
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/stacking_fits_check.py' '" + file.string() + "' '" + dataOut.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start the check script");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("astropy check failed: " + output);
    Checked result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CARD\t", 0) == 0) {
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
    result.data.resize(bytes.size() / 4);
    std::memcpy(result.data.data(), bytes.data(), result.data.size() * 4);
    fs::remove(dataOut);
    return result;
}

std::vector<float> RandomPlane(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1000, 70000);
    std::vector<float> plane(n);
    for (float& v : plane) v = u(rng);
    return plane;
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

TEST(FitsWriter, CardLayoutTable) {
    struct Case {
        const char* keyword;
        const char* value;
        const char* expected;  // the card without its trailing padding
    };
    const Case cases[] = {
        {"Filter", "Ha", "FILTER  =                 'Ha'"},
        {"OBSERVER", "O'Neil", "OBSERVER=            'O''Neil'"},
        {"GAIN", "1.5e3", "GAIN    =                1.5E3"},
        {"OFFSET", "-12", "OFFSET  =                  -12"},
        {"DATE-OBS", "2024-03-01T21:04:05", "DATE-OBS= '2024-03-01T21:04:05'"},
        {"SIMPLE", "T", "SIMPLE  =                    T"},
        // Values FITS cannot hold bare are quoted, never written as bare non-numbers.
        {"HVGAINR", "NaN", "HVGAINR =                'NaN'"},
        {"HVGAING", "Infinity", "HVGAING =           'Infinity'"},
        {"HVGAINB", "1e400", "HVGAINB =              '1e400'"},
        {"HVSCALE", "0x1p3", "HVSCALE =              '0x1p3'"},
    };
    for (const Case& c : cases) {
        const std::string card = FitsWriter::Card(c.keyword, c.value);
        ASSERT_EQ(card.size(), 80u) << c.keyword;
        EXPECT_EQ(card.substr(0, std::strlen(c.expected)), c.expected) << c.keyword;
        EXPECT_EQ(card.find_first_not_of(' ', std::strlen(c.expected)), std::string::npos) << c.keyword;
    }
    EXPECT_EQ(FitsWriter::Card("BITPIX", "-32", "32-bit floating point").substr(0, 54),
              "BITPIX  =                  -32 / 32-bit floating point");
    EXPECT_THROW(FitsWriter::Card("TOOLONGKEY", "1"), halvora::engine::ArgumentError);
    EXPECT_THROW(FitsWriter::Card("BAD KEY", "1"), halvora::engine::ArgumentError);
}

TEST(FitsWriter, LongTextIsCutInsideItsQuotes) {
    const std::string longText(100, 'x');
    const std::string card = FitsWriter::Card("OBJECT", longText);
    ASSERT_EQ(card.size(), 80u);
    EXPECT_EQ(card.substr(10, 1), "'");
    EXPECT_EQ(card.back(), '\'');
    // Doubled quotes are never split at the cut.
    std::string quotes(67, 'a');
    quotes += "''''";
    const std::string cut = FitsWriter::Card("OBJECT", quotes);
    const std::string inner = cut.substr(11, cut.rfind('\'') - 11);
    size_t run = 0;
    for (size_t i = inner.size(); i > 0 && inner[i - 1] == '\''; --i) ++run;
    EXPECT_EQ(run % 2, 0u);
}

TEST(FitsWriter, MonoLayoutAndPadding) {
    const fs::path file = TempDir() / "mono.fits";
    const std::vector<std::vector<float>> planes{{1, 2, 3, 4, 5, std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_TRUE(FitsWriter::WritePlanes(file, planes, 3, 2).empty());
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), 5760u);
    EXPECT_EQ(bytes.substr(160, 30), "NAXIS   =                    2");
    EXPECT_EQ(bytes.find("NAXIS3"), std::string::npos);
    // 24 data bytes, the NaN stored as 0.0, then 2856 zero bytes.
    EXPECT_EQ(bytes.substr(2880, 4), std::string("\x3f\x80\x00\x00", 4));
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
    const int w = 37, h = 23;
    std::vector<std::vector<float>> planes{RandomPlane(size_t(w) * h, 1), RandomPlane(size_t(w) * h, 2),
                                           RandomPlane(size_t(w) * h, 3)};
    planes[0][0] = -0.0f;
    planes[1][1] = 1e-40f;  // subnormal
    planes[2][2] = std::numeric_limits<float>::quiet_NaN();
    const Cards cards{{"IMAGETYP", "Master Light"}, {"NCOMBINE", "12"},    {"SOFTWARE", "Orvella"},
                      {"hvgainr", "1.2345"},        {"HVGAING", "1"},      {"HVGAINB", "0.8765"},
                      {"EXPTIME", "3600.125"},      {"HVCOVX0", "3"},      {"HVCOVY0", "4"},
                      {"HVCOVX1", "33"},            {"HVCOVY1", "20"},     {"DATE-OBS", "2024-03-01T21:04:05"}};
    const fs::path file = TempDir() / "colour.fits";
    EXPECT_TRUE(FitsWriter::WritePlanes(file, planes, w, h, cards).empty());
    const Checked checked = AstropyCheck(file);
    EXPECT_EQ(checked.shape, "3 23 37");
    ASSERT_EQ(checked.data.size(), size_t(3) * w * h);
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const float expected = std::isnan(planes[p][i]) ? 0.0f : planes[p][i];
            ASSERT_TRUE(SameBits(checked.data[p * w * h + i], expected)) << p << " " << i;
        }
    const std::vector<std::string> order{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3"};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(checked.order[i], order[i]);
    EXPECT_EQ(checked.cards.at("NAXIS3").second, "3");
    EXPECT_EQ(checked.cards.at("IMAGETYP"), (std::pair<std::string, std::string>{"str", "Master Light"}));
    EXPECT_EQ(checked.cards.at("NCOMBINE"), (std::pair<std::string, std::string>{"int", "12"}));
    EXPECT_EQ(checked.cards.at("HVGAINR"), (std::pair<std::string, std::string>{"float", "1.2345"}));
    EXPECT_EQ(checked.cards.at("HVGAING"), (std::pair<std::string, std::string>{"int", "1"}));
    EXPECT_EQ(checked.cards.at("HVGAINB"), (std::pair<std::string, std::string>{"float", "0.8765"}));
    EXPECT_EQ(checked.cards.at("EXPTIME"), (std::pair<std::string, std::string>{"float", "3600.125"}));
    EXPECT_EQ(checked.cards.at("HVCOVX1"), (std::pair<std::string, std::string>{"int", "33"}));
    EXPECT_EQ(checked.cards.at("DATE-OBS").second, "2024-03-01T21:04:05");
}

TEST(FitsWriter, HostileCallerCardsCannotBreakTheFile) {
    const Cards cards{{"TOOLONGKEY", "1"},
                      {"NAXIS1", "99999"},
                      {"naxis", "7"},
                      {"SIMPLE", "F"},
                      {"END", ""},
                      {"EXTEND", "T"},
                      {"BZERO", "32768"},
                      {"BAD KEY", "x"},
                      {"", "nothing"},
                      {"OBJECT", std::string(200, 'Q') + "'"},
                      {"NOTE", "line\nbreak\x01 and \xC3\xA9"},
                      {"HVGAINR", "NaN"},
                      {"HVGAING", "-Infinity"},
                      {"HVGAINB", "1e999"},
                      {"HISTORY", std::string(120, 'h')},
                      {"OBJECT", "second"},
                      {"HVCOVX0", "12"}};
    const fs::path file = TempDir() / "hostile.fits";
    const std::vector<std::vector<float>> planes{RandomPlane(20, 5)};
    const auto dropped = FitsWriter::WritePlanes(file, planes, 5, 4, cards);
    EXPECT_EQ(dropped.size(), 10u);
    for (const auto& reason : dropped) EXPECT_FALSE(reason.empty());
    const Checked checked = AstropyCheck(file);  // fails on any warning or verification problem
    EXPECT_EQ(checked.shape, "4 5");
    EXPECT_EQ(checked.cards.at("NAXIS1").second, "5");
    EXPECT_EQ(checked.cards.at("NAXIS").second, "2");
    EXPECT_EQ(checked.cards.count("BZERO"), 0u);
    EXPECT_EQ(checked.cards.at("OBJECT").second, std::string(68, 'Q'));
    EXPECT_EQ(checked.cards.at("NOTE").second, "line?break? and ??");
    EXPECT_EQ(checked.cards.at("HVGAINR"), (std::pair<std::string, std::string>{"str", "NaN"}));
    EXPECT_EQ(checked.cards.at("HVGAINB"), (std::pair<std::string, std::string>{"str", "1e999"}));
    EXPECT_EQ(checked.cards.at("HVCOVX0"), (std::pair<std::string, std::string>{"int", "12"}));
    for (size_t i = 0; i < 20; ++i) EXPECT_TRUE(SameBits(checked.data[i], planes[0][i]));
}

TEST(FitsWriter, ThirtySixCardsFillOneBlockExactly) {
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
    fs::remove(file);
    const std::vector<std::vector<float>> wrong{std::vector<float>(5)};
    EXPECT_THROW(FitsWriter::WritePlanes(file, wrong, 3, 2), halvora::engine::ArgumentError);
    const std::vector<std::vector<float>> mixed{std::vector<float>(6), std::vector<float>(7)};
    EXPECT_THROW(FitsWriter::WritePlanes(file, mixed, 3, 2), halvora::engine::ArgumentError);
    EXPECT_THROW(FitsWriter::WritePlanes(file, std::vector<std::vector<float>>{}, 3, 2),
                 halvora::engine::ArgumentError);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));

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
    EXPECT_EQ(fs::file_size(file), 5760u);
    EXPECT_EQ(AstropyCheck(file).data[3], 2.5f);
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".part")));
}
