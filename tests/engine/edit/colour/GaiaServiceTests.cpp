// The Gaia DR3 catalogue service end to end, against a VizieR stand-in on a loopback server: the
// query text, mirror fail-over, bad answers, the local cache, cancelling; then calibrating a
// synthetic colour star field (with a given plate solution, solved with a small star database,
// and with the service down), and the stacking engine's colour balance through the real factory.
// The only file of this executable that includes cpp-httplib.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TanSolution.h"
#include "catalog/PlateSolving.h"
#include "core/AtomicFile.h"
#include "engine/edit/colour/SpccCatalogueColour.h"
#include "engine/edit/colour/StarColorCalibration.h"
#include "solve/StarDatabaseBuilder.h"
#include "engine/stacking/StackFiles.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The field the fixture script draws (its defaults).
constexpr int kW = 1200, kH = 800;
// These have to agree with the script's defaults, because FieldFolder passes it nothing but the
// output folder.
constexpr double kRa = 83.8, kDec = -5.4, kScale = 3.0;
// Gains that undo the cast drawn into the field, relative to green at 1. The calibration tests
// must recover them.
constexpr double kRedGain = 1.2, kBlueGain = 0.85;

// Compared character by character, both with the text GaiaQuery builds and with the raw target the
// server receives, so the plus sign, commas and parentheses must arrive unescaped.
const char* const kExampleQuery =
    "?-source=I/355/gaiadr3&-c=83.82208+-5.39111&-c.rd=1.2345&-out.max=1800&-out=RA_ICRS,DE_ICRS,Gmag,BP-RP,Teff,"
    "E(BP-RP)&Gmag=6.5..14.5&-sort=Gmag";

// Folders made by this process, removed when it ends.
struct TempFolders {
    // Guards Made while folders are being added. The destructor runs at process exit and does not
    // take it.
    std::mutex Lock;
    std::vector<fs::path> Made;
    ~TempFolders() {
        // The error_code overload keeps a folder that cannot be removed from throwing out of the
        // destructor.
        std::error_code error;
        for (const fs::path& dir : Made) fs::remove_all(dir, error);
    }
};

// The process id keeps parallel runs apart. Within one run a repeated name empties the earlier
// folder, so tests that need their own files use different names.
fs::path TempFolder(const std::string& name) {
    static TempFolders folders;
    const fs::path dir = fs::temp_directory_path() / ("orvella-gaia-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::lock_guard lock(folders.Lock);
    folders.Made.push_back(dir);
    return dir;
}

// The fixture script's output, made once for the whole run.
const fs::path& FieldFolder() {
    // A static initialiser runs once, even with several threads calling. If the script fails, the
    // exception leaves the static unset and the next caller tries again.
    static const fs::path folder = [] {
        const fs::path dir = TempFolder("field");
        const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                    "/colour_starfield.py' --out '" + dir.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("colour_starfield.py failed");
        return dir;
    }();
    return folder;
}

std::string GaiaReply() { return core::ReadWholeFile(FieldFolder() / "gaia.tsv"); }

// The file holds bare floats in the machine's own byte order, without a header, so the size comes
// from kW and kH. A file that is too short sets the stream's fail state and throws, instead of
// leaving the rest of the plane at zero.
SharedPlane ReadPlane(const fs::path& path) {
    auto plane = std::make_shared<Plane>(size_t(kW) * kH);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(plane->data()), std::streamsize(plane->size() * sizeof(float)));
    if (!in) throw std::runtime_error("short plane " + path.string());
    return plane;
}

// Plane order is red, green, blue. Each call reads the files into new planes, so no calibration
// can affect the input of the next.
LayerPtr FieldLayer() {
    const fs::path& dir = FieldFolder();
    return std::make_shared<EditLayer>(LayerPlanes{ReadPlane(dir / "r.f32"), ReadPlane(dir / "g.f32"),
                                                   ReadPlane(dir / "b.f32")},
                                       kW, kH, 1600, false);
}

// The true pointing and scale of the drawn field, for tests that should not depend on the solver.
solve::PlateSolution FieldSolution() { return colour_tests::TanSolution(kRa, kDec, kScale, kW, kH); }

// A VizieR stand-in with three mirrors, "/m1", "/m2" and "/m3", each answering as told.
class Vizier {
public:
    // ServerError answers with status 500. Hold keeps the request open until Stop is called or ten
    // seconds pass, and then sends Body like Reply.
    enum class Kind { Reply, ServerError, Hold };
    struct Answer {
        Kind How = Kind::Reply;
        std::string Body;
    };

    // The routes are registered before the server thread starts. Each one captures its mirror
    // number, so a single server on one port can play all three.
    Vizier() {
        for (int i = 1; i <= 3; ++i)
            server_.Get("/m" + std::to_string(i) + "/viz-bin/asu-tsv",
                        [this, i](const httplib::Request& request, httplib::Response& response) {
                            Serve(i, request, response);
                        });
        // Binding happens here and not in the thread, so the port is known before Mirror builds an
        // address from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback server could not listen");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already running.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // A test may already have called Stop; the joinable check makes the second call harmless.
    ~Vizier() { Stop(); }

    // Held handlers are released first. Otherwise the join could wait until a handler's ten
    // seconds run out.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // May be called while the server is running; requests that arrive afterwards get the new
    // answer.
    void Set(int mirror, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[mirror] = std::move(answer);
    }
    std::string Mirror(int i) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/m" + std::to_string(i) + "/viz-bin/asu-tsv";
    }
    // Returns a copy made under the lock, so a test can inspect it while handlers append further
    // requests.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until a held mirror has its request.
    bool WaitHeld(int mirror) {
        // A request that is already held satisfies the wait at once, because held_ keeps its
        // entries. The ten-second limit turns a missing request into a false result instead of a
        // hang.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return held_.count(mirror) > 0; });
    }

private:
    // Runs on the server's own threads, with the state shared with the test under the lock.
    // Waiting in the Hold branch gives the lock up, so other mirrors can still answer and the test
    // can still call Set or Requests.
    void Serve(int mirror, const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        // Recorded before the answer is chosen, so failed and held requests count in the tests'
        // totals too.
        requests_.push_back(request.target);
        // Copied, so a later Set cannot change an answer already under way. A mirror that was
        // never set gets a default entry: an empty reply with a success status.
        const Answer answer = answers_[mirror];
        if (answer.How == Kind::ServerError) {
            response.status = 500;
            response.set_content("Internal error", "text/plain");
            return;
        }
        if (answer.How == Kind::Hold) {
            held_.insert(mirror);
            changed_.notify_all();
            changed_.wait_for(lock, 10s, [&] { return released_; });
        }
        response.set_content(answer.Body, "text/tab-separated-values");
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards answers_, requests_, held_ and released_.
    std::mutex mutex_;
    // Signals two events: a request became held, which WaitHeld waits for, and the held ones were
    // released, which Serve waits for.
    std::condition_variable changed_;
    std::map<int, Answer> answers_;
    std::vector<std::string> requests_;
    std::set<int> held_;
    bool released_ = false;
};

// Points the catalogue at the stand-in's mirrors and a fresh cache folder.
fs::path Configure(const Vizier& vizier, const std::string& cacheName, std::chrono::milliseconds mirrorTimeout = 1000ms) {
    GaiaCatalogSettings settings;
    settings.Mirrors = {vizier.Mirror(1), vizier.Mirror(2), vizier.Mirror(3)};
    // TempFolder creates the parent but not gaia-cache itself, so the first reply stored there
    // also requires the service to create the folder.
    settings.CacheFolder = TempFolder(cacheName) / "gaia-cache";
    settings.MirrorTimeout = mirrorTimeout;
    // The settings are shared by the whole process and replace those of the previous test, so each
    // test configures its own before fetching.
    SpccCalibration::ConfigureGaia(settings);
    return settings.CacheFolder;
}

// A reply of the first `count` data rows of the fixture's reply.
std::string FirstRows(size_t count) {
    const std::string reply = GaiaReply();
    std::string out;
    size_t start = 0, rows = 0;
    while (start < reply.size()) {
        const size_t end = reply.find('\n', start);
        const std::string line = reply.substr(start, end - start + 1);
        start = end + 1;
        // Data rows start with the digit of a right ascension. Comments, column names, units and
        // rulers do not, so they count as header.
        const bool data = !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) != 0);
        // The counter moves on data rows alone, so header lines are kept wherever they stand. A
        // count of 0 gives a reply with headers and no stars.
        if (data && rows++ >= count) continue;
        out += line;
    }
    return out;
}

std::vector<std::string> CacheFiles(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error_code overload a missing folder gives an empty range instead of an exception,
    // so a cache that was never created reads as no files.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(GaiaService, TheQueryTextIsSentAsItIs) {
    EXPECT_EQ(SpccCalibration::GaiaQuery(83.82208, -5.39111, 1.2345), kExampleQuery);
    // The faint limit drops as the cone grows: 16.5 below a radius of 0.45, 15.5 from 0.45 and
    // 14.5 from 1.2. The values 0.449 and 0.45 pin down which side the first boundary belongs to.
    EXPECT_NE(SpccCalibration::GaiaQuery(10, 5, 0.449).find("&Gmag=6.5..16.5&"), std::string::npos);
    EXPECT_NE(SpccCalibration::GaiaQuery(10, 5, 0.45).find("&Gmag=6.5..15.5&"), std::string::npos);
    EXPECT_NE(SpccCalibration::GaiaQuery(10, 5, 1.2).find("&Gmag=6.5..14.5&"), std::string::npos);

    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::Reply, GaiaReply()});
    Configure(vizier, "query");
    EXPECT_GE(SpccCalibration::FetchGaiaCone(83.82208, -5.39111, 1.2345).size(), 12u);
    // The cache starts empty, so the query has to go out, and the first mirror's good answer means
    // no other is asked.
    ASSERT_EQ(vizier.Requests().size(), 1u);
    EXPECT_EQ(vizier.Requests()[0], std::string("/m1/viz-bin/asu-tsv") + kExampleQuery);
}

TEST(GaiaService, MirrorsAreTriedInOrderAndTheReplyIsCached) {
    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::ServerError, ""});
    vizier.Set(2, {Vizier::Kind::Hold, GaiaReply()});  // answers after the 1 s limit
    vizier.Set(3, {Vizier::Kind::Reply, GaiaReply()});
    // Uses the default limit of 1000 ms, far below the ten-second hold, so the second mirror times
    // out and the third is asked.
    const fs::path cache = Configure(vizier, "failover");
    const std::vector<GaiaCatalogStar> stars = SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6);
    EXPECT_EQ(stars, SpccCalibration::ParseVizieRTsv(GaiaReply()));
    const std::vector<std::string> requests = vizier.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 matches only at the start, so this checks that request i went to
    // mirror i + 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[size_t(i)].rfind("/m" + std::to_string(i + 1) + "/", 0), 0u);

    // One file, named after the quarter-degree cell, holding the reply as it came.
    const std::vector<std::string> files = CacheFiles(cache);
    ASSERT_EQ(files.size(), 1u);
    // Coordinates are rounded to quarter degrees: 83.8 * 4 = 335.2 gives 335 and -5.4 * 4 = -21.6
    // gives -22. The radius is rounded up: 0.6 * 4 = 2.4 gives r3.
    EXPECT_TRUE(std::regex_match(files[0], std::regex("gaia_dr3_335_-22_r3\\.tsv"))) << files[0];
    EXPECT_EQ(core::ReadWholeFile(cache / files[0]), GaiaReply());
    EXPECT_EQ(SpccCalibration::GetCachePath(kRa, kDec, 0.6), cache / files[0]);

    // With the service gone the same cone comes from the cache.
    vizier.Stop();
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6), stars);
    // Still three requests, so the stars came from the file and no mirror was contacted.
    EXPECT_EQ(vizier.Requests().size(), 3u);
    // Another cone in the same cell shares that file.
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa + 0.05, kDec, 0.6), stars);
    // 83.85 * 4 = 335.4 also rounds to 335, so the shifted cone finds the same file and sends
    // nothing.
    EXPECT_EQ(vizier.Requests().size(), 3u);
}

TEST(GaiaService, CancellingDuringTheSecondMirrorEndsWithCancellation) {
    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::ServerError, ""});
    vizier.Set(2, {Vizier::Kind::Hold, GaiaReply()});
    vizier.Set(3, {Vizier::Kind::Reply, GaiaReply()});
    // The 20 s limit is longer than the ten-second hold, so a timeout cannot be what ends the wait
    // on the second mirror.
    const fs::path cache = Configure(vizier, "cancel", 20000ms);
    std::stop_source stop;
    std::exception_ptr error;
    size_t count = 0;
    // The exception is caught inside the thread, since one that escaped would end the process, and
    // is rethrown in the test below.
    std::thread fetch([&] {
        try {
            count = SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6, stop.get_token()).size();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Ensures that the second request is in progress when the stop is requested, so the test
    // covers a cancelled transfer and not a fetch that had yet to begin.
    ASSERT_TRUE(vizier.WaitHeld(2));
    stop.request_stop();
    // After the join, error and count can be read without a lock.
    fetch.join();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancelledError);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(vizier.Requests().size(), 2u);  // the third mirror was never asked
    EXPECT_TRUE(CacheFiles(cache).empty());
}

TEST(GaiaService, BadAnswersMoveOnAndShortRepliesAreNotTrustedFromTheCache) {
    Vizier vizier;
    // A well-formed reply with no stars in it, which must send the service on to the next mirror
    // just as the HTML page does.
    const std::string headersOnly = FirstRows(0);
    vizier.Set(1, {Vizier::Kind::Reply, "<html><body>Service temporarily unavailable</body></html>"});
    vizier.Set(2, {Vizier::Kind::Reply, headersOnly});
    vizier.Set(3, {Vizier::Kind::Reply, FirstRows(7)});
    const fs::path cache = Configure(vizier, "bad");
    // Seven stars from the last mirror are still too few, so the result is empty and nothing is
    // cached.
    EXPECT_TRUE(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).empty());
    EXPECT_EQ(vizier.Requests().size(), 3u);
    EXPECT_TRUE(CacheFiles(cache).empty());

    // Eight stars are used and cached, but not trusted from the cache next time.
    vizier.Set(3, {Vizier::Kind::Reply, FirstRows(8)});
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).size(), 8u);
    EXPECT_EQ(CacheFiles(cache).size(), 1u);
    // The cached eight are not enough to be reused, so the mirrors are asked from the first again
    // and the third supplies the same eight.
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).size(), 8u);
    // Three rounds of three mirrors: the failed fetch, the one that stored eight stars and the one
    // that did not reuse them.
    EXPECT_EQ(vizier.Requests().size(), 9u);

    // Twelve cached stars are used without the service; eleven are fetched again and replaced.
    const fs::path file = *SpccCalibration::GetCachePath(kRa, kDec, 0.6);
    // Writes the cache file directly, which sets the number of cached stars without involving the
    // server.
    core::WriteFileAtomically(file, FirstRows(12));
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).size(), 12u);
    // The total stays at nine, so twelve stars are the least the cache is trusted with.
    EXPECT_EQ(vizier.Requests().size(), 9u);
    core::WriteFileAtomically(file, FirstRows(11));
    // With a full reply on the first mirror, the refetch needs a single request, which makes the
    // tenth.
    vizier.Set(1, {Vizier::Kind::Reply, GaiaReply()});
    EXPECT_EQ(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).size(), SpccCalibration::ParseVizieRTsv(GaiaReply()).size());
    EXPECT_EQ(vizier.Requests().size(), 10u);
    // The longer reply has overwritten the eleven rows.
    EXPECT_EQ(core::ReadWholeFile(file), GaiaReply());

    // No mirrors at all: nothing, and no failure.
    SpccCalibration::ConfigureGaia({});
    EXPECT_TRUE(SpccCalibration::FetchGaiaCone(kRa, kDec, 0.6).empty());
}

TEST(GaiaService, CacheNames) {
    GaiaCatalogSettings settings;
    // This test asks for paths and fetches nothing, so the folder need not exist.
    settings.CacheFolder = "/cache";
    SpccCalibration::ConfigureGaia(settings);
    auto cell = [](double ra, double dec, double radius) {
        return SpccCalibration::GetCachePath(ra, dec, radius)->filename().string();
    };
    struct Case {
        double Ra, Dec, Radius;
        const char* Cell;
    };
    // Right ascension is wrapped before it is rounded: -0.1 becomes 359.9, and 1439.6 rounds to
    // 1440, which is not folded back to 0. Halves go to the even number: -49.5 and -50.5 both give
    // -50, and 49.5 gives 50. Radius 7 is limited to 6, hence r24.
    const Case cases[] = {
        {-0.1, 0, 1, "gaia_dr3_1440_0_r4.tsv"},   {359.9, 0, 1, "gaia_dr3_1440_0_r4.tsv"},
        {0.1, 0, 1, "gaia_dr3_0_0_r4.tsv"},       {-360.1, 0, 1, "gaia_dr3_1440_0_r4.tsv"},
        {10, -12.375, 1, "gaia_dr3_40_-50_r4.tsv"}, {10, -12.625, 1, "gaia_dr3_40_-50_r4.tsv"},
        {10, 12.375, 1, "gaia_dr3_40_50_r4.tsv"}, {10, 0, 0.05, "gaia_dr3_40_0_r1.tsv"},
        {10, 0, 2.0, "gaia_dr3_40_0_r8.tsv"},     {10, 0, 7, "gaia_dr3_40_0_r24.tsv"},
    };
    for (const Case& c : cases) EXPECT_EQ(cell(c.Ra, c.Dec, c.Radius), c.Cell) << c.Ra << " " << c.Dec << " " << c.Radius;

    // Cones whose centres agree to a quarter degree and whose radii round up alike share one file.
    const auto path = [](double ra, double dec, double r) { return *SpccCalibration::GetCachePath(ra, dec, r); };
    EXPECT_EQ(path(10, 20, 1).parent_path(), fs::path("/cache"));
    // 10.1 * 4 = 40.4 and 20.05 * 4 = 80.2 round to the cell 40, 80 of the first cone. Below, 10.2
    // * 4 = 40.8 rounds to 41 and so gets another file.
    EXPECT_EQ(path(10, 20, 1), path(10.1, 20.05, 1));
    EXPECT_EQ(path(10, 20, 0.44), path(10, 20, 0.46));  // r2 both
    EXPECT_NE(path(10, 20, 1), path(10.2, 20, 1));
    EXPECT_EQ(path(10, 20, 0.05), path(10, 20, 0.15));  // the clamp comes first

    SpccCalibration::ConfigureGaia({});
    // Without a cache folder there is no path at all, so callers must check the optional.
    EXPECT_FALSE(SpccCalibration::GetCachePath(10, 20, 1));
}

TEST(GaiaService, ParsingReplies) {
    const std::vector<GaiaCatalogStar> stars = SpccCalibration::ParseVizieRTsv(GaiaReply());
    std::ifstream json(FieldFolder() / "field.json");
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    // The number is read straight from the JSON text. The searched key is 13 characters long, so
    // at + 13 is its first digit, and stoi stops after the last.
    const size_t at = text.find("\"catalogue\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(stars.size(), size_t(std::stoi(text.substr(at + 13))));  // the row without BP−RP is skipped
    for (size_t k = 0; k < stars.size(); ++k) {
        // The fixture leaves out the temperature of every fifth star and gives the reddening for
        // every third. A blank field must become an empty optional and must not drop the star.
        EXPECT_EQ(stars[k].TeffK.has_value(), k % 5 != 2) << k;
        EXPECT_EQ(stars[k].EbpRp.has_value(), k % 3 == 0) << k;
        if (k > 0) {
            // Brightest first, the order the query's sort asks for.
            EXPECT_LE(stars[k - 1].GMag, stars[k].GMag);
        }
    }

    // Two rows survive. The first stops after BP-RP, which is enough. The row without BP-RP and
    // the one with NaN are dropped. The last shows that spaces, an exponent, a plus sign and a
    // carriage return are accepted, and that an unreadable temperature is left empty without
    // losing the star.
    const auto parsed = SpccCalibration::ParseVizieRTsv(
        "#comment\nRA_ICRS\tDE_ICRS\nrubbish\n  \n10.5\t-3.25\t12\t0.8\n10.6\t-3.2\t12.1\n10.7\t-3.1\t12.2\tNaN\t\t\n"
        "10.8\t-3.0\t 1.2e1 \t+0.5\tx\t0.1\r\n");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], (GaiaCatalogStar{10.5, -3.25, 12, 0.8, std::nullopt, std::nullopt}));
    EXPECT_EQ(parsed[1], (GaiaCatalogStar{10.8, -3.0, 12, 0.5, std::nullopt, 0.1}));
    // An empty optional prints as nothing, so TeffK is followed directly by a space and the comma.
    EXPECT_EQ(parsed[1].ToString(),
              "GaiaCatalogStar { RaDeg = 10.8, DecDeg = -3, GMag = 12, BpRp = 0.5, TeffK = , EbpRp = 0.1 }");
    EXPECT_TRUE(SpccCalibration::ParseVizieRTsv("").empty());
}

TEST(GaiaService, CalibratingTheFieldWithItsSolution) {
    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::Reply, GaiaReply()});
    Configure(vizier, "calibrate");
    // With a solution supplied, the plate solver is not needed and no star database has to be
    // loaded.
    const solve::PlateSolution solution = FieldSolution();
    std::vector<std::string> stages;
    const auto result = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, &solution, nullptr,
                                                        [&](const std::string& s) { stages.push_back(s); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->UsedMode, ColorCalibrationMode::Spcc);
    EXPECT_FALSE(result->FallbackReason);
    EXPECT_NEAR(result->RedGain, kRedGain, 0.01 * kRedGain);
    EXPECT_NEAR(result->BlueGain, kBlueGain, 0.01 * kBlueGain);
    ASSERT_TRUE(result->Matches);
    EXPECT_GE(result->StarCount, 100);
    EXPECT_EQ(size_t(result->StarCount), result->Matches->size());
    EXPECT_LT(result->ScatterPercent, 2);
    ASSERT_TRUE(result->SolvedPlate);
    // The supplied solution is handed back unchanged.
    EXPECT_EQ(*result->SolvedPlate, solution);
    // The complete list of stages: no plate-solving message may appear between measuring and
    // querying.
    EXPECT_EQ(stages, (std::vector<std::string>{"Measuring unsaturated stars across the frame…",
                                                "Querying Gaia DR3 spectrophotometric catalog (83.80°, -5.40°)…",
                                                "Applying calibrated colour gains to linear planes…"}));

    std::vector<std::string> lines;
    const std::string report = result->FormatReport();
    // A missing newline is clipped to the end of the text, so the last line is kept. A trailing
    // newline would add an empty line and break the count of five.
    for (size_t start = 0; start <= report.size();) {
        const size_t end = std::min(report.find('\n', start), report.size());
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << report;
    char gains[200];
    // The expected line is built from the result's own gains, so it tests the wording and
    // rounding: 1.2 would read ×1.200 (+20.0%) and 0.85 ×0.850 (-15.0%).
    std::snprintf(gains, sizeof gains, "Applied gains: Red ×%.3f (%+.1f%%), Green ×1.000, Blue ×%.3f (%+.1f%%)",
                  result->RedGain, (result->RedGain - 1) * 100, result->BlueGain, (result->BlueGain - 1) * 100);
    EXPECT_EQ(lines[0], "Method: SPCC (Gaia DR3 Spectrophotometric)");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Stars: " + std::to_string(result->StarCount) +
                                                      " Gaia DR3 stars matched · scatter [0-9]\\.[0-9]% · median "
                                                      "BP−RP (0\\.[89]|1\\.[0-1])[0-9] mag")))
        << lines[1];
    // Before calibration red lies below green and blue above it, the opposite of the gains of 1.2
    // and 0.85.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Measured before: median R/G = 0\\.[0-9]{3}, B/G = 1\\.[0-9]{3}")))
        << lines[2];
    EXPECT_EQ(lines[3], gains);
    EXPECT_EQ(lines[4], "Profile: Sony IMX571 / IMX455 / IMX533 (BSI) · G2V Star (Sun · 5778 K)");

    // A solution made on the unbinned frame (twice the size, half the scale) is used as it is.
    const solve::PlateSolution unbinned = colour_tests::TanSolution(kRa, kDec, kScale / 2, 2 * kW, 2 * kH);
    // The layer is 1200 by 800 and the solution 2400 by 1600: the same shape and the same sky, so
    // the solution still fits and is returned without being rescaled.
    const auto binned = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, &unbinned, nullptr, {});
    ASSERT_TRUE(binned && binned->SolvedPlate);
    EXPECT_EQ(*binned->SolvedPlate, unbinned);
    EXPECT_EQ(binned->UsedMode, ColorCalibrationMode::Spcc);
    EXPECT_NEAR(binned->RedGain, kRedGain, 0.01 * kRedGain);
    EXPECT_NEAR(binned->BlueGain, kBlueGain, 0.01 * kBlueGain);

    // The calibrated stars come out with their catalogue colours: red and blue sky at green's level.
    const LayerPtr& sky = result->Sky;
    // Green is the reference, so red and blue are each compared with channel 1.
    for (int c : {0, 2})
        EXPECT_NEAR(StarColorCalibration::ChannelSky(sky->Planes(), c, kW, kH),
                    StarColorCalibration::ChannelSky(sky->Planes(), 1, kW, kH), 1e-4);
}

TEST(GaiaService, CalibratingTheFieldWithoutASolutionSolvesIt) {
    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::Reply, GaiaReply()});
    Configure(vizier, "solve");
    // The database is built from the same stars the mirror serves, so the solver and the colour
    // matching work on one sky.
    std::vector<solve::CatalogueStar> sky;
    for (const GaiaCatalogStar& s : SpccCalibration::ParseVizieRTsv(GaiaReply())) sky.push_back({s.RaDeg, s.DecDeg, s.GMag});
    const fs::path database = TempFolder("database") / "starsolve.ovdb";
    solve::StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    solve::WriteStarDatabase(database, solve::BuildStarDatabase(sky, options));
    // The loaded database is shared by the process, which is why both calibrations below can solve
    // without being given it.
    ASSERT_TRUE(solve::PlateSolving::LoadFile(database));

    std::vector<std::string> stages;
    const auto result = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, nullptr, nullptr,
                                                        [&](const std::string& s) { stages.push_back(s); });
    // A solution made for another shape is dropped and the picture solved again.
    solve::PlateSolution stretched = FieldSolution();
    // 800 * 21 / 20 = 840, so the shape is 1200 by 840 against the picture's 1200 by 800, five
    // percent too tall.
    stretched.SensorHeight = kH * 21 / 20;
    const auto again = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, &stretched, nullptr, {});
    // Closed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the database loaded for later tests.
    solve::PlateSolving::Close();

    ASSERT_TRUE(result);
    ASSERT_TRUE(result->SolvedPlate);
    EXPECT_NEAR(result->SolvedPlate->RaDeg, kRa, 0.01);
    EXPECT_NEAR(result->SolvedPlate->DecDeg, kDec, 0.01);
    EXPECT_EQ(result->UsedMode, ColorCalibrationMode::Spcc);
    EXPECT_NEAR(result->RedGain, kRedGain, 0.01 * kRedGain);
    EXPECT_NEAR(result->BlueGain, kBlueGain, 0.01 * kBlueGain);
    ASSERT_GE(stages.size(), 2u);
    // The second stage is now solving, where a supplied solution would have led directly to the
    // query.
    EXPECT_EQ(stages[1], "Plate-solving the star field for Gaia DR3 matching…");
    ASSERT_TRUE(again && again->SolvedPlate);
    // The height is 800 and not 840, so this is a new solution and not the one passed in.
    EXPECT_EQ(again->SolvedPlate->SensorHeight, kH);
}

TEST(GaiaService, FallsBackToTheStellarLocus) {
    Vizier vizier;
    Configure(vizier, "down");
    // Stopped after Configure, so the settings hold real loopback addresses at which nothing
    // listens any more.
    vizier.Stop();
    const solve::PlateSolution solution = FieldSolution();
    const auto down = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, &solution, nullptr, {});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->UsedMode, ColorCalibrationMode::StellarLocus);
    EXPECT_EQ(down->FallbackReason, "Gaia DR3 catalog unreachable; used Planckian stellar locus");
    // There are no catalogue matches, but the plate solution is still returned, because it did not
    // depend on the service.
    EXPECT_FALSE(down->Matches);
    EXPECT_EQ(down->SolvedPlate.get() != nullptr, true);
    const std::string report = down->FormatReport();
    // The reason for the fallback is appended to the method's name on the first line of the
    // report.
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "Method: Stellar Locus (No Catalog) (Gaia DR3 catalog unreachable; used Planckian stellar locus)");
    EXPECT_NE(report.find("\nWhite ref: G2V Star (Sun · 5778 K)"), std::string::npos);
    // The locus fit still pulls the cast most of the way back.
    EXPECT_GT(down->RedGain, 1.05);
    // The limits are much looser than the 1% of the catalogue method: the true gains are 1.2 and
    // 0.85, and the fit need only move clearly in their direction.
    EXPECT_LT(down->BlueGain, 0.97);

    // No solution and no star database.
    solve::PlateSolving::Close();
    // Without a position there is no cone to ask for, so the reason names the star database and
    // not the catalogue.
    const auto unsolved = StarColorCalibration::Calibrate(FieldLayer(), nullptr, 1600, nullptr, nullptr, {});
    ASSERT_TRUE(unsolved);
    EXPECT_EQ(unsolved->FallbackReason, "star database not loaded; used Planckian stellar locus");
    EXPECT_FALSE(unsolved->SolvedPlate);
}

TEST(GaiaService, StacksGetCatalogueColourBalanceThroughTheFactory) {
    Vizier vizier;
    vizier.Set(1, {Vizier::Kind::Reply, GaiaReply()});
    Configure(vizier, "stacks");
    const fs::path& dir = FieldFolder();
    // The factory is passed in, so the balance is worked out within Combine and reaches the test
    // through the note of the combined result.
    const stacking::StackFilesResult result = stacking::StackFiles::Combine(
        stacking::ColourPalette::Rgb, {{'R', dir / "R.fits"}, {'G', dir / "G.fits"}, {'B', dir / "B.fits"}}, {}, {},
        SpccCatalogueColour::Factory());
    const std::string& note = result.Combined.Note;
    // Must hold before the numbers are read, as the parsing below relies on the labels being
    // present.
    ASSERT_TRUE(std::regex_search(note, std::regex("^SPCC \\([0-9]+ Gaia stars\\) R ×"))) << note;
    // One cone serves the whole stack, with no separate query for each channel.
    EXPECT_EQ(vizier.Requests().size(), 1u);
    // The gains, normalised to unit luminance, are the ones the field was drawn with.
    const double red = std::stod(note.substr(note.find("R ×") + 4));
    // The label is four bytes long, not three, because the multiplication sign takes two in UTF-8.
    // stod then reads up to the first character that is not part of a number.
    const double green = std::stod(note.substr(note.find("G ×") + 4));
    const double blue = std::stod(note.substr(note.find("B ×") + 4));
    // Dividing by green cancels the common factor of the luminance normalisation, which makes the
    // ratios comparable with gains that have green at 1.
    EXPECT_NEAR(red / green, kRedGain, 0.03);
    EXPECT_NEAR(blue / green, kBlueGain, 0.03);
}
