/*
 * Turns exceptions into text reports in one folder. UI failures go through OnUiException, which
 * detects bursts, drops repeats by signature, calls Write and then tells the subscribers;
 * background failures go straight to Write. The terminate handler also writes a report and leaves
 * a marker that TakePending reads and removes. One mutex guards the shared state; it is not
 * recursive, so Write, which locks it itself, and the subscriber callbacks must run with it
 * released.
 */
#include "shell/CrashReports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <typeinfo>
#include <vector>

#include <QException>
#include <QSysInfo>
#include <QtGlobal>

#include "base/SyncPaths.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Text.h"

#ifndef ORVELLA_VERSION
#define ORVELLA_VERSION ""
#endif
#ifndef ORVELLA_BUILD_DATE
#define ORVELLA_BUILD_DATE ""
#endif

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRingSize = 8;
constexpr size_t kKeptReports = 20;
constexpr auto kBurstWindow = std::chrono::seconds(10);
constexpr size_t kBurstLimit = 15;

// Signatures stay for the life of the process, so an error that returns hours later still counts
// as a repeat, while ErrorTimes only covers the burst window. ErrorTimes uses the steady clock, so
// changing the system time can neither create nor hide a burst.
struct State {
    std::mutex Lock;
    std::chrono::system_clock::time_point Start = std::chrono::system_clock::now();
    std::deque<std::chrono::steady_clock::time_point> ErrorTimes;
    std::set<std::string> Signatures;
    std::deque<std::string> Ring;
    std::map<int, std::function<void(const fs::path&)>> Subscribers;
    int NextId = 1;
};

State& S() {
    static State state;
    return state;
}

std::tm LocalTm(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills the caller's own buffer; std::localtime shares a static one, and reports
    // can be written from several threads.
    localtime_r(&seconds, &tm);
    return tm;
}

std::string Format(const char* pattern, const std::tm& tm) {
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    // strftime returns 0 when the text does not fit the buffer, which makes the result an empty
    // string.
    return std::string(buffer, n);
}

std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && demangled ? demangled : name;
    // The demangler allocates its result with malloc, so the caller must free it; on failure the
    // pointer is null, which free accepts.
    std::free(demangled);
    return text;
}

// Qt wraps a task's foreign exception; look through the wrapper.
std::exception_ptr Unwrap(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // A wrapper that carries no inner exception falls through and is returned as it is.
        if (wrapped.exception()) return wrapped.exception();
    } catch (...) {
    }
    return error;
}

// Needs a non-null error, which Describe checks first. Nested causes are appended recursively, so
// a runtime_error "save failed" around another with "disk full" gives "std::runtime_error: save
// failed", then " ---> std::runtime_error: disk full" on the next line.
void DescribeInto(const std::exception_ptr& error, std::string& text, int depth) {
    try {
        std::rethrow_exception(Unwrap(error));
    } catch (const std::exception& e) {
        text += Demangle(typeid(e).name());
        text += ": ";
        text += e.what();
        // Bounds the recursion: depths 0 to 8 are described, so at most nine exceptions of a chain
        // appear.
        if (depth < 8) {
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                text += "\n ---> ";
                DescribeInto(std::current_exception(), text, depth + 1);
            }
        }
    } catch (...) {
        // Something thrown that is no std::exception has no message, so only its type is given;
        // throw 42 is described as "int".
        const std::type_info* type = abi::__cxa_current_exception_type();
        text += type ? Demangle(type->name()) : std::string("unknown exception");
    }
}

std::string FirstLine(std::string_view text) {
    const size_t end = text.find_first_of("\r\n");
    return std::string(engine::core::Trim(text.substr(0, end)));
}

}  // namespace

void CrashReports::Install() {
    (void)S();  // the start time is taken here
    std::set_terminate([] {
        // Null when terminate was called without an exception in flight; Describe then writes a
        // placeholder line instead of rethrowing.
        const std::exception_ptr error = std::current_exception();
        if (const auto path = Write(error, "The app closed")) MarkPending(*path);
        std::fputs("Orvella closed after an unexpected error; a crash report was written.\n", stderr);
        std::abort();
    });
}

fs::path CrashReports::Folder() { return SyncPaths::LocalDirectory() / "crash-reports"; }

std::string CrashReports::Version() { return VersionText(ORVELLA_VERSION); }

// Cuts build metadata at the first plus sign: "1.4.0+abc" becomes "1.4.0". A text that starts with
// the plus is kept whole, so the result is never empty.
std::string CrashReports::VersionText(std::string_view version) {
    if (version.empty()) return "?";
    const size_t plus = version.find('+');
    return std::string(plus != std::string_view::npos && plus > 0 ? version.substr(0, plus) : version);
}

std::optional<std::chrono::sys_seconds> CrashReports::BuildDate() { return ParseBuildDate(ORVELLA_BUILD_DATE); }

// Accepts exactly YYYY-MM-DDTHH:MM:SS followed by nothing, "Z" or an offset such as "+02:00", and
// returns UTC. Without a zone the time is taken as UTC already.
std::optional<std::chrono::sys_seconds> CrashReports::ParseBuildDate(std::string_view stamp) {
    const auto digits = [&stamp](size_t at, size_t count, int& out) {
        if (at + count > stamp.size()) return false;
        out = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9') return false;
            out = out * 10 + (stamp[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The length test stands before the first direct index into stamp, so short-circuiting keeps
    // the separator checks within the text; digits checks its own range.
    if (!digits(0, 4, y) || stamp.size() < 19 || stamp[4] != '-' || !digits(5, 2, mo) || stamp[7] != '-' ||
        !digits(8, 2, d) || stamp[10] != 'T' || !digits(11, 2, h) || stamp[13] != ':' || !digits(14, 2, mi) ||
        stamp[16] != ':' || !digits(17, 2, s))
        return std::nullopt;
    std::chrono::minutes offset{0};
    const std::string_view zone = stamp.substr(19);
    if (zone == "Z" || zone.empty()) {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int zh, zm;
        if (!digits(20, 2, zh) || !digits(23, 2, zm) || zh > 14 || zm > 59) return std::nullopt;
        // The sign applies to hours and minutes together: "-03:30" becomes -210 minutes.
        offset = std::chrono::minutes(zh * 60 + zm) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(unsigned(mo)), std::chrono::day(unsigned(d))};
    // digits only proves that the characters are numeric; this rejects values such as month 13, 30
    // February or 24:00:00.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00:00+02:00 becomes 10:00
    // UTC.
    return std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s) - offset;
}

std::string CrashReports::Describe(const std::exception_ptr& error) {
    if (!error) return "(no exception details)";
    std::string text;
    DescribeInto(error, text, 0);
    return text;
}

std::string CrashReports::Signature(const std::exception_ptr& error) {
    // C++ exceptions carry no stack trace: the first line of the message stands in for the throw site.
    std::string type = "unknown";
    std::string first;
    try {
        if (error) std::rethrow_exception(Unwrap(error));
    } catch (const std::exception& e) {
        type = Demangle(typeid(e).name());
        first = FirstLine(e.what());
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        if (t) type = Demangle(t->name());
    }
    // Type and first message line make up the key, for example "std::runtime_error|disk full". A
    // message with a changing part, such as a file name, in its first line therefore counts as a
    // new error each time, while differences on later lines are ignored.
    return type + "|" + first;
}

std::string CrashReports::TitleLine(std::string_view version, std::optional<std::chrono::sys_seconds> built) {
    std::string text = "Orvella " + std::string(version) + ", built ";
    if (built) {
        // Rounding down to whole days leaves a time of day between 00:00 and 23:59, even for a
        // moment before 1970.
        const auto days = std::chrono::floor<std::chrono::days>(*built);
        const std::chrono::year_month_day ymd(days);
        const std::chrono::hh_mm_ss hms(*built - days);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()));
        text += buffer;
    } else {
        text += "?";
    }
    return text + " UTC";
}

// Returns nothing when any step throws, so a failure to report does not become another exception
// in the callers, one of which is the terminate handler.
std::optional<fs::path> CrashReports::Write(const std::exception_ptr& error, const std::string& outcome) {
    try {
        const fs::path folder = Folder();
        SyncPaths::CreateFolder(folder, true);
        const auto now = std::chrono::system_clock::now();
        const std::tm tm = LocalTm(now);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        char ms[8];
        std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(millis));
        // Fixed-width fields from year down to milliseconds make name order match time order,
        // which Prune relies on.
        const fs::path path = folder / ("crash-" + Format("%Y%m%d-%H%M%S", tm) + "-" + ms + ".txt");

        std::vector<std::string> ring;
        std::chrono::system_clock::time_point start;
        {
            // The lock covers only the copying; formatting and file access happen afterwards, so a
            // slow disk does not hold up Note or other reporting threads.
            std::lock_guard lock(S().Lock);
            ring.assign(S().Ring.begin(), S().Ring.end());
            start = S().Start;
        }
        std::string text = TitleLine(Version(), BuildDate()) + "\n";
        text += QSysInfo::prettyProductName().toStdString() + " (" + QSysInfo::currentCpuArchitecture().toStdString() +
                "), Qt " + qVersion() + " (C++ " + std::to_string(__cplusplus) + ")\n";
        // Rounded to whole minutes, with halves going to the even number in the default rounding
        // mode: 90 seconds and 150 seconds both show as 2.
        const double minutes = std::chrono::duration<double>(now - start).count() / 60.0;
        text += "When: " + Format("%Y-%m-%d %H:%M:%S", tm) + " local, " +
                std::to_string(static_cast<long long>(std::nearbyint(minutes))) + " min after start\n";
        text += "Outcome: " + outcome + "\n\n";
        if (!ring.empty()) {
            text += "Recent activity:\n";
            for (const std::string& line : ring) text += "  " + line + "\n";
            text += "\n";
        }
        text += Describe(error) + "\n";
        engine::core::WriteFileAtomically(path, text);
        // Runs after the write so that the new report counts among those kept. Prune swallows its
        // own errors, so a failed clean-up does not lose the path just written.
        Prune();
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

void CrashReports::Prune() {
    try {
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            // The minimum of 10 is the length of "crash-" plus ".txt", so the two cannot overlap.
            // The marker file "pending" does not match and is left alone.
            if (name.size() >= 10 && name.rfind("crash-", 0) == 0 && name.compare(name.size() - 4, 4, ".txt") == 0)
                reports.push_back(entry.path());
        }
        // Descending names put the newest first; with 23 reports, the loop below removes indexes
        // 20 to 22, the three oldest.
        std::sort(reports.begin(), reports.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
        for (size_t i = kKeptReports; i < reports.size(); ++i) {
            std::error_code ignored;
            // The error_code overload does not throw on a file that cannot be removed, so the
            // remaining ones are still tried.
            fs::remove(reports[i], ignored);
        }
    } catch (...) {
    }
}

void CrashReports::MarkPending(const fs::path& report) {
    try {
        // The marker holds only the path of the report, and a later call replaces the earlier one.
        engine::core::WriteFileAtomically(Folder() / "pending", report.string());
    } catch (...) {
    }
}

std::optional<fs::path> CrashReports::TakePending() {
    try {
        const fs::path marker = Folder() / "pending";
        std::error_code ec;
        if (!fs::exists(marker, ec)) return std::nullopt;
        const std::string text(engine::core::Trim(engine::core::ReadWholeFile(marker)));
        // Removed before the path is checked, so a marker pointing to a deleted report is not
        // examined again on the next call.
        fs::remove(marker, ec);
        if (text.empty() || !fs::is_regular_file(fs::path(text), ec)) return std::nullopt;
        return fs::path(text);
    } catch (...) {
        return std::nullopt;
    }
}

void CrashReports::Note(const std::string& statusLine) {
    if (engine::core::Trim(statusLine).empty()) return;
    // The line is formatted before locking, which keeps the locked part down to the queue update.
    const std::string line = Format("%H:%M:%S", LocalTm(std::chrono::system_clock::now())) + "  " + statusLine;
    std::lock_guard lock(S().Lock);
    S().Ring.push_back(line);
    while (S().Ring.size() > kRingSize) S().Ring.pop_front();
}

int CrashReports::Subscribe(std::function<void(const fs::path&)> callback) {
    std::lock_guard lock(S().Lock);
    // Ids only count upwards and are not reset by ResetForTests, so an old id cannot remove a
    // later subscriber.
    const int id = S().NextId++;
    S().Subscribers.emplace(id, std::move(callback));
    return id;
}

void CrashReports::Unsubscribe(int id) {
    std::lock_guard lock(S().Lock);
    S().Subscribers.erase(id);
}

CrashReports::UiOutcome CrashReports::OnUiException(const std::exception_ptr& error) {
    return OnUiException(error, std::chrono::steady_clock::now());
}

// Taking the time as a parameter lets a caller replay a burst without waiting.
CrashReports::UiOutcome CrashReports::OnUiException(const std::exception_ptr& error,
                                                    std::chrono::steady_clock::time_point now) {
    size_t recent;
    {
        std::lock_guard lock(S().Lock);
        // Counted before the signature check, so repeats of a known error also add to the burst.
        // Entries older than ten seconds drop out; one exactly ten seconds old still counts.
        S().ErrorTimes.push_back(now);
        while (!S().ErrorTimes.empty() && now - S().ErrorTimes.front() > kBurstWindow) S().ErrorTimes.pop_front();
        recent = S().ErrorTimes.size();
    }
    // Fifteen errors within the window are tolerated and the sixteenth is a burst. It is written
    // even if its signature is known, and marked pending; acting on the returned outcome is left
    // to the caller.
    if (recent > kBurstLimit) {
        if (const auto path = Write(error, "The app closed: the same error kept happening")) MarkPending(*path);
        return UiOutcome::Burst;
    }
    const std::string signature = Signature(error);
    {
        std::lock_guard lock(S().Lock);
        // insert reports false for a signature already present, so checking and recording are one
        // step under the lock and two threads cannot both report the same error.
        if (!S().Signatures.insert(signature).second) return UiOutcome::AlreadySeen;
    }
    const auto path = Write(error, "The app kept running");
    if (!path) return UiOutcome::NotWritten;
    // Copied under the lock and called after it, so a callback may itself subscribe, unsubscribe
    // or call Note without deadlocking.
    std::vector<std::function<void(const fs::path&)>> subscribers;
    {
        std::lock_guard lock(S().Lock);
        for (const auto& [id, callback] : S().Subscribers) subscribers.push_back(callback);
    }
    for (const auto& callback : subscribers) {
        try {
            callback(*path);
        } catch (...) {
            // A failing subscriber must not turn one report into a loop of them.
        }
    }
    return UiOutcome::Reported;
}

void CrashReports::OnBackgroundFailure(const std::exception_ptr& error) {
    // Background failures skip the burst count, the signature check and the subscribers: each one
    // gets its own report, and nobody is notified.
    Write(error, "A background task failed (the app kept running)");
}

void CrashReports::ResetForTests() {
    std::lock_guard lock(S().Lock);
    S().ErrorTimes.clear();
    S().Signatures.clear();
    S().Ring.clear();
    S().Subscribers.clear();
}

}  // namespace halvora::app
