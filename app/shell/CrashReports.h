#pragma once
// Plain-text crash reports in "<local data>/crash-reports", pruned to the newest 20. A report of an
// error that ended the process is remembered in the "pending" marker for the next start; an error on
// the UI thread that the program survives is reported once per signature through the Reported
// callbacks. A ring of the last 8 status lines gives each report its context.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::app {

class CrashReports {
public:
    enum class UiOutcome { Reported, AlreadySeen, NotWritten, Burst };

    // Process-wide hooks: std::terminate (an escaping exception) writes "The app closed" and marks
    // it pending. Called once, first thing at start-up.
    static void Install();

    static void Note(const std::string& statusLine);
    static int Subscribe(std::function<void(const std::filesystem::path&)> callback);
    static void Unsubscribe(int id);

    // Consumed once: the report that ended the previous run, when it still exists.
    static std::optional<std::filesystem::path> TakePending();
    static std::filesystem::path Folder();
    static std::string Version();
    static std::optional<std::chrono::sys_seconds> BuildDate();
    // The version as users see it: cut before a "+" that is not its first character; "?" for none.
    static std::string VersionText(std::string_view version);
    // A build stamp "yyyy-MM-ddTHH:mm:ss" with an optional "Z" or "+hh:mm"/"-hh:mm", as UTC (a stamp
    // without a zone is UTC); none when it does not parse.
    static std::optional<std::chrono::sys_seconds> ParseBuildDate(std::string_view stamp);
    // A report's first line: "Orvella <version>, built <yyyy-MM-dd HH:mm or ?> UTC".
    static std::string TitleLine(std::string_view version, std::optional<std::chrono::sys_seconds> built);
    static std::string Signature(const std::exception_ptr& error);
    // Never throws; nullopt when the report could not be written.
    static std::optional<std::filesystem::path> Write(const std::exception_ptr& error, const std::string& outcome);
    static void MarkPending(const std::filesystem::path& report);
    static void Prune();

    // The UI-thread rule for an exception that escaped work on the UI thread. A burst (more than
    // 15 within 10 s) writes "The app closed: the same error kept happening", marks it pending and
    // returns Burst: the caller leaves the error unhandled, which ends the process.
    static UiOutcome OnUiException(const std::exception_ptr& error);
    // The same with the error's time given (the burst window counts back from it).
    static UiOutcome OnUiException(const std::exception_ptr& error, std::chrono::steady_clock::time_point now);
    // A background task whose failure nobody observed.
    static void OnBackgroundFailure(const std::exception_ptr& error);

    // The text of an exception: type, message and nested exceptions.
    static std::string Describe(const std::exception_ptr& error);

    // Tests: forget the per-run state (error times, signatures, ring, subscribers).
    static void ResetForTests();
};

}  // namespace halvora::app
