// Awaiting worker futures in roads. GCC 12 destroys a lambda written inside a co_await expression
// twice (its captured strings are freed twice), whatever the awaiter does; roads name the future
// before awaiting it. The tests check that form releases captured values once, and that no road
// in the application writes a lambda inside an awaited expression.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QObject>
#include <QTest>

#include "shell/BackgroundTasks.h"
#include "shell/Async.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Counts its live copies, so a copy destroyed twice shows as a negative count.
std::atomic<int> liveTallies{0};
struct Tally {
    Tally() { ++liveTallies; }
    Tally(const Tally&) { ++liveTallies; }
    Tally(Tally&&) noexcept { ++liveTallies; }
    Tally& operator=(const Tally&) = default;
    ~Tally() { --liveTallies; }
};

Async LabelRoad(QObject* context, std::string name, Tally tally, std::string& label) {
    auto future = BackgroundTasks::Run([name, tally] { return name + " done"; }).Observe();
    label = co_await Await(context, std::move(future));
}

TEST(AsyncAwait, NamedWorkerFutureReleasesCapturedValuesOnce) {
    liveTallies = 0;
    QObject context;
    std::string label;
    {
        const Async road = LabelRoad(&context, std::string(200, 'm'), Tally{}, label);
        ASSERT_TRUE(QTest::qWaitFor([&] { return road.Future.isFinished(); }, 20000));
    }
    // The worker's copy of the lambda may still be released on the pool thread.
    ASSERT_TRUE(QTest::qWaitFor([] { return liveTallies.load() <= 0; }, 20000));
    EXPECT_EQ(label, std::string(200, 'm') + " done");
    EXPECT_EQ(liveTallies.load(), 0);
}

// The lines (1-based) of `source` where an awaited expression holds a lambda.
std::vector<int> LambdasInAwaits(const std::string& source) {
    std::string code;  // the source without line comments, newlines kept for line numbers
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        code += line + '\n';
    }
    static const std::regex lambda(R"((^|[(,={])\s*\[[^\[\]]*\]\s*(\(|\{|mutable|->))");
    std::vector<int> found;
    for (auto at = code.find("co_await"); at != std::string::npos; at = code.find("co_await", at + 1)) {
        const auto end = code.find(';', at);
        const std::string awaited = code.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
        if (std::regex_search(awaited, lambda))
            found.push_back(1 + static_cast<int>(std::count(code.begin(), code.begin() + at, '\n')));
    }
    return found;
}

TEST(AsyncAwait, LambdaInsideAnAwaitIsFound) {
    struct Case {
        const char* source;
        std::vector<int> lines;
    };
    const std::vector<Case> cases = {
        {"co_await Await(this, BackgroundTasks::Run([folder] { return List(folder); }).Observe());", {1}},
        {"auto x = co_await Await(this, QtConcurrent::run([s = std::move(s)]() mutable { return s; }));", {1}},
        {"int a;\nco_await Await(this,\n    BackgroundTasks::Run([name] {\n return name; }).Observe());", {2}},
        {"co_await AwaitEither(this, Run([&]() -> int { return 1; }), this, &X::Cancel);", {1}},
        {"auto stored = co_await Await(this, loading);", {}},
        {"co_await Await(this, ScanAsync(flags[0], true).Future);", {}},
        {"outcome = co_await Await(this, QtConcurrent::run(std::move(work)));", {}},
        {"co_await Yield(this); auto f = Run([s] { return s; });", {}},
        {"// a lambda in co_await Await(this, Run([s] { return s; })) is freed twice\nint a;", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(LambdasInAwaits(c.source), c.lines) << c.source;
}

TEST(AsyncAwait, NoRoadAwaitsALambdaTemporary) {
    const fs::path app = fs::path(ORVELLA_FIXTURES).parent_path().parent_path() / "app";
    ASSERT_TRUE(fs::is_directory(app)) << app;
    int scanned = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        ++scanned;
        for (const int line : LambdasInAwaits(text.str()))
            ADD_FAILURE() << entry.path().string() << ":" << line
                          << ": name the future before co_await (a lambda inside the awaited expression is freed twice)";
    }
    EXPECT_GT(scanned, 0);
}

}  // namespace
}  // namespace halvora::app
