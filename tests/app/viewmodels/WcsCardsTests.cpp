// The cards of a ".wcs" file: numbers and logicals right-aligned, texts quoted with their quotes
// doubled, long cards cut at 80, and the cards FITS cannot hold refused; astropy reads them back.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/Error.h"
#include "app/stacking/SolutionTexts.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// When the pipe cannot be opened the result is empty, so a caller comparing it with an expected
// line fails there and needs no check of its own.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(WcsCardsTest, CardLayout) {
    // A bare value is pushed right to end at column 30: the nine characters of "SIMPLE  =", 20
    // spaces, then T. For CRPIX1 it is 10 characters, 15 spaces and the five of 1.5e3.
    EXPECT_EQ(SolutionTexts::Card("SIMPLE", "T"), SolutionTexts::Pad("SIMPLE  =                    T"));
    EXPECT_EQ(SolutionTexts::Card("CTYPE1", "RA---TAN"), SolutionTexts::Pad("CTYPE1  = 'RA---TAN'          "));
    EXPECT_EQ(SolutionTexts::Card("CRPIX1", "1.5e3", "x"),
              SolutionTexts::Pad("CRPIX1  = " + std::string(15, ' ') + "1.5e3 / x"));
    EXPECT_EQ(SolutionTexts::Card("OBSERVER", "O'Brien"), SolutionTexts::Pad("OBSERVER= 'O''Brien'          "));
    // The comment alone is longer than a card, so the 80 can only come from cutting.
    const std::string longCard = SolutionTexts::Card("HISTORY1", "x", std::string(100, 'c'));
    EXPECT_EQ(longCard.size(), 80u);
    EXPECT_EQ(SolutionTexts::Pad("END"), "END" + std::string(77, ' '));
}

TEST(WcsCardsTest, CardsFitsCannotHoldAreRefused) {
    EXPECT_THROW(SolutionTexts::Card("TOOLONGKEY", "1"), engine::ArgumentError);
    for (const char* value : {"nan", "NaN", "inf", "-Infinity", "1e999"}) {
        SCOPED_TRACE(value);
        // Either outcome passes: a refusal that names the keyword, or a card with a quote at index
        // 10, where the value field begins, so that it reads as text.
        try {
            const std::string card = SolutionTexts::Card("CRVAL1", value);
            // Not read as a number: it must at least not stand as one.
            EXPECT_EQ(card[10], '\'') << card;
        } catch (const engine::ArgumentError& error) {
            EXPECT_NE(std::string(error.what()).find("CRVAL1"), std::string::npos);
        }
    }
}

TEST(WcsCardsTest, AstropyReadsTheCardsBack) {
    const fs::path file = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "cards.wcs";
    std::string text = SolutionTexts::Card("SIMPLE", "T") + SolutionTexts::Card("BITPIX", "8") +
                       SolutionTexts::Card("NAXIS", "0") + SolutionTexts::Card("OBSERVER", "O'Brien", "it's me") +
                       SolutionTexts::Card("CTYPE1", "RA---TAN") + SolutionTexts::Card("CRVAL1", "83.8221") +
                       SolutionTexts::Card("FLAG", "F") + SolutionTexts::Pad("END");
    // Eight cards make 640 bytes; spaces fill the rest of the 2880-byte FITS block. With NAXIS 0
    // no data has to follow.
    text.resize(2880, ' ');
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before python opens it.
    std::ofstream(file, std::ios::binary) << text;
    const std::string script =
        "from astropy.io import fits\n"
        "h = fits.getheader('" + file.string() + "')\n"
        "print(h['OBSERVER'] + '|' + h.comments['OBSERVER'] + '|' + h['CTYPE1'] + '|' + repr(h['CRVAL1']) + '|' + "
        "repr(h['FLAG']) + '|' + repr(h['SIMPLE']))\n";
    const fs::path py = file.string() + ".py";
    std::ofstream(py) << script;
    // With 2>&1 a Python traceback lands in the compared text and shows in the failure.
    const std::string out = Capture("PYENV_VERSION=system python3 '" + py.string() + "' 2>&1");
    EXPECT_EQ(out, "O'Brien|it's me|RA---TAN|83.8221|False|True\n");
}

}  // namespace
}  // namespace halvora::app
