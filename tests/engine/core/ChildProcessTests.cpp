/*
 * Runs real programs through ChildProcess::Run and checks the returned outcome along with the
 * lines the program printed. Lines gives Run a handler that sorts text by stream, and the tests
 * compare its lists once Run has returned. The last test turns to RunFolder, whose directory lasts
 * as long as its object, and to the static TemporaryRoot, which it sets and then clears.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/ChildProcess.h"
#include "core/Error.h"
#include "core/RunFolder.h"

using namespace halvora::engine;
using namespace halvora::engine::core;
using ::testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

struct Lines {
    std::vector<std::string> Output, Error;
    ChildProcess::LineHandler Handler() {
        // The lambda keeps a pointer to this object, so a Lines must outlive the Run call. It
        // copies the text, because a string_view does not own what it shows.
        return [this](ChildStream s, std::string_view line) {
            (s == ChildStream::Output ? Output : Error).emplace_back(line);
        };
    }
};

TEST(ChildProcess, ArgumentsArriveUntouchedWithoutAShell) {
    Lines lines;
    // printf repeats its format until the arguments run out, so five arguments give five lines,
    // the empty last one included.
    const std::vector<std::string> args{"%s\n", "two words", "$(touch /tmp/never)", "a;b|c", "'quoted'", ""};
    const auto outcome = ChildProcess::Run({"/usr/bin/printf", args, {}, std::nullopt}, lines.Handler());
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_FALSE(outcome.Cancelled);
    EXPECT_THAT(lines.Output, ElementsAre("two words", "$(touch /tmp/never)", "a;b|c", "'quoted'", ""));
}

TEST(ChildProcess, StreamsExitCodesAndLineEnds) {
    Lines lines;
    const auto outcome = ChildProcess::Run(
        {"/bin/sh", {"-c", "printf 'out 1\\r\\nout 2'; printf 'err\\n' >&2; exit 3"}, {}, std::nullopt},
        lines.Handler());
    EXPECT_EQ(outcome.ExitCode, 3);
    // "out 1" loses its carriage return as well as its newline, and "out 2" arrives though no
    // newline ends it.
    EXPECT_THAT(lines.Output, ElementsAre("out 1", "out 2"));
    EXPECT_THAT(lines.Error, ElementsAre("err"));
}

TEST(ChildProcess, InputIsEmptyAndFolderAndTmpDirAreSet) {
    const fs::path folder = fs::temp_directory_path() / "orvella child test folder";
    fs::create_directories(folder);
    Lines lines;
    // cat reads standard input to its end, so an input left open would hang here and a non-empty
    // one would add to the output.
    const auto outcome = ChildProcess::Run(
        {"/bin/sh", {"-c", "cat; pwd; printf '%s\\n' \"$TMPDIR\""}, folder, std::string("/some tmp")},
        lines.Handler());
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_THAT(lines.Output, ElementsAre(fs::canonical(folder).string(), "/some tmp"));
    fs::remove(folder);
}

TEST(ChildProcess, RefusedStartSaysWhy) {
    try {
        ChildProcess::Run({"/nonexistent/program", {}, {}, std::nullopt}, {});
        FAIL();
    } catch (const ChildStartError& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
}

TEST(ChildProcess, TimeOutAndCancelKillTheGroup) {
    const auto started = std::chrono::steady_clock::now();
    const auto timedOut = ChildProcess::Run({"/bin/sh", {"-c", "sleep 30 & sleep 30"}, {}, std::nullopt}, {}, {},
                                            std::chrono::milliseconds(200));
    EXPECT_TRUE(timedOut.TimedOut);
    EXPECT_FALSE(timedOut.Cancelled);
    // 137 is the shell convention for death by a signal: 128 plus 9, the number of SIGKILL.
    EXPECT_EQ(timedOut.ExitCode, 128 + 9);

    std::stop_source source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        source.request_stop();
    });
    const auto cancelled =
        ChildProcess::Run({"/bin/sh", {"-c", "sleep 30 & sleep 30"}, {}, std::nullopt}, {}, source.get_token());
    canceller.join();
    EXPECT_TRUE(cancelled.Cancelled);
    // The clock started before both runs, which need about 0.4 s together; waiting for a single
    // sleep would take 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(RunFolder, PrivateNamedAndRemoved) {
    const fs::path root = fs::temp_directory_path() / ("orvella run folder test " + std::to_string(::getpid()));
    fs::path made;
    {
        RunFolder folder(root, "orvella-gx");
        made = folder.Path();
        EXPECT_EQ(made.parent_path(), root);
        EXPECT_THAT(made.filename().string(), ::testing::MatchesRegex("orvella-gx-[0-9a-f]{12}"));
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // A nested file makes the folder non-empty, so its removal has to be recursive.
        fs::create_directories(made / "sub");
        std::ofstream(made / "sub" / "in.fits") << "x";
    }
    EXPECT_FALSE(fs::exists(made));
    fs::remove_all(root);

    TemporaryRoot::Set("/some/where");
    EXPECT_EQ(TemporaryRoot::Current(), fs::path("/some/where"));
    EXPECT_EQ(ChildProcess::DefaultTmpDir(), "/some/where");
    TemporaryRoot::Set({});
    EXPECT_EQ(TemporaryRoot::Chosen(), std::nullopt);
}

}  // namespace
