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
#include <QCoreApplication>
#include <QObject>
#include <QPromise>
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

enum class Wait { Future, Yield, Either };

// Suspends on `context` in the given way, holding a tally in its frame; `passed` once it goes on.
Async HeldRoad(QObject* context, Wait wait, QFuture<int> never, QObject* quiet, Tally tally, bool& passed) {
    const Tally held = tally;
    switch (wait) {
    case Wait::Future: (void)co_await Await(context, never); break;
    case Wait::Yield: co_await Yield(context); break;
    case Wait::Either: (void)co_await AwaitEither(context, never, quiet, &QObject::objectNameChanged); break;
    }
    passed = true;
}

// A road suspended when its context goes is never resumed, but its frame is freed with the
// context and its future ends cancelled; with the context alive the same road goes on.
TEST(AsyncAwait, ARoadWhoseContextGoesIsFreedAndOneWhoseContextStaysGoesOn) {
    struct Case {
        const char* Name;
        Wait How;
        bool DeleteContext;
    };
    for (const Case c : {Case{"future, context deleted", Wait::Future, true},
                         Case{"yield, context deleted", Wait::Yield, true},
                         Case{"either, context deleted", Wait::Either, true},
                         Case{"yield, context kept", Wait::Yield, false},
                         Case{"either, context kept", Wait::Either, false}}) {
        SCOPED_TRACE(c.Name);
        liveTallies = 0;
        QPromise<int> pending;
        pending.start();
        QObject quiet;
        auto* context = new QObject;
        bool passed = false;
        const Async road = HeldRoad(context, c.How, pending.future(), &quiet, Tally{}, passed);
        ASSERT_FALSE(road.Future.isFinished());
        EXPECT_GT(liveTallies.load(), 0);
        if (c.DeleteContext) {
            delete context;
            QCoreApplication::processEvents();
            EXPECT_FALSE(passed);
            EXPECT_EQ(liveTallies.load(), 0);
            EXPECT_TRUE(road.Future.isFinished());
            EXPECT_TRUE(road.Future.isCanceled());
        } else {
            if (c.How == Wait::Either) quiet.setObjectName(QStringLiteral("fired"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return road.Future.isFinished(); }, 5000));
            EXPECT_TRUE(passed);
            EXPECT_EQ(liveTallies.load(), 0);
            EXPECT_FALSE(road.Future.isCanceled());
            delete context;
        }
        pending.finish();
        QCoreApplication::processEvents();
    }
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
