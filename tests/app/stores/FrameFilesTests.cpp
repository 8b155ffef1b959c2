/*
 * Checks how FrameFiles picks frames by extension, file name and content, then how it lists folder
 * trees and keeps folder lists. The name checks work on plain strings and need no files, while the
 * copy and listing tests build trees in a ScratchFolder of their own. The raw-format switch
 * outlasts a single call and must be off again when a test ends. Tests that rely on permission
 * bits first pass through RerunWithoutRootPowers, because those bits do not hold root back.
 */
#include "stores/FrameFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "StoreTestSupport.h"
#include "core/Error.h"
#include "support/WithoutRootPowers.h"

namespace halvora::app {
namespace {

using test::ScratchFolder;
using test::WriteBytes;
namespace fs = std::filesystem;

// A destructor puts the switch back even when the test leaves early; left on, it would make raw
// files count as frames in later tests of the same process.
struct RawOff {
    ~RawOff() { FrameFiles::SetIncludeRaw(false); }
};

TEST(FrameFiles, ExtensionTable) {
    RawOff reset;
    // Case does not matter, and only the last extension of the file name counts: "c.fits.gz" ends
    // in gz, and the ".fits" in "/x.fits/notes" belongs to a folder.
    const std::pair<const char*, bool> cases[] = {
        {"/x/M31.FITS", true}, {"a.Fit", true},      {"b.xisf", true}, {"c.fts", true},
        {"c.fits.gz", false},  {"notes", false},     {"d.cr2", false}, {"/x.fits/notes", false},
        {"e.fz", false},       {"f.tif", false},
    };
    for (const auto& [path, frame] : cases) EXPECT_EQ(FrameFiles::IsFitsFile(path), frame) << path;
    FrameFiles::SetIncludeRaw(true);
    EXPECT_TRUE(FrameFiles::IsFitsFile("d.cr2"));
    EXPECT_TRUE(FrameFiles::IsFitsFile("D.NEF"));
}

TEST(FrameFiles, ProcessingProductTable) {
    // Marks count only at fixed places in the file name: "r_x" starts with one but "xr_1" does
    // not, and "master" as a folder means nothing. A stack needs "_stack" at the end, with a
    // number allowed after it, so "stack.fits" and "M42_stack_b.fits" stay frames.
    const std::pair<const char*, bool> cases[] = {
        {"PP_light_001.fits", true}, {"r_x.fit", true},        {"bkg_y.fits", true},
        {"M31_stacked.fits", true},  {"MasterDark.xisf", true}, {"mf-ha.fits", true},
        {"MDF-1.fits", true},        {"bpm-x.fits", true},     {"light-session_1.fits", true},
        {"mfx-1.fits", false},       {"bpm.fits", false},      {"/master/L_001.fits", false},
        {"light_001.fits", false},   {"xr_1.fits", false},
        // The stacks kept beside the frames, also the second of one name.
        {"/n/Stacks/M42_OIII_2025-01-20_stack.fits", true}, {"M_31_Ha_n_all_Stack_2.fits", true},
        {"stack_stack.fit", true},   {"stack.fits", false},    {"M42_stack_b.fits", false},
        {"stacks_1.fits", false},    {"M42_001.fits", false},
    };
    for (const auto& [path, product] : cases) {
        EXPECT_EQ(FrameFiles::IsProcessingProduct(path), product) << path;
        EXPECT_EQ(FrameFiles::IsScannableFrame(path), !product) << path;
    }
}

TEST(FrameFiles, CopiesTable) {
    ScratchFolder dir;
    // The 9000 shared bytes put the differences at the end of the files: a comparison of their
    // beginnings alone would take the two L_003 files for copies.
    const std::string head(9000, 'h');
    WriteBytes(dir / "a/L_001.fits", head + "tail");
    WriteBytes(dir / "b/L_001.fits", head + "tail");
    WriteBytes(dir / "c/L_001.fits", head + "tail");
    WriteBytes(dir / "a/L_002.fits", head + "one");
    WriteBytes(dir / "b/L_002.fits", head + "longer");  // same head, other length
    WriteBytes(dir / "a/L_003.fits", head + "AAAA");
    WriteBytes(dir / "b/L_003.fits", head + "BBBB");  // same name, length and head; other last block
    WriteBytes(dir / "a/L_004.fits", "same");
    WriteBytes(dir / "b/l_004.fits", "same");  // the name differs in case
    // The copies of L_001 come in as c, b, a, yet a is to be kept, so the choice does not go by
    // input order. gone/L_001.fits has the same name but no file to compare, so it stays.
    const std::vector<std::string> input = {dir / "c/L_001.fits", dir / "b/L_001.fits", dir / "a/L_001.fits",
                                            dir / "a/L_002.fits", dir / "b/L_002.fits", dir / "a/L_003.fits",
                                            dir / "b/L_003.fits", dir / "a/L_004.fits", dir / "b/l_004.fits",
                                            dir / "gone/L_001.fits"};
    std::vector<std::pair<std::string, std::string>> copies;
    const auto kept = FrameFiles::DropCopies(input, copies);
    const std::vector<std::string> expected = {dir / "a/L_001.fits", dir / "a/L_002.fits", dir / "b/L_002.fits",
                                               dir / "a/L_003.fits", dir / "b/L_003.fits", dir / "a/L_004.fits",
                                               dir / "b/l_004.fits", dir / "gone/L_001.fits"};
    EXPECT_EQ(kept, expected);
    const std::vector<std::pair<std::string, std::string>> reported = {
        {dir / "b/L_001.fits", dir / "a/L_001.fits"}, {dir / "c/L_001.fits", dir / "a/L_001.fits"}};
    EXPECT_EQ(copies, reported);
}

TEST(FrameFiles, UnreadableGroupMemberStaysAndIsNotReported) {
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    ScratchFolder dir;
    WriteBytes(dir / "a/L.fits", "same");
    WriteBytes(dir / "b/L.fits", "same");
    chmod((dir / "b/L.fits").c_str(), 0);
    ASSERT_FALSE(std::ifstream(dir / "b/L.fits").is_open()) << "the member must be unreadable";
    std::vector<std::pair<std::string, std::string>> copies;
    // The contents are equal, so with both readable one would be dropped; what cannot be compared
    // is kept.
    EXPECT_EQ(FrameFiles::DropCopies({dir / "b/L.fits", dir / "a/L.fits"}, copies).size(), 2u);
    EXPECT_TRUE(copies.empty());
}

TEST(FrameFiles, ListingSkipsUnreadableSubfoldersAndLinkLoops) {
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    ScratchFolder dir;
    WriteBytes(dir / "night/a.fits", "1");
    WriteBytes(dir / "night/notes.txt", "1");
    WriteBytes(dir / "night/.hidden.fit", "1");
    WriteBytes(dir / "night/sub/b.xisf", "1");
    WriteBytes(dir / "night/locked/c.fits", "1");
    // The link leads back to a folder above it, so a walk that followed it would meet the same
    // files again and again.
    fs::create_directory_symlink(dir / "night", dir / "night/sub/loop");
    chmod((dir / "night/locked").c_str(), 0);
    std::vector<FrameFiles::ListProblem> problems;
    // The folders overlap and one is given twice; each frame and the locked folder must still come
    // up once.
    auto files = FrameFiles::List({dir / "night", dir / "night/sub", dir / "night"}, true, {}, nullptr, &problems);
    // Access is restored before the first check that can end the test, since an ordinary user
    // cannot empty a folder with mode 0 when cleaning up.
    chmod((dir / "night/locked").c_str(), 0755);
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expected = {dir / "night/.hidden.fit", dir / "night/a.fits",
                                               dir / "night/sub/b.xisf"};
    EXPECT_EQ(files, expected);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Folder, dir / "night/locked");
    // Without subfolders only the direct files; a missing folder fails.
    EXPECT_EQ(FrameFiles::List({dir / "night/sub"}, false).size(), 1u);
    EXPECT_THROW(FrameFiles::List({dir / "missing"}, true), engine::IoError);
    // Paths come back absolute and normalised.
    auto dotted = FrameFiles::List({dir / "night/sub/../sub/."}, false);
    EXPECT_EQ(dotted, std::vector<std::string>{dir / "night/sub/b.xisf"});
}

TEST(FrameFiles, ListingHonoursExclusionAndCancellation) {
    ScratchFolder dir;
    for (int i = 0; i < 5; ++i) WriteBytes(dir / ("f" + std::to_string(i) + ".fits"), "x");
    auto files = FrameFiles::List({dir.Path().string()}, false, {}, [&](const std::string& file, const std::string& folder) {
        EXPECT_EQ(folder, dir.Path().string());
        return file.ends_with("f2.fits");
    });
    EXPECT_EQ(files.size(), 4u);
    std::stop_source stop;
    int seen = 0;
    auto partial = FrameFiles::List({dir.Path().string()}, false, stop.get_token(), [&](const std::string&, const std::string&) {
        // The stop is asked for while the second file is being judged. That file was not excluded
        // and still counts, so 2 of the 5 come back.
        if (++seen == 2) stop.request_stop();
        return false;
    });
    EXPECT_EQ(partial.size(), 2u);
}

TEST(FrameFiles, TenThousandFileTreeListsEveryFrameOnce) {
    ScratchFolder dir;
    for (int d = 0; d < 100; ++d) {
        const fs::path folder = dir.Path() / ("n" + std::to_string(d / 10)) / ("s" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
            // Ten of the hundred names in each folder, those with f ending in 9, are .txt, which
            // leaves 100 * 90 = 9000 frames. The files stay empty, as the listing goes by name.
            const std::string name = (folder / ("L_" + std::to_string(f) + (f % 10 == 9 ? ".txt" : ".fits"))).string();
            FILE* file = std::fopen(name.c_str(), "w");
            ASSERT_TRUE(file);
            std::fclose(file);
        }
    }
    const auto files = FrameFiles::List({dir.Path().string()}, true);
    EXPECT_EQ(files.size(), 9000u);
}

TEST(FrameFiles, SplitAndCompareFolderLists) {
    // Blanks are trimmed, empty parts dropped and a repeated folder kept once: the input splits
    // into /a, /b, /a and two empty parts, and two folders remain.
    EXPECT_EQ(FrameFiles::SplitFolders(" /a ; /b\n/a;;"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(FrameFiles::SplitFolders("/x\r\n/y"), (std::vector<std::string>{"/x", "/y"}));
    EXPECT_TRUE(FrameFiles::SameFolders("/a;/b", "/b/;/a"));
    EXPECT_FALSE(FrameFiles::SameFolders("/a", "/A"));
    EXPECT_TRUE(FrameFiles::SameFolders("/", "/"));
    EXPECT_FALSE(FrameFiles::SameFolders("/a", "/a;/b"));
}

TEST(FrameFiles, RememberRecentMovesToFrontAndKeepsTwelve) {
    std::vector<std::shared_ptr<RecentFolder>> list;
    for (int i = 0; i < 12; ++i) FrameFiles::RememberRecent(list, "/n" + std::to_string(i), false, i);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(*list.front()->Path, "/n11");
    // The trailing separator does not make this a new folder: the /n3 entry goes, the new spelling
    // takes the front and the count stays 12. /n0 is still last, so /new then pushes it out.
    FrameFiles::RememberRecent(list, "/n3/", true, 99);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(*list.front()->Path, "/n3/");
    EXPECT_EQ(list.front()->Frames, 99);
    EXPECT_TRUE(list.front()->Subfolders);
    EXPECT_EQ(list.front()->Scanned.TimeKind, DateTime::Kind::Local);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& r) { return *r->Path == "/n3"; }), 0);
    FrameFiles::RememberRecent(list, "/new", false, 1);
    EXPECT_EQ(list.size(), 12u);
    EXPECT_EQ(*list.back()->Path, "/n1");  // the oldest, /n0, was pushed out
}

}  // namespace
}  // namespace halvora::app
