/*
 * Defines the settings file format by example: string escapes, number forms, layout, the strict
 * reading rules and the date texts. A small record, Sample, passes through the same Serialize and
 * Deserialize calls as the real saved records, whose defaults are checked at the end. Writing and
 * reading are tested against each other, so a value must survive the trip through text unchanged.
 * The whole run can be repeated under another process locale, which must not alter any expected
 * text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "base/SavedRecords.h"
#include "base/SettingsJson.h"
#include "core/Error.h"

using namespace halvora::app;

namespace {
// Under ORVELLA_SET_LOCALE the process adopts the environment's locale, as the application does.
struct LocaleFromEnvironment : ::testing::Environment {
    // Runs before the first test. The empty locale name means "take it from the environment";
    // without this call a C++ process stays in the "C" locale, and a decimal comma could never
    // reach the number code.
    void SetUp() override {
        if (std::getenv("ORVELLA_SET_LOCALE")) {
            ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        }
    }
};
// Registered from a namespace-scope initialiser because it has to happen before the tests are run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kLocale = ::testing::AddGlobalTestEnvironment(new LocaleFromEnvironment);

// Has a plain and an optional double, an integer, a nullable string, a list and a map. The nonzero
// defaults let a test tell a member that was absent from one that was read as zero.
struct Sample {
    double Number = 2.5;
    std::optional<double> Maybe;
    int32_t Count = 7;
    NullableString Text = std::string("x");
    std::vector<NullableString> List;
    OrderedMap<int64_t> Map;
    // Built once, on first use, and shared by later calls. The order of the Add calls is the order
    // in which members are written.
    static const RecordDescription<Sample>& JsonDescription() {
        static const RecordDescription<Sample> d = [] {
            RecordDescription<Sample> r;
            r.Add("Number", &Sample::Number)
                .Add("Maybe", &Sample::Maybe)
                .Add("Count", &Sample::Count)
                .Add("Text", &Sample::Text)
                .Add("List", &Sample::List)
                .Add("Map", &Sample::Map);
            return r;
        }();
        return d;
    }
};
}  // namespace

TEST(SettingsJsonEscape, CharactersAsTheFilesWriteThem) {
    struct Case {
        // A std::string rather than a char pointer, because one input contains a NUL byte that
        // would end a C string early.
        std::string in;
        std::string out;
    };
    // Two cases worked out: U+1F52D less 0x10000 is 0xF52D, whose upper ten bits 0x3D give D83D
    // and lower ten bits 0x12D give DD2D. Malformed UTF-8 costs one U+FFFD for each bad byte,
    // hence two for the overlong form and three for the encoded surrogate.
    const Case cases[] = {
        {"plain /path", "\"plain /path\""},
        {"caf\xC3\xA9", "\"caf\\u00E9\""},
        {"a+b", "\"a\\u002Bb\""},
        {"say \"hi\"", "\"say \\u0022hi\\u0022\""},
        {"<&>'`", "\"\\u003C\\u0026\\u003E\\u0027\\u0060\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\xE2\x80\xB3", "\"\\u2033\""},
        {"\xF0\x9F\x94\xAD", "\"\\uD83D\\uDD2D\""},  // U+1F52D beyond the basic plane: a surrogate pair
        {"bad\xFFhere", "\"bad\\uFFFDhere\""},         // invalid UTF-8 never blocks a save
        {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},            // overlong form
        {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},  // encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeJsonString(c.in), c.out) << c.in;
}

TEST(SettingsJsonWriter, IndentedLayoutWithEmptyContainersOnOneLine) {
    Sample s;
    // A missing string inside a list is written as null and keeps its place, so indexes do not
    // shift.
    s.List = {std::string("a"), std::nullopt};
    s.Map.Set("k", 5);
    const std::string text = SettingsJsonContext::Serialize(s);
    EXPECT_EQ(text,
              "{\n"
              "  \"Number\": 2.5,\n"
              "  \"Maybe\": null,\n"
              "  \"Count\": 7,\n"
              "  \"Text\": \"x\",\n"
              "  \"List\": [\n"
              "    \"a\",\n"
              "    null\n"
              "  ],\n"
              "  \"Map\": {\n"
              "    \"k\": 5\n"
              "  }\n"
              "}");
    Sample empty;
    empty.Text.reset();
    EXPECT_NE(SettingsJsonContext::Serialize(empty).find("\"List\": [],\n  \"Map\": {}\n}"), std::string::npos);
    EXPECT_NE(SettingsJsonContext::Serialize(empty).find("\"Text\": null"), std::string::npos);
}

TEST(SettingsJsonWriter, DoublesInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    // The neighbouring cases mark where the exponent form begins: 123456789012345 is still plain
    // but 1e15 is not, and 0.0001 is plain but 1e-05 is not. The exponent has a sign and at least
    // two digits. 0.1 + 0.2 needs 17 digits to come back as the same double.
    const Case cases[] = {
        {1280, "1280"}, {0.125, "0.125"}, {1e-05, "1E-05"}, {1.5e20, "1.5E+20"}, {0.1, "0.1"},
        {-2.5, "-2.5"}, {1e15, "1E+15"}, {123456789012345, "123456789012345"}, {0.0001, "0.0001"},
        {0.1 + 0.2, "0.30000000000000004"}, {5e-324, "5E-324"}, {1.7976931348623157e308, "1.7976931348623157E+308"},
    };
    for (const auto& c : cases) {
        Sample s;
        s.Number = c.value;
        const std::string text = SettingsJsonContext::Serialize(s);
        // The trailing comma and newline stop a longer number from matching by its prefix, as
        // 0.125 would match inside 0.1251.
        EXPECT_NE(text.find(std::string("\"Number\": ") + c.text + ",\n"), std::string::npos) << c.text;
        const auto back = SettingsJsonContext::Deserialize<Sample>(text);
        ASSERT_TRUE(back);
        // Exact equality is intended: the shortest text must still identify the same double, down
        // to 5e-324.
        EXPECT_EQ(back->Number, c.value) << c.text;
    }
}

TEST(SettingsJsonWriter, NonFiniteFailsStrictWritesAndIsRepairedWhenAsked) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Sample s;
        s.Number = bad;
        s.Maybe = bad;
        // JSON has no spelling for NaN or infinity, so without a repair list the write fails
        // instead of producing a file the reader would reject.
        EXPECT_THROW(SettingsJsonContext::Serialize(s), halvora::engine::FormatError);
        std::vector<std::string> repairs;
        const std::string text = SettingsJsonContext::Serialize(s, &repairs);
        // Passing a list selects repair: each replaced member is named in writing order. Number
        // falls back to its default of 2.5, while the optional Maybe becomes null.
        EXPECT_EQ(repairs, (std::vector<std::string>{"Number", "Maybe"}));
        const auto back = SettingsJsonContext::Deserialize<Sample>(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Number, 2.5);  // the record's default
        EXPECT_FALSE(back->Maybe.has_value());
    }
}

TEST(SettingsJsonReader, AcceptsWhatTheDialectAllows) {
    // Members in any order, unknown ones skipped whatever their value, last duplicate wins,
    // names matched with case, every JSON escape accepted.
    const auto s = SettingsJsonContext::Deserialize<Sample>(
        "\t{ \"Count\" : 3, \"Unknown\": {\"a\": [1, {\"b\": null}]}, \"number\": 9, \"Count\": 4,"
        " \"Text\": \"\\u00e9\\/\\\"\\ud83d\\udd2d\", \"Map\": {\"z\": 1, \"a\": 2, \"z\": 3},"
        " \"Maybe\": -0.5e1 }\r\n ");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Count, 4);
    // "number" differs in case, so its 9 is skipped as an unknown member and the default stays.
    EXPECT_EQ(s->Number, 2.5);
    EXPECT_EQ(s->Text, std::string("\xC3\xA9/\"\xF0\x9F\x94\xAD"));
    ASSERT_EQ(s->Map.Size(), 2u);
    EXPECT_EQ(s->Map.Entries()[0], (std::pair<std::string, int64_t>{"z", 3}));  // first place, last value
    EXPECT_EQ(s->Map.Entries()[1], (std::pair<std::string, int64_t>{"a", 2}));
    EXPECT_EQ(s->Maybe, -5.0);
    // A null document gives an empty result, whereas "{}" gives a record full of defaults; callers
    // have to tell the two apart.
    EXPECT_FALSE(SettingsJsonContext::Deserialize<Sample>("null"));
    const auto empty = SettingsJsonContext::Deserialize<Sample>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count, 7);
    // A whole number reads as a double; integer members take 64-bit extremes.
    const auto big = SettingsJsonContext::Deserialize<Sample>(
        "{\"Number\": 12, \"Map\": {\"min\": -9223372036854775808, \"max\": 9223372036854775807}}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->Number, 12.0);
    // These extremes would be lost if map values went through a double, which has only 53 bits of
    // precision.
    EXPECT_EQ(*big->Map.Find("min"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(*big->Map.Find("max"), std::numeric_limits<int64_t>::max());
}

TEST(SettingsJsonReader, RejectsEverythingOutsideTheDialect) {
    // The inner "[]" adds one level to the repeated brackets: 64 + 1 = 65 here and 63 + 1 = 64
    // below. 64 is the deepest nesting accepted.
    const std::string deep65 = std::string(64, '[') + "[]" + std::string(64, ']');
    const std::string deep64 = std::string(63, '[') + "[]" + std::string(63, ']');
    // Never closed and far past the limit: the parser must stop at the depth check, since
    // recursing once per bracket could exhaust the stack.
    const std::string hugeDepth = std::string(200000, '[');
    // Each text breaks one rule. Integers reject any fraction or exponent, even for whole values
    // such as 1.0 and 1e2, and 2147483648 is one past the int32 range. A double that overflows,
    // such as 1e400, is an error and does not become infinity. Invalid UTF-8 is refused on
    // reading, although the writer replaces it.
    const char* cases[] = {
        "",
        "   ",
        "{\"Number\": 1 /* c */}",
        "{\"Number\": 1, // c\n}",
        "{\"Number\": 1,}",
        "{\"List\": [\"a\",]}",
        "{\"Number\": NaN}",
        "{\"Number\": Infinity}",
        "{\"Number\": \"1\"}",
        "{\"Number\": 1e400}",
        "{\"Number\": -1e400}",
        "{\"Number\": null}",
        "{\"Number\": 01}",
        "{\"Number\": 1.}",
        "{\"Number\": .5}",
        "{\"Number\": +1}",
        "{\"Number\": 0x10}",
        "{\"Count\": 1.0}",
        "{\"Count\": 1e2}",
        "{\"Count\": 2147483648}",
        "{\"Count\": -2147483649}",
        "{\"Count\": true}",
        "{\"Map\": {\"a\": 9223372036854775808}}",
        "{\"Map\": {\"a\": \"1\"}}",
        "{\"Map\": []}",
        "{\"List\": {}}",
        "{\"List\": [1]}",
        "{\"Text\": 5}",
        "{\"Text\": \"\\ud800\"}",
        "{\"Text\": \"\\udc00x\"}",
        "{\"Text\": \"\\x41\"}",
        "{\"Text\": \"tab\there\"}",
        "{\"Text\": \"bad\xFF\"}",
        "{\"Text\": \"open}",
        "{} {}",
        "{} x",
        "[]",
        "\"text\"",
        "{\"Number\": 1",
        "{\"Number\" 1}",
        "{'Number': 1}",
        "{\"Number\": tru}",
        "\xEF\xBB\xBF{}",  // the byte-order mark is the file loader's business, not the parser's
    };
    for (const char* text : cases) {
        EXPECT_THROW(SettingsJsonContext::Deserialize<Sample>(text), halvora::engine::InvalidDataError) << text;
    }
    EXPECT_THROW(SettingsJsonContext::Deserialize<Sample>("{\"X\": " + deep65 + "}"),
                 halvora::engine::InvalidDataError);
    // The object itself counts as a level. Removing one outer pair leaves 63 arrays, and 63 + 1
    // just fits; the skipped value of an unknown member is held to the same limit.
    EXPECT_NO_THROW(SettingsJsonContext::Deserialize<Sample>("{\"X\": " + deep64.substr(1, deep64.size() - 2) + "}"));
    EXPECT_THROW(SettingsJsonContext::Deserialize<Sample>(hugeDepth), halvora::engine::InvalidDataError);
    EXPECT_THROW(ParseJson(deep65), halvora::engine::InvalidDataError);
    EXPECT_NO_THROW(ParseJson(deep64));
}

TEST(SettingsJsonReader, ErrorsAreOneSentenceNamingTheMember) {
    try {
        SettingsJsonContext::Deserialize<Sample>("{\"List\": [\"a\", 3]}");
        // Reached only if the bad list was accepted. An exception of another type is not caught
        // here and fails the test too.
        FAIL();
    } catch (const halvora::engine::InvalidDataError& e) {
        // The path uses a zero-based index, so the number 3, second in the list, is List[1].
        EXPECT_STREQ(e.what(), "The settings value List[1] must be a string.");
    }
}

TEST(SettingsDateTime, WrittenFormsOfTheTable) {
    struct Case {
        int y, mo, d, h, mi, s;
        // Counts 100 ns units, from 0 to 9'999'999. Written without trailing zeros, 2'500'000
        // becomes ".25" and 1 becomes ".0000001"; zero drops the point as well.
        int64_t fraction;
        DateTime::Kind kind;
        // Minutes east of UTC, used with Local: -(3 * 60 + 30) = -210 is written as "-03:30".
        int offset;
        const char* text;
    };
    using K = DateTime::Kind;
    const Case cases[] = {
        {2024, 5, 1, 22, 13, 5, 2'500'000, K::Local, 120, "2024-05-01T22:13:05.25+02:00"},
        {2024, 5, 1, 22, 13, 5, 0, K::Local, 120, "2024-05-01T22:13:05+02:00"},
        {2025, 1, 31, 20, 15, 42, 5'000'000, K::Utc, 0, "2025-01-31T20:15:42.5Z"},
        {2025, 1, 31, 20, 15, 42, 0, K::Utc, 0, "2025-01-31T20:15:42Z"},
        {1, 1, 1, 0, 0, 0, 0, K::Unspecified, 0, "0001-01-01T00:00:00"},
        {9999, 12, 31, 23, 59, 59, 9'999'999, K::Local, -(3 * 60 + 30), "9999-12-31T23:59:59.9999999-03:30"},
        {2000, 2, 29, 1, 2, 3, 1, K::Unspecified, 0, "2000-02-29T01:02:03.0000001"},
    };
    for (const auto& c : cases) {
        const auto t = DateTime::FromParts(c.y, c.mo, c.d, c.h, c.mi, c.s, c.fraction, c.kind, c.offset);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->ToIso(), c.text);
        EXPECT_EQ(DateTime::ParseIso(c.text), t) << c.text;
    }
    // Tick origins known from the customary 100-ns clock: 1970-01-01 and 2000-01-01.
    EXPECT_EQ(DateTime::FromParts(1970, 1, 1, 0, 0, 0)->Ticks, 621355968000000000);
    // 10957 days lie between the two dates; at 864,000,000,000 ticks a day that is the difference
    // of 9,466,848,000,000,000.
    EXPECT_EQ(DateTime::FromParts(2000, 1, 1, 0, 0, 0)->Ticks, 630822816000000000);
    // Zero ticks is the first instant of year 1, with no zone suffix because the kind is
    // unspecified.
    EXPECT_EQ(DateTime().ToIso(), "0001-01-01T00:00:00");
}

TEST(SettingsDateTime, ReadingAcceptsIsoFormsOnly) {
    struct Case {
        const char* text;
        const char* normalised;  // nullptr: rejected
    };
    // A missing time means midnight and missing seconds mean zero. Digits after the seventh are
    // cut, not rounded: .123456789 becomes .1234567. 1900 has no 29 February, being divisible by
    // 100 but not by 400. A zone is refused when no time comes before it.
    const Case cases[] = {
        {"2024-05-01", "2024-05-01T00:00:00"},
        {"2024-05-01T22:13", "2024-05-01T22:13:00"},
        {"2024-05-01T22:13:05.123456789Z", "2024-05-01T22:13:05.1234567Z"},
        {"2024-05-01T22:13:05-05", "2024-05-01T22:13:05-05:00"},
        {"2024-02-29T00:00:00", "2024-02-29T00:00:00"},
        {"2023-02-29T00:00:00", nullptr},
        {"1900-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-05-01T24:00:00", nullptr},
        {"2024-05-01T22:60", nullptr},
        {"2024-05-01 22:13:05", nullptr},
        {"2024-05-01T22:13:05.", nullptr},
        {"2024-05-01T22:13:05+15:00", nullptr},
        {"0000-01-01", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
        {"2024-5-1", nullptr},
        {"2024-05-01Z", nullptr},
    };
    for (const auto& c : cases) {
        const auto t = DateTime::ParseIso(c.text);
        if (c.normalised) {
            ASSERT_TRUE(t) << c.text;
            EXPECT_EQ(t->ToIso(), c.normalised);
        } else {
            EXPECT_FALSE(t) << c.text;
        }
    }
}

TEST(SettingsDateTime, TicksRoundTripThroughText) {
    // The fixed seed gives the same 2000 values on each run, so a failure can be reproduced.
    std::mt19937_64 rng(42);
    const int64_t maxTicks = DateTime::FromParts(9999, 12, 31, 23, 59, 59, 9'999'999)->Ticks;
    for (int i = 0; i < 2000; ++i) {
        DateTime t;
        // The + 1 makes the last tick of year 9999 a possible value, and the remainder never goes
        // beyond it.
        t.Ticks = static_cast<int64_t>(rng() % static_cast<uint64_t>(maxTicks + 1));
        t.TimeKind = DateTime::Kind::Local;
        // The remainder is 0 to 1680, so offsets run from -840 to 840 minutes, that is from -14:00
        // to +14:00.
        t.OffsetMinutes = static_cast<int32_t>(rng() % 1681) - 840;
        const auto back = DateTime::ParseIso(t.ToIso());
        ASSERT_TRUE(back) << t.ToIso();
        EXPECT_EQ(*back, t) << t.ToIso();
    }
}

TEST(SavedRecordsJson, NewRecordsWriteTheirDefaults) {
    const std::string frame = SettingsJsonContext::Serialize(SavedFrame());
    for (const char* member : {"Style", "TitleFont", "SubtitleFont", "FrameHex", "LineHex", "TextHex", "NotesFont",
                               "NotesMarkHex", "NotesTextHex", "LogoPath", "LogoPlace"}) {
        EXPECT_NE(frame.find(std::string("\"") + member + "\": \"\""), std::string::npos) << member;
    }
    EXPECT_NE(frame.find("\"Align\": 1,"), std::string::npos);
    EXPECT_NE(frame.find("\"LogoSize\": 10,"), std::string::npos);
    // Unset strings are written as "" and not as null, so no member of a new frame may be null.
    EXPECT_EQ(frame.find("null"), std::string::npos);

    // A partial file is enough: the one member present is taken and the rest keep their defaults,
    // including those that are not zero or false.
    const auto tools = SettingsJsonContext::Deserialize<SavedTools>("{\"BlurPsf\": 4.5}");
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->BlurPsf, 4.5);
    EXPECT_EQ(tools->DenoiseScale, 30.0);
    EXPECT_TRUE(tools->BlurAutoPsf);
    EXPECT_THROW(SettingsJsonContext::Deserialize<SavedTools>("{\"DenoiseIterations\": 2.0}"),
                 halvora::engine::InvalidDataError);
    EXPECT_NE(SettingsJsonContext::Serialize(SavedTools()).find("\"DenoiseIterations\": 1,"), std::string::npos);

    RecentFolder folder;
    folder.Scanned = *DateTime::FromParts(2024, 5, 1, 22, 13, 5, 0, DateTime::Kind::Local, 120);
    EXPECT_NE(SettingsJsonContext::Serialize(folder).find("\"Scanned\": \"2024-05-01T22:13:05+02:00\""),
              std::string::npos);
    // A folder that was never scanned writes the zero date instead of null.
    EXPECT_NE(SettingsJsonContext::Serialize(RecentFolder()).find("\"Scanned\": \"0001-01-01T00:00:00\""),
              std::string::npos);
}
