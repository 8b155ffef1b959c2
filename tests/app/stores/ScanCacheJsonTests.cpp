/*
 * Pins the JSON text a FrameResult is stored as, and what reading accepts, by calling
 * ScanCacheJsonContext directly with no database involved. The writing tests build a record, write
 * it and look for exact fragments; the round trips read that text back and compare a second
 * writing with the first. The reading tests feed hand-written or edited JSON and expect either
 * field values or an InvalidDataError. The tests share no state, so their order does not matter.
 */
#include "stores/ScanCacheJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "StoreTestSupport.h"
#include "core/Error.h"
#include "solve/PlateSolution.h"

namespace halvora::app {
namespace {

using engine::FrameResult;
using Json = nlohmann::ordered_json;

// Relies on the ordered JSON type, which keeps members in the order of the text. The default
// nlohmann type sorts keys, and then front() and back() would say nothing about the order of
// writing.
std::vector<std::string> MemberNames(const std::string& text) {
    std::vector<std::string> names;
    const Json j = Json::parse(text);
    for (auto it = j.begin(); it != j.end(); ++it) names.push_back(it.key());
    return names;
}

TEST(ScanCacheJson, RecordHoldsEightyThreeMembersFromPathToIsLightFrame) {
    FrameResult r;
    const std::string text = ScanCacheJsonContext::WriteResult(r);
    const auto names = MemberNames(text);
    // A member added to or dropped from the written record changes this count. It is an ASSERT
    // because front() and back() below need a non-empty list.
    ASSERT_EQ(names.size(), 83u);
    EXPECT_EQ(std::find(names.begin(), names.end(), "SolveNote"), names.end());
    EXPECT_EQ(names.front(), "Path");
    EXPECT_EQ(names.back(), "IsLightFrame");
    for (const char* hidden : {"StarFwhm", "Header", "RejectedFor", "Unusable", "FileSize", "SkyBrightness",
                               "StarSnr", "Stars", "BackgroundMap"})
        EXPECT_EQ(std::find(names.begin(), names.end(), hidden), names.end()) << hidden;
    // Holds because a default record has no text with a space in it; a record with an Object such
    // as "M 31" would contain one.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // An unset pointer or optional is written as null, not left out, so the member count is the
    // same for a sparse record as for a full one.
    EXPECT_NE(text.find("\"Plate\":null"), std::string::npos);
    EXPECT_NE(text.find("\"PsfFwhm\":null"), std::string::npos);
}

TEST(ScanCacheJson, NumbersUseTheShortestCustomaryForm) {
    FrameResult r;
    r.MedianFwhm = 2;
    r.MedianHfr = 0.125;
    // 1e-5 must come out as 1E-05 and 1.5e20 as 1.5E+20: capital E, a signed exponent of at least
    // two digits. The whole number 2 above is written without ".0", which the comma in the
    // searched text proves.
    r.ShapeSignature = std::vector<double>{1e-5, 1.5e20};
    const std::string text = ScanCacheJsonContext::WriteResult(r);
    EXPECT_NE(text.find("\"MedianFwhm\":2,"), std::string::npos);
    EXPECT_NE(text.find("\"MedianHfr\":0.125,"), std::string::npos);
    EXPECT_NE(text.find("\"ShapeSignature\":[1E-05,1.5E+20]"), std::string::npos);
    // A list that is set but empty is written as [], which keeps it apart from an unset one,
    // written as null.
    r.ShapeSignature = std::vector<double>{};
    EXPECT_NE(ScanCacheJsonContext::WriteResult(r).find("\"ShapeSignature\":[]"), std::string::npos);
}

// A rounded measurement can be negative zero; a row written back from what was read keeps it.
TEST(ScanCacheJson, NegativeZeroReadsBackAsItself) {
    FrameResult r;
    r.TailDx = -0.0;
    r.Field = std::make_shared<engine::FieldShape>();
    r.Field->Cols = r.Field->Rows = 1;
    r.Field->Fwhm = {1};
    r.Field->E1 = std::vector<double>(9, 0.0);
    r.Field->E2 = std::vector<double>(9, -0.0);  // -e·sin 2θ of a round star
    r.Field->Count = std::vector<int>(9, 3);
    const std::string text = ScanCacheJsonContext::WriteResult(r);
    const auto back = ScanCacheJsonContext::ReadResult(text);
    ASSERT_TRUE(back);
    // The sign bit has to be tested: -0.0 == 0.0 is true, so a plain comparison would pass even if
    // the sign were lost.
    EXPECT_TRUE(std::signbit(back->TailDx));
    ASSERT_TRUE(back->Field);
    ASSERT_EQ(back->Field->E2.size(), 9u);
    EXPECT_TRUE(std::signbit(back->Field->E2[4]));
    // The counterpart: a positive zero must not pick up a sign on the way.
    EXPECT_FALSE(std::signbit(back->Field->E1[4]));
    EXPECT_EQ(ScanCacheJsonContext::WriteResult(*back), text);
    EXPECT_EQ(Json::parse(text)["TailDx"].get<double>(), 0.0);  // still a number to any reader
}

TEST(ScanCacheJson, TextsEscapeMarkupQuotesAndNonAsciiAsAnIndependentReaderAgrees) {
    FrameResult r;
    r.Object = "M 31 \"core\" <&> 'x' + `y` \xC3\xA9 \xF0\x9F\x94\xAD\ttab";
    const std::string text = ScanCacheJsonContext::WriteResult(r);
    EXPECT_NE(text.find(R"("Object":"M 31 \u0022core\u0022 \u003C\u0026\u003E \u0027x\u0027 \u002B \u0060y\u0060 \u00E9 \uD83D\uDD2D\ttab")"),
              std::string::npos)
        << text;
    const std::string python = ORVELLA_PYTHON_PATH;
    // Python decodes the record from its standard input and prints the text. Equal output shows
    // that the escapes stand for the same characters to a reader that shares no code with the
    // writer.
    auto [rc, out] = test::RunProgram(
        {python, "-c", "import json,sys; sys.stdout.write(json.loads(sys.stdin.read())['Object'])"}, text);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, *r.Object);
}

TEST(ScanCacheJson, NamedLiteralsReadWhereNumbersStand) {
    FrameResult r;
    r.Filter = "NaN";  // a text keeps its value
    std::string text = ScanCacheJsonContext::WriteResult(r);
    // Changes the first match only. A failed ASSERT in a lambda leaves just the lambda, so the
    // test then goes on with the text unchanged.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"PsfFwhm\":null", "\"PsfFwhm\":\"Infinity\"");
    // Works because an unset MedianFwhm is written as a bare 0; the result is a quoted name where
    // a number is expected.
    replace("\"MedianFwhm\":0", "\"MedianFwhm\":\"NaN\"");
    replace("\"ShapeSignature\":null", "\"ShapeSignature\":[\"-Infinity\",1]");
    auto back = ScanCacheJsonContext::ReadResult(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::isinf(*back->PsfFwhm) && *back->PsfFwhm > 0);
    EXPECT_TRUE(std::isnan(back->MedianFwhm));
    EXPECT_EQ((*back->ShapeSignature)[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(back->Filter, "NaN");
}

TEST(ScanCacheJson, ReadingRulesTable) {
    struct Case {
        const char* name;
        const char* text;
        // True means reading must throw InvalidDataError; false means it must not throw, and the
        // values of several such records are checked after the loop.
        bool fails;
    };
    // Plain numbers, flags and elements of number arrays refuse null, while texts, text list
    // elements and whole arrays of the field accept it. Members with unknown names are skipped
    // with whatever they contain. 3000000000 fails because it exceeds 2147483647, the largest
    // 32-bit signed integer.
    const Case cases[] = {
        {"null star count", R"({"NStars":null})", true},
        {"number in a string", R"({"MedianFwhm":"1.5"})", true},
        {"fraction for an integer", R"({"NStars":1.5})", true},
        {"integer out of range", R"({"NStars":3000000000})", true},
        {"trailing comma", R"({"NStars":1,})", true},
        {"comment", R"({"NStars":1 /* x */})", true},
        {"array instead of record", R"([1])", true},
        {"number for a text", R"({"Filter":3})", true},
        {"field as a string", R"({"Field":"x"})", true},
        {"unknown member skipped", R"({"nstars":7,"Whatever":{"a":[1]}})", false},
        {"stored-apart members skipped", R"({"Header":{"A":"B"},"Stars":[1,2]})", false},
        {"an earlier build's solve note skipped", R"({"PlateVersion":"r2 db","SolveNote":"budget spent","NStars":5})", false},
        {"empty field", R"({"Field":{}})", false},
        {"null for a plain number", R"({"MedianFwhm":null})", true},
        {"null in a number array", R"({"ShapeSignature":[1.5,null]})", true},
        {"null in the field's numbers", R"({"Field":{"Fwhm":[null]}})", true},
        {"null arrays in the field", R"({"Field":{"Cols":1,"Fwhm":null,"E1":null,"E2":null,"Count":null}})", false},
        {"number for the field's counts", R"({"Field":{"Count":3}})", true},
        {"null for the field's columns", R"({"Field":{"Cols":null}})", true},
        {"null for a record in the plate", R"({"Plate":{"RaDeg":null}})", true},
        {"number in a text list", R"({"Reasons":["a",2]})", true},
        {"null for a flag", R"({"Measured":null})", true},
        {"null text and null list element", R"({"Path":null,"Reasons":["soft stars",null]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            EXPECT_THROW(ScanCacheJsonContext::ReadResult(c.text), engine::InvalidDataError);
        } else {
            EXPECT_NO_THROW(ScanCacheJsonContext::ReadResult(c.text));
        }
    }
    // The JSON text null is no error: it gives an empty result.
    EXPECT_FALSE(ScanCacheJsonContext::ReadResult("null"));
    // Member names are matched with case, so "nstars" counts as unknown and NStars keeps its
    // default of 0.
    auto skipped = ScanCacheJsonContext::ReadResult(R"({"nstars":7})");
    EXPECT_EQ(skipped->NStars, 0);
    // An empty object still creates a field with default values; it is not the same as having no
    // field.
    auto field = ScanCacheJsonContext::ReadResult(R"({"Field":{}})");
    ASSERT_TRUE(field->Field);
    EXPECT_EQ(*field->Field, engine::FieldShape{});
    auto nullArrays = ScanCacheJsonContext::ReadResult(R"({"Field":{"Rows":2,"Fwhm":null,"E1":[0.5],"Count":null}})");
    ASSERT_TRUE(nullArrays->Field);
    EXPECT_EQ(nullArrays->Field->Rows, 2);
    EXPECT_TRUE(nullArrays->Field->Fwhm.empty());
    EXPECT_EQ(nullArrays->Field->E1, std::vector<double>{0.5});
    EXPECT_TRUE(nullArrays->Field->Count.empty());
    // A null in a text list becomes an empty text and keeps its place, so two elements stay two.
    auto nulls = ScanCacheJsonContext::ReadResult(R"({"Path":null,"Verdict":null,"Reasons":["soft stars",null]})");
    EXPECT_EQ(nulls->Path, "");
    EXPECT_EQ(nulls->Verdict, "");
    EXPECT_EQ(nulls->Reasons, (std::vector<std::string>{"soft stars", ""}));
    // A record an earlier build wrote with the solver's note still reads whole around it.
    auto earlier = ScanCacheJsonContext::ReadResult(R"({"PlateVersion":"r2 db","SolveNote":"budget spent","NStars":5})");
    EXPECT_EQ(earlier->NStars, 5);
    EXPECT_EQ(earlier->PlateVersion, "r2 db");
    // A member missing from the text keeps the record's own default, which for AnalysisBin is 1
    // and not 0.
    auto defaults = ScanCacheJsonContext::ReadResult(R"({"Path":"/x.fits"})");
    EXPECT_EQ(defaults->AnalysisBin, 1);
    EXPECT_TRUE(defaults->Reasons.empty());
}

TEST(ScanCacheJson, ComputedMembersAreRecomputedOnReading) {
    FrameResult dark;
    dark.ImageType = "Dark";
    dark.PsfFwhm = 2;
    dark.PixelScale = 1.5;
    std::string text = ScanCacheJsonContext::WriteResult(dark);
    // Both edits plant a false value that reading must ignore. The lengths 20 and 14 cover the
    // searched texts exactly, and the space after true is harmless JSON whitespace. If a searched
    // text were missing, replace would throw and fail the test.
    text.replace(text.find("\"IsLightFrame\":false"), 20, "\"IsLightFrame\":true ");
    text.replace(text.find("\"FwhmArcsec\":3"), 14, "\"FwhmArcsec\":9");
    auto back = ScanCacheJsonContext::ReadResult(text);
    EXPECT_FALSE(back->IsLightFrame());
    // Derived from the stored parts: 2 pixels times 1.5 arcseconds per pixel is 3, not the planted
    // 9.
    EXPECT_EQ(back->FwhmArcsec(), 3.0);
}

TEST(ScanCacheJson, PlateSolutionRoundTripsWithAllFourteenMembers) {
    FrameResult r;
    auto plate = std::make_shared<engine::solve::PlateSolution>();
    plate->RaDeg = 83.8221;
    plate->DecDeg = -5.3911;
    plate->PixelScaleArcsec = 1.2;
    plate->Matched = 42;
    plate->SensorWidth = 4144;
    plate->SensorHeight = 2822;
    plate->CdYY = -3.3e-4;
    plate->FovWidthDeg = std::numeric_limits<double>::quiet_NaN();
    r.Plate = plate;
    const std::string text = ScanCacheJsonContext::WriteResult(r);
    // Pins the order of the members too. -3.3e-4 is written as -0.00033, without an exponent, and
    // the NaN as a quoted name because JSON has no number for it.
    EXPECT_NE(text.find(R"("Plate":{"RaDeg":83.8221,"DecDeg":-5.3911,"PixelScaleArcsec":1.2,"RotationDeg":0,"FovWidthDeg":"NaN","FovHeightDeg":0,"Matched":42,"SensorWidth":4144,"SensorHeight":2822,"CdXX":0,"CdXY":0,"CdYX":0,"CdYY":-0.00033,"HasWcs":true})"),
              std::string::npos)
        << text;
    auto back = ScanCacheJsonContext::ReadResult(text);
    ASSERT_TRUE(back->Plate);
    EXPECT_EQ(back->Plate->Matched, 42);
    EXPECT_EQ(back->Plate->CdYY, -3.3e-4);
    EXPECT_TRUE(std::isnan(back->Plate->FovWidthDeg));
    // Comparing the texts also covers the NaN member, which would be unequal to itself if compared
    // as a number.
    EXPECT_EQ(ScanCacheJsonContext::WriteResult(*back), text);
}

TEST(ScanCacheJson, HeaderMapTexts) {
    engine::HeaderMap empty;
    EXPECT_EQ(ScanCacheJsonContext::WriteHeader(&empty), "{}");
    // No map and an empty map are different texts, and reading below keeps them apart.
    EXPECT_EQ(ScanCacheJsonContext::WriteHeader(nullptr), "null");
    EXPECT_EQ(ScanCacheJsonContext::ReadHeader("{}")->Size(), 0u);
    EXPECT_FALSE(ScanCacheJsonContext::ReadHeader("null"));
    // "Gain" and "gain" stay two entries, and the null value of "X" does not drop its key, which
    // makes three.
    auto map = ScanCacheJsonContext::ReadHeader(R"({"Gain":"100","gain":"5","X":null})");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->Size(), 3u);  // keys compared with case
    EXPECT_THROW(ScanCacheJsonContext::ReadHeader(R"({"A":1})"), engine::InvalidDataError);
    EXPECT_THROW(ScanCacheJsonContext::ReadHeader(R"([])"), engine::InvalidDataError);
}

}  // namespace
}  // namespace halvora::app
