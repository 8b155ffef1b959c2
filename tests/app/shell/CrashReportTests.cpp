// Crash reports: the text, pruning, the pending marker and the UI-thread rule through the guard.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "shell/CrashReports.h"
#include "shell/UiGuard.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Drives the crash reporter through real files in its report folder: an exception is described,
// written as a report, and then either announced to subscribers or named in a marker for the next
// start. The reporter keeps static state, such as recent activity, seen signatures and recent
// error times, so the fixture resets it around each of its tests and empties the folder first.
// Errors arrive in three ways: by direct calls, through UiGuard and through Qt's event delivery.
// Reports are read back as raw bytes and compared by line position, so the order of lines in a
// report is part of what is tested.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline does not produce an extra empty entry, so a test that cares about it has to look
// at the raw text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override {
        // Only the User event throws; the others keep QObject's normal handling, so the object
        // behaves as usual until the test posts that event.
        if (e->type() == QEvent::User) throw std::logic_error("event handler failure");
        return QObject::event(e);
    }
};

class CrashReportsTest : public testing::Test {
protected:
    // Deletes whatever stands at the folder's path, a plain file included, and does nothing if the
    // path is absent. Tests therefore start without a folder, and Write has to create it.
    void SetUp() override {
        CrashReports::ResetForTests();
        fs::remove_all(CrashReports::Folder());
    }
    void TearDown() override { CrashReports::ResetForTests(); }
};

TEST_F(CrashReportsTest, ReportTextWithoutActivity) {
    const auto path = CrashReports::Write(std::make_exception_ptr(std::runtime_error("Disk on fire\nsecond line")),
                                          "The app kept running");
    ASSERT_TRUE(path);
    const std::string name = path->filename().string();
    // crash-yyyyMMdd-HHmmss-fff.txt
    ASSERT_EQ(name.size(), std::string("crash-20240101-120000-000.txt").size());
    EXPECT_EQ(name.rfind("crash-", 0), 0u);
    const auto lines = Lines(ReadText(*path));
    // Fatal, since the checks below index the first six lines.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("Orvella ", 0), 0u);
    EXPECT_NE(lines[0].find(", built "), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " UTC");
    EXPECT_NE(lines[1].find(" ("), std::string::npos);
    EXPECT_EQ(lines[2].rfind("When: ", 0), 0u);
    EXPECT_NE(lines[2].find(" local, 0 min after start"), std::string::npos);
    EXPECT_EQ(lines[3], "Outcome: The app kept running");
    EXPECT_EQ(lines[4], "");
    // The message had two lines; the first shares a line with the readable type name. With no
    // activity noted, the error follows directly after the blank line.
    EXPECT_EQ(lines[5], "std::runtime_error: Disk on fire");
    EXPECT_EQ(ReadText(*path).back(), '\n');
}

TEST_F(CrashReportsTest, RecentActivityKeepsLastEight) {
    for (int i = 1; i <= 9; ++i) CrashReports::Note("status " + std::to_string(i));
    // A blank note must be ignored. If it were stored, it would push out "status 2" and shift the
    // lines checked below.
    CrashReports::Note("   ");
    // A null exception pointer is accepted and still gives a report, with a placeholder where the
    // error would stand.
    const auto path = CrashReports::Write(nullptr, "The app closed");
    ASSERT_TRUE(path);
    const auto lines = Lines(ReadText(*path));
    // Five header lines, the activity heading, eight entries, a blank line and the error line make
    // 16.
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(lines[5], "Recent activity:");
    for (int i = 0; i < 8; ++i) {
        const std::string& line = lines[6 + i];
        EXPECT_EQ(line.substr(0, 2), "  ");
        EXPECT_EQ(line[4], ':');  // "  HH:mm:ss  text"
        // Two spaces and eight characters of time fill positions 0 to 9, so the text starts at 10.
        // Of nine notes the first was dropped, which makes entry 0 "status 2" and entry 7 "status
        // 9".
        EXPECT_EQ(line.substr(10), "  status " + std::to_string(i + 2));
    }
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "(no exception details)");
}

TEST_F(CrashReportsTest, PruneKeepsNewestTwenty) {
    fs::create_directories(CrashReports::Folder());
    for (int i = 0; i < 25; ++i) {
        char name[64];
        // The index fills the seconds of the time stamp, so the names sort from oldest to newest.
        std::snprintf(name, sizeof name, "crash-20200101-0000%02d-000.txt", i);
        std::ofstream(CrashReports::Folder() / name) << "old";
    }
    std::ofstream(CrashReports::Folder() / "notes.txt") << "kept";
    // Write prunes by itself. With the new report there are 26, so the six oldest, seconds 00 to
    // 05, have to go; the checks on 05 and 06 below sit on either side of that cut.
    const auto path = CrashReports::Write(nullptr, "The app kept running");
    ASSERT_TRUE(path);
    int reports = 0;
    for (const auto& e : fs::directory_iterator(CrashReports::Folder()))
        if (e.path().filename().string().rfind("crash-", 0) == 0) ++reports;
    EXPECT_EQ(reports, 20);
    EXPECT_TRUE(fs::exists(*path));
    // Files without the crash- prefix are neither counted nor deleted.
    EXPECT_TRUE(fs::exists(CrashReports::Folder() / "notes.txt"));
    EXPECT_FALSE(fs::exists(CrashReports::Folder() / "crash-20200101-000005-000.txt"));
    EXPECT_TRUE(fs::exists(CrashReports::Folder() / "crash-20200101-000006-000.txt"));
}

TEST_F(CrashReportsTest, PendingMarkerIsReadOnce) {
    EXPECT_FALSE(CrashReports::TakePending());
    const auto path = CrashReports::Write(nullptr, "The app closed");
    ASSERT_TRUE(path);
    CrashReports::MarkPending(*path);
    const auto first = CrashReports::TakePending();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *path);
    // The first call used up the marker, so the same crash is not offered twice.
    EXPECT_FALSE(CrashReports::TakePending());
    // A marker naming a report that is gone is dropped.
    CrashReports::MarkPending(CrashReports::Folder() / "crash-gone.txt");
    EXPECT_FALSE(CrashReports::TakePending());
    // The marker is removed even when the report it names no longer exists; otherwise it would be
    // looked at again on later starts.
    EXPECT_FALSE(fs::exists(CrashReports::Folder() / "pending"));
}

TEST_F(CrashReportsTest, UiHandlerExceptionWritesOneReportPerSignature) {
    std::vector<fs::path> reported;
    // The callback holds a reference to a local vector, so it must not be called once this test
    // has returned.
    CrashReports::Subscribe([&](const fs::path& p) { reported.push_back(p); });
    QObject context;
    for (int i = 0; i < 5; ++i)
        UiGuard::Post(&context, [] { throw std::runtime_error("The same handler failure"); });
    // The posted handlers run only here. The second call gives events queued during the first a
    // chance to run as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Five equal errors share one signature and are too few for a burst, so just the first is
    // written and announced.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(ReadText(reported[0]).find("Outcome: The app kept running"), std::string::npos);
    EXPECT_NE(ReadText(reported[0]).find("The same handler failure"), std::string::npos);
    EXPECT_FALSE(fs::exists(CrashReports::Folder() / "pending"));
    // A throw from an event handler that bypasses the helpers is caught by the application's guard.
    ThrowingObject thrower;
    // The event is allocated on the heap because postEvent takes ownership of it and Qt deletes it
    // after delivery.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // The new error has another type and message, hence another signature, and so adds a second
    // report.
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(CrashReportsTest, BurstOfSixteenEndsWithPendingReport) {
    CrashReports::UiOutcome last{};
    // Each message is different, so no error is skipped as already seen. Only the outcome of the
    // sixteenth is kept.
    for (int i = 0; i < 16; ++i)
        last = CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("failure " + std::to_string(i))));
    EXPECT_EQ(last, CrashReports::UiOutcome::Burst);
    const auto pending = CrashReports::TakePending();
    ASSERT_TRUE(pending);
    EXPECT_NE(ReadText(*pending).find("Outcome: The app closed: the same error kept happening"), std::string::npos);
}

// Sixteen UI-thread errors within 10 s end the process: after the burst report the error is left
// unhandled, and the process-wide hook's own report becomes the pending one. (Both may fall in the
// same millisecond and so share a name; the marker names the later either way.)
TEST_F(CrashReportsTest, ABurstEndsTheProcessAndTheProcessWideReportIsPending) {
    // The statement runs in a child process, so the installed hook and the error count do not
    // reach this one. The text is matched against the child's error output.
    EXPECT_DEATH(
        {
            CrashReports::Install();
            for (int i = 0; i < 16; ++i) UiGuard::Run([] { throw std::runtime_error("The handler keeps failing"); });
        },
        "Orvella closed after an unexpected error");
    // Memory changes in the child are lost, but the files it wrote remain, so the marker can be
    // read here.
    const auto pending = CrashReports::TakePending();
    ASSERT_TRUE(pending);
    const std::string text = ReadText(*pending);
    // The newline matters: it tells this outcome from the burst report's "The app closed: the same
    // error kept happening".
    EXPECT_NE(text.find("Outcome: The app closed\n"), std::string::npos);
    EXPECT_NE(text.find("std::runtime_error: The handler keeps failing"), std::string::npos);
}

// Where no report can be written (a file stands where the folder belongs), nothing is announced,
// nothing is marked and no operation throws.
TEST_F(CrashReportsTest, AFailedWriteGivesNoReportNoMarkerAndNoEvent) {
    fs::create_directories(CrashReports::Folder().parent_path());
    // The folder's parent must exist for this file to be created. With a file under that name, the
    // reporter cannot make its folder.
    std::ofstream(CrashReports::Folder()) << "not a folder";
    std::vector<fs::path> reported;
    CrashReports::Subscribe([&](const fs::path& p) { reported.push_back(p); });
    EXPECT_FALSE(CrashReports::Write(std::make_exception_ptr(std::runtime_error("disk trouble")), "The app closed"));
    // The direct Write above had the same error, yet this call still tries to write. So Write
    // itself does not record signatures; OnUiException does.
    EXPECT_EQ(CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("disk trouble"))),
              CrashReports::UiOutcome::NotWritten);
    // The signature entered the set before the write: the same error is not tried again.
    EXPECT_EQ(CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("disk trouble"))),
              CrashReports::UiOutcome::AlreadySeen);
    CrashReports::MarkPending("/nowhere/crash-x.txt");
    CrashReports::Prune();
    EXPECT_FALSE(CrashReports::TakePending());
    EXPECT_TRUE(reported.empty());
    // The obstacle must survive: the reporter may not delete a file to make room for its folder.
    EXPECT_TRUE(fs::is_regular_file(CrashReports::Folder()));
    // VersionAndBuildStamp writes a report without the fixture's clean-up, so a file left here
    // would make its write fail.
    fs::remove(CrashReports::Folder());
}

TEST(CrashReportFirstLine, VersionAndBuildStamp) {
    struct VersionCase {
        const char* Raw;
        const char* Shown;
    };
    // The text is cut at the first plus sign unless that is its first character: "2.0-beta+1+2"
    // shows "2.0-beta", while "+local" stays whole. An empty version shows as a question mark.
    for (const VersionCase& c : {VersionCase{"1.4.2+g3f2a1c", "1.4.2"}, VersionCase{"1.4.2", "1.4.2"},
                                 VersionCase{"+local", "+local"}, VersionCase{"2.0-beta+1+2", "2.0-beta"},
                                 VersionCase{"", "?"}})
        EXPECT_EQ(CrashReports::VersionText(c.Raw), c.Shown) << c.Raw;

    using namespace std::chrono;
    // Starting from year() makes the slashes build a date; with a plain 2026 they would be integer
    // divisions.
    const sys_seconds noon = sys_days(year(2026) / 12 / 29) + hours(12) + minutes(34) + seconds(56);
    struct StampCase {
        const char* Stamp;
        std::optional<sys_seconds> Utc;
    };
    // An offset is subtracted to reach UTC: 14:34:56+02:00 and 07:04:56-05:30 are both 12:34:56,
    // and 01:34:56+13:00 on the 30th falls back to the 29th. Impossible dates, hour 24, a space
    // instead of T and a spelled-out zone are refused, not adjusted.
    const StampCase stamps[] = {
        {"2026-12-29T12:34:56Z", noon},
        {"2026-12-29T12:34:56", noon},                      // no zone: UTC
        {"2026-12-29T14:34:56+02:00", noon},                // converted to UTC
        {"2026-12-29T07:04:56-05:30", noon},
        {"2026-12-30T01:34:56+13:00", noon},                // across the date line
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-12-29T24:00:00Z", std::nullopt},
        {"2026-12-29T12:34:56 UTC", std::nullopt},
        {"2026-12-29 12:34:56Z", std::nullopt},
    };
    for (const StampCase& c : stamps) EXPECT_EQ(CrashReports::ParseBuildDate(c.Stamp), c.Utc) << c.Stamp;

    // The seconds are cut off, not rounded: 12:34:56 is shown as 12:34.
    EXPECT_EQ(CrashReports::TitleLine("1.4.2", noon), "Orvella 1.4.2, built 2026-12-29 12:34 UTC");
    EXPECT_EQ(CrashReports::TitleLine("1.4.2", std::nullopt), "Orvella 1.4.2, built ? UTC");
    // The program's own report starts with the line its version and stamp make.
    const auto path = CrashReports::Write(nullptr, "The app kept running");
    ASSERT_TRUE(path);
    EXPECT_EQ(Lines(ReadText(*path))[0], CrashReports::TitleLine(CrashReports::Version(), CrashReports::BuildDate()));
    // Needed besides the title check, which would also hold if the stamp were unreadable and both
    // sides showed a question mark.
    EXPECT_TRUE(CrashReports::BuildDate().has_value());
}

// The burst window holds the errors of the last 10 seconds, one exactly 10 seconds old included.
TEST_F(CrashReportsTest, SixteenErrorsMakeABurstOnlyWithinTenSeconds) {
    using std::chrono::milliseconds;
    struct Case {
        const char* What;
        milliseconds Sixteenth;  // after the fifteen others, which come at once
        bool Burst;
    };
    for (const Case& c : {Case{"sixteen at once", milliseconds(0), true},
                          Case{"the others exactly 10 s before", milliseconds(10000), true},
                          Case{"the others just over 10 s before", milliseconds(10001), false}}) {
        SCOPED_TRACE(c.What);
        // The cases share the same start time, so errors left from the previous case would fall
        // inside this one's window.
        CrashReports::ResetForTests();
        // Times are passed in, so the test needs no waiting. The hour keeps the start well clear
        // of the clock's zero when the window reaches 10 seconds back.
        const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
        // All of these errors are the same, and repeats still count towards a burst although they
        // get no report of their own.
        for (int i = 0; i < 15; ++i)
            EXPECT_NE(CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("again")), start),
                      CrashReports::UiOutcome::Burst);
        const auto last = CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("again")), start + c.Sixteenth);
        EXPECT_EQ(last == CrashReports::UiOutcome::Burst, c.Burst);
    }
    // Spread out, errors never make a burst however many come.
    CrashReports::ResetForTests();
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(2);
    // At 700 ms apart, 14 gaps take 9.8 s and 15 take 10.5 s, so a 10-second window never holds
    // more than 15 errors, one short of a burst.
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("again")), start + milliseconds(700) * i),
                  CrashReports::UiOutcome::Burst)
            << "error " << i + 1;
}

TEST_F(CrashReportsTest, FifteenErrorsAreNoBurst) {
    // The other side of the limit: the burst begins with the sixteenth error, not the fifteenth.
    for (int i = 0; i < 15; ++i)
        EXPECT_NE(CrashReports::OnUiException(std::make_exception_ptr(std::runtime_error("again"))),
                  CrashReports::UiOutcome::Burst);
}

TEST_F(CrashReportsTest, NestedExceptionsAreDescribed) {
    std::exception_ptr error;
    try {
        try {
            throw std::out_of_range("inner cause");
        } catch (...) {
            // Has to be called inside the handler, because it attaches the exception being handled
            // at that moment as the cause.
            std::throw_with_nested(std::runtime_error("outer failure"));
        }
    } catch (...) {
        // The pointer keeps the exception alive after the handler ends, so it can be described
        // later.
        error = std::current_exception();
    }
    const std::string text = CrashReports::Describe(error);
    // Only the message is checked, since throw_with_nested throws a type of the library's own
    // derived from runtime_error. The inner error keeps its plain type name.
    EXPECT_NE(text.find("outer failure"), std::string::npos);
    EXPECT_NE(text.find("std::out_of_range: inner cause"), std::string::npos);
    // A signature is the type and the first line of the message, so errors that differ only in
    // later lines count as the same.
    EXPECT_EQ(CrashReports::Signature(std::make_exception_ptr(std::runtime_error("a\nb"))), "std::runtime_error|a");
}

}  // namespace
}  // namespace halvora::app
