// Target names from OBJECT and frame paths: the fall-backs, designations, scoring and panels.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/BatchTargetGuess.h"
#include "base/BatchTargetNames.h"

using halvora::app::sync::BatchTargetGuess;
using halvora::app::sync::BatchTargetNames;

namespace {

// One row of the table. An Object of nullopt means the header is missing, which is distinct from
// an empty one. An empty Expected means that no target could be found.
struct NameCase {
    std::optional<std::string> Object;
    std::string Path;
    std::string Expected;
};

// Puts folders above a file whose own name says nothing about the target, so the folders alone
// decide the result.
std::string In(const std::string& folders) { return "/Volumes/" + folders + "/frame_001.fits"; }

// A usable OBJECT wins and is only trimmed: " M 31 " stays "M 31". If it is missing, empty,
// "Unknown" in any letter case or a mere panel name, the path decides.
TEST(TargetNames, ObjectOrGuessTable) {
    const std::string m31Night = "/home/u/Astro/M31/2024-10-05/Light_M31_300.0s_Bin1_0001.fit";
    // Tests how far up the search goes. Ten folders above the file are looked at: with nine dated
    // folders M31 is the tenth and is found, and with one more it is out of reach.
    std::string deep = "/Volumes/M31";
    for (int i = 1; i <= 9; ++i) deep += "/2024-01-0" + std::to_string(i);
    const std::string nine = deep + "/frame_001.fits";
    const std::string ten = deep + "/2024-02-01/frame_001.fits";
    // A catalogue designation beats a phrase wherever it stands, so NGC 7000 wins over Pelican
    // although Pelican is nearer to the file. Between two phrases the one nearer to the file wins.
    // A panel folder is joined to the name of the folder above it.
    const NameCase cases[] = {
        {" M 31 ", m31Night, "M 31"},
        {"Unknown", m31Night, "M31"},
        {"uNkNoWn", m31Night, "M31"},
        {"", m31Night, "M31"},
        {std::nullopt, m31Night, "M31"},
        {"Panel 2", m31Night, "M31"},
        {"", "/Volumes/NGC2244/Light_Rosette Nebula_180.0s_Bin1_0004.fit", "NGC 2244"},
        {"", In("ngc0891"), "NGC 891"},
        {"", In("Messier 31"), "M31"},
        {"", In("sh 155"), "Sh2-155"},
        {"", In("B33"), "Barnard 33"},
        {"", In("Barnard 33"), "Barnard 33"},
        {"", In("vdb 152"), "VdB 152"},
        {"", In("IC 1396 A"), "IC 1396A"},
        {"", In("M31 Andromeda"), "M31"},
        {"", In("NGC 7000 North America"), "NGC 7000"},
        {"", In("M 31"), "M 31"},
        {"", In("ngc 7000 master"), ""},
        {"", In("M31_2"), "M31_2"},
        {"", In("NGC7000_2"), "NGC 7000_2"},
        // Digits are read as written and letter case does not matter.
        {"", In("m31_2"), "M31_2"},
        {"", In("ngc281_2"), "NGC 281_2"},
        // An all-zero number is no designation; the folder is then only a phrase.
        {"", In("ngc000"), "ngc000"},
        {"", In("2024-03-05 M31"), "M31"},
        {"", In("2024-03-05 Rosette"), "Rosette"},
        {"", In("2024-03-05 Moon"), ""},
        {"", In("2024-03-05"), ""},
        {"", In("North America/Pelican"), "Pelican"},
        {"", In("North America/NGC 7000/Pelican"), "NGC 7000"},
        {"", In("Pelican/Panel2"), "Pelican Panel2"},
        {"", "/Volumes/Sun_1s80_Astro_20241005-123045123_30C.fits", "Sun"},
        {"", "/Volumes/Unknown_1s80_Astro_20241005-123045123_30C.fits", ""},
        {"", "/Volumes/data/flats/frame_001.fits", ""},
        {"", "/Volumes/Pelican/../data/./frame_001.fits", ""},
        {"", "/Volumes//Pelican/frame_001.fits", "Pelican"},
        {"", nine, "M31"},
        {"", ten, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchTargetGuess::ObjectOrGuess(c.Object, c.Path), c.Expected)
            << "OBJECT '" << c.Object.value_or("(none)") << "', " << c.Path;
}

// Accepted spellings are brought to one form per catalogue: leading zeros go, and a common name
// after the number is dropped.
TEST(TargetNames, Designations) {
    const std::pair<std::string, std::string> found[] = {
        {"ngc0891", "NGC 891"},       {"Messier 31", "M31"},       {"sh 155", "Sh2-155"},
        {"sh2-129", "Sh2-129"},       {"B33", "Barnard 33"},       {"vdb 152", "VdB 152"},
        {"IC 1396 A", "IC 1396A"},    {"M31 Andromeda", "M31"},    {"NGC 7000 North America", "NGC 7000"},
        {"M31", "M31"},               {"Collinder 399", "Cr 399"}, {"ldn1235", "LDN 1235"},
    };
    for (const auto& [name, designation] : found)
        EXPECT_EQ(BatchTargetNames::AsCatalogueDesignation(name).value_or("(none)"), designation) << name;
    // These must not be rewritten: "M 31" is left as the user spaced it, a panel suffix is for the
    // panel functions to handle, and numbers that are all zeros or six digits long are no
    // catalogue entries.
    for (const char* name : {"M 31", "NGC 281 2", "ngc 7000 master", "M31_0001", "m31_2", "ngc281_2", "ngc000",
                             "M000", "", "  ", "Rosette", "NGC 7000 aligned 2", "NGC 123456"})
        EXPECT_FALSE(BatchTargetNames::AsCatalogueDesignation(name).has_value()) << name;
}

TEST(TargetNames, FoldersThatNeverScore) {
    // Folder names that say how, where or with what a frame was taken, not what it shows. A score
    // of 0 keeps them from ever being guessed as a target.
    for (const char* name : {"Lights", "flats_2024", "Ha", "Ha 3nm", "L-eNhance", "Cygnus", "Backyard", "ASI2600MC",
                             "EQ6-R", "Processing", "master", "Images", "2024", "NGC 7000 aligned 2"})
        EXPECT_EQ(BatchTargetGuess::ScoreTargetComponent(name).second, 0) << name;
    // The gap between 60 for a phrase and 100 for a designation is what lets a designation win
    // from further up the path.
    EXPECT_EQ(BatchTargetGuess::ScoreTargetComponent("Heart Nebula").second, 60);
    EXPECT_EQ(BatchTargetGuess::ScoreTargetComponent("NGC 7000").second, 100);
}

TEST(TargetNames, PanelsAndDates) {
    // A panel folder is a designation, an underscore and a number or a range of numbers. Each part
    // is needed, and a letter after the number spoils it.
    for (const char* name : {"M31_2", "NGC7000_2", "M31_1-3"}) EXPECT_TRUE(BatchTargetGuess::IsPanelFolder(name)) << name;
    for (const char* name : {"M31_", "_2", "M31_2a", "", "M31"}) EXPECT_FALSE(BatchTargetGuess::IsPanelFolder(name)) << name;
    // Unlike AsCatalogueDesignation, which refuses "ngc281_2", this check accepts a panel suffix.
    EXPECT_TRUE(BatchTargetGuess::IsDesignation("NGC7000_2"));
    EXPECT_FALSE(BatchTargetGuess::IsDesignation("Pelican_2"));
    EXPECT_EQ(BatchTargetGuess::NormalisePanelName("ngc7000_2"), "NGC 7000_2");
    // Without a designation before the suffix the name comes back as it was.
    EXPECT_EQ(BatchTargetGuess::NormalisePanelName("Pelican_2"), "Pelican_2");

    // A date has three numeric parts, in either order and split by dashes, slashes or underscores.
    // Two or four parts, a three-digit year or a second year make it something else.
    for (const char* date : {"2024-03-05", "05/03/2024", "5_3_24", "2024-3-5"})
        EXPECT_TRUE(BatchTargetGuess::IsDateToken(date)) << date;
    for (const char* date : {"2024-03", "202-03-05", "2024-2024-05", "2024-03-05-01", "2024-0a-05", ""})
        EXPECT_FALSE(BatchTargetGuess::IsDateToken(date)) << date;
    EXPECT_EQ(BatchTargetGuess::StripLeadingDate("2024-03-05 M31").value_or(""), "M31");
    // The date must be followed by a space; with an underscore nothing is stripped.
    EXPECT_FALSE(BatchTargetGuess::StripLeadingDate("2024-03-05_M31").has_value());
    // This call names a failure "Unknown", where ObjectOrGuess returns an empty string for the
    // same path.
    EXPECT_EQ(BatchTargetGuess::GuessTargetFromPath("/Volumes/data/flats/frame_001.fits"), "Unknown");
}

TEST(TargetNames, PathComponentsStopAtRootsAndTen) {
    const auto parts = BatchTargetGuess::PathComponents("/home/u/Astro/M31/night/Light_x.fit");
    // The parts run from the file upwards, the file without its extension. The walk ends at the
    // general folder Astro, which is itself left out.
    const std::vector<std::string> expected = {"Light_x", "night", "M31"};
    EXPECT_EQ(parts, expected);
    std::string deep = "/x";
    for (int i = 0; i < 14; ++i) deep += "/f" + std::to_string(i);
    // Of 15 folders just ten are kept, plus the file name: 11 parts.
    EXPECT_EQ(BatchTargetGuess::PathComponents(deep + "/a.fits").size(), 11u);
}

}  // namespace
