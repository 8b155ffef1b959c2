/*
 * Checks the small building blocks of the engine core one at a time: error names, rounding, NaN
 * ordering, text helpers, size limits, identifiers, file reading and writing, and lazy values. The
 * file tests work on real files in a folder of their own from FreshFolder, which they remove at
 * the end. The writing tests share one pattern: prepare a target, write or abandon a write, then
 * read back the target and look for leftover temporaries. The concurrency checks use plain threads
 * with atomics, and join them before judging or cleaning up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/InputFile.h"
#include "core/Lazy.h"
#include "core/MappedFile.h"
#include "core/Limits.h"
#include "core/NanOrder.h"
#include "core/Rounding.h"
#include "core/Text.h"

using namespace halvora::engine;
using namespace halvora::engine::core;
namespace fs = std::filesystem;

namespace {
// The random suffix keeps tests and parallel runs out of each other's folders. The caller has to
// remove the folder.
fs::path FreshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("orvella-core-" + name + "-" + NewId12());
    fs::create_directories(folder);
    return folder;
}
}  // namespace

TEST(Errors, KindNamesAreStableAndDescribeJoinsThem) {
    // The errors are held through base pointers, so the names must come from the object's real
    // type and not from the type of the pointer.
    const std::pair<std::unique_ptr<Error>, const char*> cases[] = {
        {std::make_unique<IoError>("a"), "IOException"},
        {std::make_unique<InvalidDataError>("a"), "InvalidDataException"},
        {std::make_unique<NotSupportedError>("a"), "NotSupportedException"},
        {std::make_unique<CancelledError>(), "OperationCanceledException"},
        {std::make_unique<ArgumentError>("a"), "ArgumentException"},
        {std::make_unique<MissingKeyError>("a"), "KeyNotFoundException"},
        {std::make_unique<FormatError>("a"), "FormatException"},
    };
    for (const auto& [error, kind] : cases) {
        EXPECT_STREQ(error->KindName(), kind);
        EXPECT_EQ(KindNameOf(*error), kind);
    }
    EXPECT_EQ(DescribeFailure(InvalidDataError("Truncated FITS data")), "InvalidDataException: Truncated FITS data");
    // The text of bad_alloc differs between standard libraries, so it is asked for here and not
    // spelled out.
    EXPECT_EQ(DescribeFailure(std::bad_alloc()), std::string("OutOfMemoryException: ") + std::bad_alloc().what());
}

TEST(Rounding, HalfToEvenAtDecimals) {
    struct Case { double value; int decimals; double expected; };
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The values 0.125 and 0.375 are
    // exact in binary, so at two decimals they are true ties, 12.5 and 37.5 hundredths, and give
    // 0.12 and 0.38. Near 1e17 doubles lie 16 apart, so adding 0.5 changes nothing and the value
    // must come back as it went in.
    const Case cases[] = {
        {2.5, 0, 2.0}, {3.5, 0, 4.0}, {-2.5, 0, -2.0}, {0.125, 2, 0.12}, {0.375, 2, 0.38},
        {1.23456, 3, 1.235}, {-1.5, 0, -2.0}, {1e17 + 0.5, 2, 1e17 + 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value, c.decimals), c.expected) << c.value;
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""), 2)));
}

TEST(NanOrder, SortsNanFirstAndTreatsNanAsEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values{3.0, nan, -1.0, nan, 2.0, -std::numeric_limits<double>::infinity()};
    // The plain less-than is false for NaN on either side, which breaks the ordering that
    // std::stable_sort requires. With NaN placed first, the result is nan, nan, -inf, -1, 2, 3.
    std::stable_sort(values.begin(), values.end(), NanFirstLess());
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_EQ(values[2], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(values[3], -1.0);
    EXPECT_EQ(values[5], 3.0);
    EXPECT_TRUE(EqualNanAware(nan, nan));
    EXPECT_FALSE(EqualNanAware(nan, 0.0));
    EXPECT_EQ(CompareNanFirst(0.0, -0.0), 0);
}

TEST(Text, IgnoreCaseHelpers) {
    EXPECT_TRUE(EqualsIgnoreCase("bayerpat", "BAYERPAT"));
    EXPECT_TRUE(EndsWithIgnoreCase("/a/b.XISF", ".xisf"));
    // The suffix is longer than the text here, which must give false and not a look before the
    // start of the string.
    EXPECT_FALSE(EndsWithIgnoreCase("x", ".xisf"));
    EXPECT_EQ(Trim("  a b \t"), "a b");
    // The sign depends on folding case first: c comes before d, while a plain byte comparison
    // would stop at a (97) against A (65) and give the opposite sign.
    EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
    EXPECT_EQ(CompareIgnoreCase("NAXIS1", "naxis1"), 0);
}

TEST(Limits, CheckedProductRejectsOverflowAndNegatives) {
    EXPECT_EQ(CheckedProduct({100, 200, 3}), 60000);
    EXPECT_EQ(CheckedProduct({-1, 5}), std::nullopt);
    EXPECT_EQ(CheckedProduct({INT64_MAX, 2}), std::nullopt);
    // A zero factor wins even when the factors before it already overflow, so the answer is 0 and
    // not an empty result.
    EXPECT_EQ(CheckedProduct({INT64_MAX, 2, 0}), 0);
    // This product is 2147483648 and is refused, while 65535 * 32768 = 2147450880 in the next
    // check is accepted, so the limit lies between the two.
    EXPECT_EQ(CheckedProduct({65536, 32768}, kMaxArrayElements), std::nullopt);
    EXPECT_EQ(CheckedProduct({65535, 32768}, kMaxArrayElements), 65535LL * 32768);
}

TEST(Identifier, TwelveHexDigitsAndUnique) {
    std::set<std::string> seen;
    const std::regex hex("^[0-9a-f]{12}$");
    for (int i = 0; i < 200; ++i) {
        const std::string id = NewId12();
        EXPECT_TRUE(std::regex_match(id, hex)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so it reaches 200 only if no identifier came twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(AtomicFileTest, ReplacesTargetAndLeavesNoTemporary) {
    const fs::path folder = FreshFolder("atomic");
    const fs::path target = folder / "app.json";
    WriteFileAtomically(target, "old");
    WriteFileAtomically(target, "new content", TempNaming::ProcessTmp);
    EXPECT_EQ(ReadWholeFile(target), "new content");
    // The folder holds one entry, the target, so neither way of naming the temporary left a file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

// Flushes and syncs along the way, for synced and scratch files, change nothing the file holds,
// and an uncommitted file flushed part-way still leaves the old content.
TEST(AtomicFileTest, FlushesOnTheWayKeepTheContent) {
    const fs::path folder = FreshFolder("atomic-flush");
    const fs::path target = folder / "picture.tif";
    for (Durability durability : {Durability::Synced, Durability::Scratch}) {
        // On the second pass the target already exists from the first, so Commit is tried both on
        // a free name and on a taken one. StartFlush is called before any data is written and
        // twice in a row, since a flush with nothing new to send must be harmless.
        AtomicFile file(target, TempNaming::Part, durability);
        file.StartFlush();
        file.Write("first ");
        file.StartFlush();
        file.StartFlush();
        file.SyncSoFar();
        file.Write("second");
        file.Commit();
        EXPECT_EQ(ReadWholeFile(target), "first second");
    }
    {
        AtomicFile file(target);
        file.Write("half");
        file.StartFlush();
    }
    EXPECT_EQ(ReadWholeFile(target), "first second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(AtomicFileTest, UncommittedWriteKeepsOldContent) {
    const fs::path folder = FreshFolder("atomic-abort");
    const fs::path target = folder / "stack.fits";
    WriteFileAtomically(target, "kept");
    {
        AtomicFile file(target);
        file.Write("half written");
        EXPECT_TRUE(fs::exists(folder / "stack.fits.part"));
        // Destroyed without Commit, as when an exception leaves the writer.
    }
    EXPECT_EQ(ReadWholeFile(target), "kept");
    EXPECT_FALSE(fs::exists(folder / "stack.fits.part"));
    fs::remove_all(folder);
}

// A link planted at a temporary's name (in a shared folder of kept stacks, say) must never carry
// the write to the file it points to: the writer replaces the name and writes a file of its own.
TEST(AtomicFileTest, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
    // write brings the text "new" to the target by one route, and temporary names the file that
    // route uses on the way, so the loop knows where to plant the link beforehand.
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> write;
        std::function<fs::path(const fs::path& target)> temporary;
    };
    const std::vector<Case> cases = {
        {"atomic write through .part", [](const fs::path& t) { WriteFileAtomically(t, "new"); },
         [](const fs::path& t) { return AtomicFile::TempPathFor(t, TempNaming::Part); }},
        {"atomic write through .<pid>.tmp", [](const fs::path& t) { WriteFileAtomically(t, "new", TempNaming::ProcessTmp); },
         [](const fs::path& t) { return AtomicFile::TempPathFor(t, TempNaming::ProcessTmp); }},
        {"new file created exclusively",
         [](const fs::path& t) {
             // The ASSERT macros return from the enclosing function, which here is the lambda and
             // not the test. They compile because the lambda returns void.
             const int fd = CreateExclusive(t.string() + ".part", O_WRONLY, 0644);
             ASSERT_GE(fd, 0) << std::strerror(errno);
             ASSERT_EQ(::write(fd, "new", 3), 3);
             ::close(fd);
             fs::rename(t.string() + ".part", t);
         },
         [](const fs::path& t) { return fs::path(t.string() + ".part"); }},
        {"copy into a new file",
         [](const fs::path& t) {
             // The source goes through a temporary of its own name, source.fits.part, so this
             // write does not touch the link planted at stack.fits.part.
             WriteFileAtomically(t.parent_path() / "source.fits", "new");
             CopyToNewFile(t.parent_path() / "source.fits", t.string() + ".part");
             fs::rename(t.string() + ".part", t);
         },
         [](const fs::path& t) { return fs::path(t.string() + ".part"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = FreshFolder("planted");
        const fs::path victim = folder / "victim.txt";
        WriteFileAtomically(victim, "precious");
        const fs::path target = folder / "stack.fits";
        // The victim exists before the link is made, so a writer that opened the link would reach
        // a real file and spoil "precious".
        fs::create_symlink(victim, c.temporary(target));
        c.write(target);
        EXPECT_EQ(ReadWholeFile(victim), "precious");
        EXPECT_EQ(ReadWholeFile(target), "new");
        // Renaming the planted link into place would also make the target readable, so the target
        // itself must be a regular file and no link.
        EXPECT_FALSE(fs::is_symlink(target));
        // symlink_status looks at the link itself; a plain exists would follow it and answer for
        // the victim.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.temporary(target))));
        fs::remove_all(folder);
    }
}

TEST(AtomicFileTest, LeftoverTemporaryOfAnEarlierRunIsReplaced) {
    const fs::path folder = FreshFolder("leftover");
    const fs::path target = folder / "stack.fits";
    // The leftover is longer than the new text, so old bytes would show at the end if the file
    // were reused without being emptied.
    WriteFileAtomically(target.string() + ".part", "a killed run's half file that is longer");
    WriteFileAtomically(target, "new");
    EXPECT_EQ(ReadWholeFile(target), "new");
    fs::remove_all(folder);
}

TEST(AtomicFileTest, UnwritableFolderThrowsIoError) {
    EXPECT_THROW(WriteFileAtomically("/nonexistent-folder-orvella/x.json", "x"), IoError);
}

TEST(InputFileTest, ReadsExactlyAndReportsMissingFiles) {
    const fs::path folder = FreshFolder("input");
    WriteFileAtomically(folder / "a.bin", "0123456789");
    InputFile file(folder / "a.bin");
    EXPECT_EQ(file.Size(), 10);
    char buffer[8];
    // Six of the ten bytes are skipped, so a read into eight bytes gets the last four. A short
    // read at the end of the file reports its count and does not throw.
    file.Seek(6);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    try {
        InputFile missing(folder / "missing.fits");
        FAIL();
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.fits"), std::string::npos);
    }
    fs::remove_all(folder);
}

// Names in a user's folder that are no regular file: each is refused with a sentence saying what
// it is, before any read could wait on it, by the file reader and the mapped reader alike.
TEST(InputFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
    const fs::path folder = FreshFolder("not-files");
    WriteFileAtomically(folder / "real.fits", "SIMPLE");
    // Opening a named pipe for reading normally blocks until someone opens it for writing, so the
    // kind of file must be known before such an open.
    ASSERT_EQ(::mkfifo((folder / "pipe.fits").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.fits");
    fs::create_symlink("loop_b.fits", folder / "loop_a.fits");
    fs::create_symlink("loop_a.fits", folder / "loop_b.fits");
    fs::create_symlink("nowhere.fits", folder / "dangling.fits");
    fs::create_symlink(folder / "real.fits", folder / "link.fits");
    struct Case {
        fs::path path;
        const char* sentence;  // null: it opens
    };
    const Case cases[] = {
        {folder / "real.fits", nullptr},
        {folder / "link.fits", nullptr},  // a link to a file is that file
        {folder / "pipe.fits", "pipe.fits is a named pipe, not a file."},
        {folder / "folder.fits", "folder.fits is a folder, not a file."},
        {"/dev/null", "null is a device, not a file."},
        {folder / "loop_a.fits", "loop_a.fits is a symbolic link that leads round in a loop, so it names no file."},
        {folder / "dangling.fits", "dangling.fits is a symbolic link to a file that is not there."},
        {folder / "missing.fits", "missing.fits is not there any more: it was moved or deleted."},
    };
    std::atomic<bool> done{false};
    // A reader stuck on the pipe is let go by opening its other end, so a failure ends the test.
    std::thread watchdog([&] {
        // The watchdog gives the readers 600 waits of 100 ms, about a minute, before it steps in.
        for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!done) {
            ADD_FAILURE() << "a read waited on the pipe";
            ::close(::open((folder / "pipe.fits").c_str(), O_WRONLY | O_NONBLOCK));
            // The non-blocking open above fails at once when nobody is reading, so the loop cannot
            // get stuck itself. It repeats because more than one reader may need letting go.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        for (const bool mapped : {false, true}) {
            try {
                // The constructor does the opening and checking, so the object is declared and
                // dropped at once.
                if (mapped) MappedFile file(c.path);
                else InputFile file(c.path);
                EXPECT_EQ(c.sentence, nullptr) << "opened";
            } catch (const IoError& e) {
                ASSERT_NE(c.sentence, nullptr) << e.what();
                EXPECT_STREQ(e.what(), c.sentence);
            }
        }
    }
    // The flag must be set before the join, because the watchdog's loops end only when they see
    // it.
    done = true;
    watchdog.join();
    fs::remove_all(folder);
}

TEST(LazyTest, BuildsOnceForConcurrentUsers) {
    std::atomic<int> builds{0};
    Lazy<int> lazy([&] {
        ++builds;
        // The pause keeps the first build running while the other threads arrive, so a Lazy that
        // let two of them build would be caught by the counter.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 42;
    });
    std::vector<std::thread> threads;
    std::atomic<int> sum{0};
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { sum += lazy.Get(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(sum.load(), 8 * 42);
}

TEST(LazyTest, RemembersFailureAndRethrowsIt) {
    int builds = 0;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit Lazy<int>.
    Lazy<int> lazy([&]() -> int {
        ++builds;
        throw InvalidDataError("catalogue damaged");
    });
    for (int i = 0; i < 3; ++i) {
        try {
            lazy.Get();
            FAIL();
        } catch (const InvalidDataError& e) {
            EXPECT_STREQ(e.what(), "catalogue damaged");
        }
    }
    // Three calls cost one build: the failure is kept and thrown again. A failed value still does
    // not count as built.
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(lazy.IsBuilt());
}
