/*
 * Checks the path from catalogue text to answers about a target: the parsers for fields, numbers
 * and names, the catalogue built from the embedded tables, the name look-ups and the test whether
 * a named object is in the frame. Most tests share one catalogue, built on first use, and compare
 * object pointers to show that two names lead to the same entry. The failure tests build their own
 * catalogue from a finder that withholds or replaces a table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalog/CatalogText.h"
#include "catalog/ObjectKinds.h"
#include "catalog/SkyCatalog.h"
#include "core/Error.h"
#include "core/Lazy.h"

using namespace halvora::engine;
using namespace halvora::engine::catalog;

namespace {

const SkyCatalog& Cat() { return SkyCatalog::Shared(); }

// Gives the designation a name leads to, or "-" when nothing matches, so that a table of cases can
// list misses beside hits.
std::string Resolved(std::string_view name) {
    const auto* o = Cat().ResolveName(name);
    return o ? o->Designation : std::string("-");
}

}  // namespace

TEST(CatalogText, CsvFieldsAndRows) {
    EXPECT_EQ(SplitCsv("a,\"b,c\",d"), (std::vector<std::string>{"a", "b,c", "d"}));
    // A comma at the end opens one more field, which is empty.
    EXPECT_EQ(SplitCsv("a,b,"), (std::vector<std::string>{"a", "b", ""}));
    // The input mixes all three line endings, CR LF, LF and a lone CR, and holds a blank line that
    // must not become a row. The leading byte order mark has to be stripped, or the first column
    // would not be called "id" and at("id") would throw.
    const auto rows = ReadCsvRows("\xEF\xBB\xBFid,x,y\r\nA,1\r\n\r\nB,2,3,4\rC,5,6\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("id"), "A");
    EXPECT_EQ(rows[0].at("y"), "");  // shorter row reads "" for the missing column
    // The fourth value of this row has no header and is dropped.
    EXPECT_EQ(rows[1].at("y"), "3");
    EXPECT_EQ(rows[1].count("4"), 0u);
    EXPECT_EQ(rows[2].at("x"), "5");
}

TEST(CatalogText, NumbersAndNotations) {
    EXPECT_DOUBLE_EQ(Num(" -1.5e2 "), -150);
    EXPECT_TRUE(std::isnan(Num("")));
    EXPECT_TRUE(std::isnan(Num("1,000")));
    EXPECT_TRUE(std::isnan(Num("NaN")));
    // The missing seconds count as 30, the middle of the minute: 47.5 / 60 × 15 = 11.875°.
    EXPECT_DOUBLE_EQ(Hms("00h47m"), 11.875);
    EXPECT_DOUBLE_EQ(Hms("5h"), (5 + 0.5 / 60) * 15);  // missing minutes 0, seconds 30
    EXPECT_NEAR(Hms("12h30m15.5s"), (12 + 30 / 60.0 + 15.5 / 3600) * 15, 1e-12);
    EXPECT_TRUE(std::isnan(Hms("no hours")));
    EXPECT_DOUBLE_EQ(Dms("+85°16'"), 85 + 16 / 60.0 + 30 / 3600.0);
    // The sign here is the Unicode minus, U+2212, and must count like a hyphen. The literal is
    // split because a hex escape takes in every hex digit that follows, so the 2 and 8 would
    // otherwise become part of it.
    EXPECT_LT(Dms("\xE2\x88\x92" "28°51'"), 0);
    // The sign applies to the whole sum of degrees, minutes and seconds, giving -28.858° and not
    // -28 + 0.858.
    EXPECT_DOUBLE_EQ(Dms("-28°51'"), -(28 + 51 / 60.0 + 30 / 3600.0));
    EXPECT_TRUE(std::isnan(Dms("28 51")));
    auto [a, b] = Dimensions("0.8 arcmin x 0.5 arcmin");
    EXPECT_DOUBLE_EQ(a, 0.8);
    EXPECT_DOUBLE_EQ(b, 0.5);
    // A single size stands for both axes.
    std::tie(a, b) = Dimensions("4.0 arcmin");
    EXPECT_DOUBLE_EQ(a, 4.0);
    EXPECT_DOUBLE_EQ(b, 4.0);
    std::tie(a, b) = Dimensions("none");
    EXPECT_TRUE(std::isnan(a) && std::isnan(b));
    // Designation upper-cases the catalogue prefix, drops leading zeros and sets a space after NGC
    // but none after M. Normalise goes further and removes spaces and hyphens for comparison.
    EXPECT_EQ(Designation("ngc0224"), "NGC 224");
    EXPECT_EQ(Designation("m 031"), "M31");
    EXPECT_EQ(Designation("IC 434A"), "IC 434A");
    EXPECT_EQ(Designation("Sh2-155"), "Sh2-155");
    EXPECT_EQ(Normalise("Sh2-155"), "sh2155");
    EXPECT_EQ(Normalise("NGC 224"), "ngc224");
    // Lower-casing must also work on letters outside ASCII, which take several bytes in UTF-8.
    EXPECT_EQ(Normalise("Ångström Ü"), "ångströmü");
    // The panel word and its number go, but the space before them stays. Joined by an underscore,
    // as in the next line, they are not a separate word and nothing is cut.
    EXPECT_EQ(StripPanelWords("Rosette panel 2"), "Rosette ");
    EXPECT_EQ(StripPanelWords("Rosette_panel2"), "Rosette_panel2");
    EXPECT_EQ(StripPanelWords("M42 Mosaic 2x2"), "M42 ");
    EXPECT_EQ(StripPanelWords("M31 V3"), "M31 ");
    EXPECT_EQ(StripTypeWord("Rosette Nebula"), "Rosette");
}

TEST(SkyCatalog, BuildsTheSuppliedData) {
    const auto& c = Cat();
    EXPECT_GT(c.Objects().size(), 12000u);
    EXPECT_LT(c.Objects().size(), 20000u);
    EXPECT_GT(c.Stars().size(), 250u);
    // The stars are sorted brightest first. A missing magnitude counts as 99 here, because a
    // comparison with NaN is false and would fail the test; it also demands that such stars come
    // last.
    for (size_t i = 1; i < c.Stars().size(); ++i) {
        const double a = std::isnan(c.Stars()[i - 1].Magnitude) ? 99 : c.Stars()[i - 1].Magnitude;
        const double b = std::isnan(c.Stars()[i].Magnitude) ? 99 : c.Stars()[i].Magnitude;
        ASSERT_LE(a, b);
    }
    const auto* m31 = c.Find("M31");
    ASSERT_NE(m31, nullptr);
    ASSERT_FALSE(m31->Aliases.empty());
    EXPECT_EQ(m31->Aliases.front(), "NGC 224");
    EXPECT_NEAR(m31->RaDeg, 10.6848, 0.01);
    EXPECT_NEAR(m31->DecDeg, 41.269, 0.01);
    EXPECT_EQ(m31->DisplayName(), "M31 (Andromeda Galaxy)");
    EXPECT_EQ(m31->Type, std::optional<std::string>("G"));
    // A Caldwell row whose reference is a known NGC object adds an alias, not an object.
    const auto* c14 = c.Find("C14");
    ASSERT_NE(c14, nullptr);
    EXPECT_EQ(c14->Designation.substr(0, 4), "NGC ");
    EXPECT_EQ(c.Find("NGC 188"), c.Find("C1"));
}

// The look-ups named in the catalogue's rules.
TEST(SkyCatalog, ForgivingNameLookups) {
    // Hyphens, spaces and case are forgiven, but padded numbers are not: M031 finds nothing,
    // although Designation would turn it into M31. Empty and blank names must miss and not match
    // some entry by accident.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M31", "M31"},           {"m 31", "M31"},         {"M-31", "M31"},       {"NGC 224", "M31"},
        {"ngc224", "M31"},        {"NGC-224", "M31"},      {"M031", "-"},         {"NGC0224", "-"},
        {"Sharpless 155", "C9"},  {"Sh2-155", "C9"},       {"sh2 155", "C9"},     {"M42 Mosaic 2x2", "M42"},
        {"M31 V3", "M31"},        {"Rosette_panel2", "-"}, {"", "-"},             {"   ", "-"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(Resolved(name), expected) << name;
    const auto* b33 = Cat().ResolveName("B33");
    ASSERT_NE(b33, nullptr);
    EXPECT_EQ(b33, Cat().Find("Barnard 33"));
    EXPECT_EQ(b33->CommonName, std::optional<std::string>("Horsehead Nebula"));
    // Two steps have to work together: the panel words are cut off, and "Rosette" must then match
    // "Rosette Nebula" without its type word.
    const auto* rosette = Cat().ResolveName("Rosette panel 2");
    ASSERT_NE(rosette, nullptr);
    EXPECT_EQ(rosette->CommonName, std::optional<std::string>("Rosette Nebula"));
    EXPECT_EQ(Cat().Find("Collinder 399"), Cat().Find("cr399"));
    // Two failed look-ups would also compare equal, so this shows that the pair above found a real
    // object.
    EXPECT_NE(Cat().Find("Collinder 399"), nullptr);
}

// OBJECT values as capture programs (NINA, APT, SGP, Ekos, ASIAIR) write them.
TEST(SkyCatalog, RealObjectValues) {
    // Several rows fix which of two entries wins when catalogues overlap, so a change in table
    // order or merging shows up here. Free text after a designation, as in "M 51 - Whirlpool", is
    // not cut off, and names without an object, such as "FlatWizard", must stay unmatched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M31", "M31"},
        {"M 31", "M31"},
        {"M_31", "M31"},
        {"Andromeda Galaxy", "M31"},
        {"NGC7000", "NGC 7000"},
        {"NGC 7000 Panel 1", "NGC 7000"},
        {"North America Nebula", "NGC 7000"},
        {"IC 1805", "IC 1805"},
        {"Heart Nebula", "IC 1805"},
        {"IC1396 mosaic", "IC 1396"},
        {"M42 ", "M42"},
        {"Orion Nebula", "-"},  // its first popular name is "Great Orion Nebula"
        {"M45", "M45"},
        {"Pleiades", "M45"},
        {"M101", "M101"},
        {"M 51 - Whirlpool", "-"},
        {"Whirlpool Galaxy", "M51"},
        {"NGC 6992", "NGC 6992"},
        {"Sh2-129", "Sh2-129"},
        {"SH2-240", "LBN 822"},  // the LBN row of Simeis 147 comes first
        {"Sharpless 2-101", "-"},
        {"B33", "LDN 1730"},  // Barnard 33 joins the dark-nebula row it duplicates
        {"IC 434", "IC 434"},
        {"Horsehead", "IC 434"},
        {"M8 part 2", "M8"},
        {"M 33 v2", "M33"},
        {"Triangulum Galaxy", "M33"},
        {"NGC 281", "NGC 281"},
        {"FlatWizard", "-"},
        {"Target 1", "-"},
    };
    ASSERT_EQ(cases.size(), 30u);
    for (const auto& [name, expected] : cases) EXPECT_EQ(Resolved(name), expected) << name;
}

TEST(SkyCatalog, MissingTextsFailWithTheFileName) {
    // Finds no text at all, so the message also shows which table the build asks for first.
    const ResourceFinder none = [](std::string_view) { return std::optional<std::string_view>(); };
    try {
        SkyCatalog::Build(none);
        FAIL() << "built without texts";
    } catch (const MissingKeyError& e) {
        EXPECT_STREQ(e.what(), "Missing embedded catalogue ngc-types.csv");
    }
    // "NGC1" and "ngc 1" are the same object once normalised, so the table contradicts itself and
    // the build must refuse it. The other names go to the embedded tables, which leaves this one
    // as the only cause of failure.
    const ResourceFinder duplicate = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "Catalog.ngc-types.csv") return std::string_view("id,type\nNGC1,G\nngc 1,OCl\n");
        return FindEmbeddedResource(name);
    };
    EXPECT_THROW(SkyCatalog::Build(duplicate), InvalidDataError);
}

// Reference data built lazily must remember a failed build instead of retrying it for each user,
// and concurrent first users must share the one build.
TEST(SkyCatalog, LazyBuildRemembersFailureAndBuildsOnce) {
    std::atomic<int> calls{0};
    core::Lazy<int> failing([&]() -> int {
        ++calls;
        throw MissingKeyError("Missing embedded catalogue x.csv");
    });
    // Each call must throw the same kind of error, yet the counter shows that the builder ran
    // once.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(failing.Get(), MissingKeyError);
    EXPECT_EQ(calls.load(), 1);
    std::atomic<int> builds{0};
    core::Lazy<int> lazy([&] {
        ++builds;
        return 42;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_EQ(lazy.Get(), 42); });
    // The threads hold references to lazy, so they must end before it goes out of scope. Joining
    // first also means that the count below is final.
    for (auto& t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
    // The shared catalogue is one instance.
    EXPECT_EQ(&SkyCatalog::Shared(), &SkyCatalog::Shared());
}

TEST(SkyCatalog, TargetChecks) {
    const auto& c = Cat();
    const auto* m31 = c.Find("M31");
    ASSERT_NE(m31, nullptr);
    auto check = c.CheckTarget(std::string("M 31"), m31->RaDeg, m31->DecDeg, 3.0, 2.0);
    EXPECT_EQ(check.Kind, TargetCheckKind::InFrame);
    ASSERT_FALSE(check.Suggestions.empty());
    EXPECT_EQ(check.Suggestions.front().Object.Designation, "M31");
    EXPECT_TRUE(check.Suggestions.front().CentreInside);
    // Right ascension circles shrink towards the pole, so dividing by cos(41°) makes the shift
    // about 10° on the sky, far outside a field of 1° × 0.7°.
    check = c.CheckTarget(std::string("M31"), m31->RaDeg + 10 / std::cos(41 * M_PI / 180), m31->DecDeg, 1.0, 0.7);
    EXPECT_EQ(check.Kind, TargetCheckKind::NotInFrame);
    check = c.CheckTarget(std::nullopt, m31->RaDeg, m31->DecDeg, 3.0, 2.0);
    EXPECT_EQ(check.Kind, TargetCheckKind::NoName);
    EXPECT_FALSE(check.Named.has_value());
    check = c.CheckTarget(std::string("FlatWizard"), m31->RaDeg, m31->DecDeg, 3.0, 2.0);
    EXPECT_EQ(check.Kind, TargetCheckKind::Unrecognised);
    check = c.CheckTarget(std::string("Rosette panel 2"), 97.98, 4.94, 3.0, 2.0);
    EXPECT_EQ(check.Kind, TargetCheckKind::InFrame);
    // Sizes that are zero or NaN give no suggestions; the name is still tested.
    check = c.CheckTarget(std::string("M31"), m31->RaDeg, m31->DecDeg, 0.0, 0.0);
    EXPECT_TRUE(check.Suggestions.empty());
    EXPECT_EQ(check.Kind, TargetCheckKind::InFrame);
    // The name is recognised, so Named is still set, but with a NaN width even an object at the
    // exact centre does not count as in the frame. With zero sizes, above, it does.
    check = c.CheckTarget(std::string("M31"), m31->RaDeg, m31->DecDeg, NAN, 1.0);
    EXPECT_TRUE(check.Suggestions.empty());
    EXPECT_EQ(check.Kind, TargetCheckKind::NotInFrame);
    ASSERT_TRUE(check.Named.has_value());
    // A 180′ object whose centre is 2.5° from the centre of a 2° × 1.5° field is in the frame.
    DeepSkyObject big = SkyCatalog::Make("X", std::nullopt, {}, std::nullopt, 100, 2.5, 180, NAN, NAN, NAN);
    // The figures fit a reach of half the major axis plus half the field's diagonal: 1.5° + 1.25°
    // = 2.75°, more than 2.5°. At 140′ the sum is 1.17° + 1.25° = 2.42°, and the object falls
    // outside.
    EXPECT_TRUE(SkyCatalog::InFrame(big, 100, 0, 2, 1.5));
    big.MajorArcmin = 140;
    EXPECT_FALSE(SkyCatalog::InFrame(big, 100, 0, 2, 1.5));
    // Priors depend on the catalogue a designation belongs to, with Messier above IC and the
    // Sharpless and Barnard numbers below zero. M1234 is not taken for a Messier number and gets
    // 0.
    EXPECT_DOUBLE_EQ(SkyCatalog::Prior("M31"), 0.4);
    EXPECT_DOUBLE_EQ(SkyCatalog::Prior("M1234"), 0);
    EXPECT_DOUBLE_EQ(SkyCatalog::Prior("IC 434"), 0.25);
    EXPECT_DOUBLE_EQ(SkyCatalog::Prior("Barnard 33"), -0.2);
    EXPECT_DOUBLE_EQ(SkyCatalog::Prior("Sh2-155"), -0.1);
}

TEST(ObjectKinds, FamiliesAndNames) {
    using O = std::optional<std::string>;
    // The short code Cl+N counts as a nebula, while the spelled-out "Cluster with nebulosity" goes
    // to the clusters. Codes and plain words must both be understood, and blanks around a code are
    // ignored.
    EXPECT_EQ(ObjectKinds::FamilyOf(O("Cl+N")), ObjectFamily::Nebula);
    EXPECT_EQ(ObjectKinds::FamilyOf(O("Cluster with nebulosity")), ObjectFamily::Cluster);
    EXPECT_EQ(ObjectKinds::FamilyOf(O("Planetary nebula")), ObjectFamily::Planetary);
    EXPECT_EQ(ObjectKinds::FamilyOf(O(" GPair ")), ObjectFamily::Galaxy);
    EXPECT_EQ(ObjectKinds::FamilyOf(O("Open cluster")), ObjectFamily::Cluster);
    EXPECT_EQ(ObjectKinds::FamilyOf(O("HII region")), ObjectFamily::Nebula);
    EXPECT_EQ(ObjectKinds::FamilyOf(std::nullopt), ObjectFamily::Other);
    EXPECT_EQ(ObjectKinds::NameOf(O("Open cluster")), "Open cluster");
    // A blank type gets the general word, so a label never ends up empty; a full name passes
    // through, and a code is spelled out.
    EXPECT_EQ(ObjectKinds::NameOf(O(" ")), "Object");
    EXPECT_EQ(ObjectKinds::NameOf(O("DrkN")), "Dark nebula");
    EXPECT_EQ(ToString(ObjectFamily::Planetary), "Planetary");
}
