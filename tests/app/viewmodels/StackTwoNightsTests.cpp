// Two nights of one target, each with its own master dark and flat beside its lights
// (tests/fixtures/two_night_masters.py: planted hot pixels and a dust ring at places of each night's
// own): the stack dialog of the stacking view model finds the four masters near the lights, gives
// each night its own, and the stacks, read back with astropy, keep no night's dust or hot pixels,
// both nights together and the second night alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StoredStacks.h"
#include "support/GeneratedFixtures.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;

struct Point {
    int X = 0, Y = 0;
};

// What the generator planted, per night (1 and 2).
struct TwoNights {
    int Width = 0, Height = 0, Count = 0;
    double Sigma = 0;
    std::map<int, Point> Offset;                // night n's pixel p shows night 1's p + offset
    std::map<int, std::pair<double, double>> Dust;  // ring centre on night n's sensor
    double DustRadius = 0;
    std::map<int, std::vector<Point>> Hot;      // hot pixels on night n's sensor
    std::map<int, std::vector<float>> Truth;    // sky and stars on night n's grid, no noise

    static TwoNights Read(const fs::path& dir) {
        TwoNights t;
        std::ifstream in(dir / "truth.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream s(line);
            std::string key;
            s >> key;
            int n = 0;
            if (key == "width") s >> t.Width;
            else if (key == "height") s >> t.Height;
            else if (key == "sigma") s >> t.Sigma;
            else if (key == "count") s >> t.Count;
            else if (key == "offset") s >> n >> t.Offset[n].X >> t.Offset[n].Y;
            else if (key == "dust") s >> n >> t.Dust[n].first >> t.Dust[n].second >> t.DustRadius;
            else if (key == "hot") {
                Point p;
                s >> n >> p.X >> p.Y;
                t.Hot[n].push_back(p);
            }
        }
        for (int n : {1, 2}) {
            std::vector<float> plane(size_t(t.Width) * size_t(t.Height));
            std::ifstream raw(dir / ("truth_n" + std::to_string(n) + ".f32"), std::ios::binary);
            raw.read(reinterpret_cast<char*>(plane.data()), std::streamsize(plane.size() * sizeof(float)));
            t.Truth[n] = std::move(plane);
        }
        return t;
    }
};

std::vector<float> ReadStackFloats(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

class StackTwoNightsTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    TwoNights planted;
    std::map<int, std::shared_ptr<SessionGroup>> nights;

    void SetUp() override {
        cache = ScanCache::TryOpen((dir / "scans.db").string());
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        stacking.Session().SaveSettings = [] {};
        stacking.Session().UseGpu = false;
        AppSettings::Current().ShowBuildUp = false;
        AppSettings::Current().KeepStacks = false;
        const fs::path made = orvella::test::GeneratedFixtures("two_night_masters.py", "--out {out} --count 4");
        fs::copy(made, dir / "data", fs::copy_options::recursive);
        planted = TwoNights::Read(dir / "data");
        for (int n : {1, 2}) nights[n] = NightOf(n, n == 1 ? "2025-03-10" : "2025-03-14");
    }

    // The night's lights as a measured scan gives them; night 1's first frame is the sharpest.
    std::shared_ptr<SessionGroup> NightOf(int n, const std::string& date) {
        const std::string camera = "ZWO ASI1600MM Pro";
        auto s = Session(camera + "\x1FNGC 2244\x1F\x1F" "120\x1F" + date, QStringLiteral("NGC 2244"), "", date);
        for (int k = 0; k < planted.Count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "n%d_%02d.fits", n, k);
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = (dir / "data" / ("night" + std::to_string(n)) / "lights" / name).string();
            r->Measured = true;
            r->NStars = 60;
            r->MedianFwhm = n == 1 && k == 0 ? 2.4 : 2.6 + 0.05 * k + 0.1 * (n - 1);
            r->Width = planted.Width;
            r->Height = planted.Height;
            r->ExpTime = "120";
            r->Instrument = camera;
            char when[32];
            std::snprintf(when, sizeof when, "%sT21:%02d:00", date.c_str(), 10 + 3 * k);
            r->DateObs = when;
            r->Header.Set("GAIN", "139");
            r->Header.Set("CCD-TEMP", "-10.0");
            r->Header.Set("EXPTIME", "120.0");
            r->Header.Set("XBINNING", "1");
            auto row = std::make_shared<FrameRow>(r);
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
            row->SetTargetName(QStringLiteral("NGC 2244"));
            row->SetSession(s);
            s->Frames.push_back(row);
        }
        return s;
    }

    StackDialogViewModel& Dialog() { return *stacking.StackDialog(); }

    void Open(const std::shared_ptr<SessionGroup>& s) {
        fake.Screening.Selected = s->Frames.front();
        stacking.OpenStackDialog(StackSets::kGood, s);
        ASSERT_TRUE(Dialog().StackVisible());
    }

    // Runs the stack and reads it back with astropy (its grid is the reference frame's).
    std::vector<float> Stack(const std::shared_ptr<SessionGroup>& s) {
        QFuture<void> run = stacking.RunStackAsync().Future;
        EXPECT_TRUE(WaitUntilDone(run));
        EXPECT_EQ(Dialog().StackProblem().toStdString(), "") << fake.Window->Status.toStdString();
        const auto entry = stacking.Stacks()->Find(StackKeyOf(*s, StackSets::kGood));
        if (!entry) {
            ADD_FAILURE() << "no stored stack";
            return {};
        }
        ReadWithAstropy(entry->Path);
        return ReadStackFloats(entry->Path + ".bin");
    }

    // What stays of every planted feature in a stack on night `reference`'s grid made from the
    // frames of `used` nights: the median difference from the truth on each dust ring and at the
    // hot pixels, wherever either night's masters would have put or left them on either night's
    // frames. Named by the feature's night and the frames' night.
    std::map<std::string, double> Residues(const std::vector<float>& stack, int reference,
                                           const std::vector<int>& used) const {
        std::map<std::string, double> out;
        const int w = planted.Width, h = planted.Height;
        const std::vector<float>& truth = planted.Truth.at(reference);
        const auto residue = [&](int x, int y, double& value) {
            if (x < 0 || y < 0 || x >= w || y >= h) return false;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (!std::isfinite(stack[i]) || stack[i] == 0) return false;
            value = double(stack[i]) - double(truth[i]);
            return true;
        };
        for (int feature : {1, 2})
            for (int frames : used) {
                // Night `frames`' sensor pixel p lies at p + its offset - the reference's offset.
                const int dx = planted.Offset.at(frames).X - planted.Offset.at(reference).X;
                const int dy = planted.Offset.at(frames).Y - planted.Offset.at(reference).Y;
                const auto [cx, cy] = planted.Dust.at(feature);
                std::vector<double> ring, hot;
                const int reach = int(planted.DustRadius) + 3;
                for (int y = int(cy) - reach; y <= int(cy) + reach; ++y)
                    for (int x = int(cx) - reach; x <= int(cx) + reach; ++x) {
                        double v;
                        if (std::fabs(std::hypot(x - cx, y - cy) - planted.DustRadius) <= 1.5 &&
                            residue(x + dx, y + dy, v))
                            ring.push_back(v);
                    }
                for (const Point& p : planted.Hot.at(feature)) {
                    double v;
                    if (residue(p.X + dx, p.Y + dy, v)) hot.push_back(std::fabs(v));
                }
                const std::string name = "night " + std::to_string(feature) + " on night " + std::to_string(frames);
                out["dust of " + name] = Median(ring);
                out["hot pixels of " + name] = Median(hot);
            }
        return out;
    }

    // Planted features leave nothing beyond the stack's noise: the ring's median within a few
    // tenths of the light's noise, the hot pixels' typical difference within a few times it.
    void ExpectClean(const std::map<std::string, double>& residues) const {
        for (const auto& [name, value] : residues) {
            if (name.rfind("dust", 0) == 0) EXPECT_LT(std::fabs(value), planted.Sigma) << name;
            else EXPECT_LT(value, 5 * planted.Sigma) << name;
        }
    }
};

TEST_F(StackTwoNightsTest, EachNightGetsItsOwnMastersAndTheStacksKeepNoNightsDustOrHotPixels) {
    // Both nights: the dialog finds the four masters near the lights and gives each night its own.
    const auto joined = AllNights({nights[2], nights[1]});
    ASSERT_NO_FATAL_FAILURE(Open(joined));
    ASSERT_TRUE(Dialog().StackIsMultiNight());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog().MasterHint().startsWith(QStringLiteral("Found 4 masters")); }, 20000))
        << Dialog().MasterHint().toStdString();
    ASSERT_EQ(Dialog().NightRows().size(), 2u);
    for (int n : {1, 2}) {
        SCOPED_TRACE("night " + std::to_string(n));
        const NightMastersRow& row = *Dialog().NightRows()[size_t(n - 1)];
        EXPECT_EQ(row.Label(), n == 1 ? "10 Mar 2025" : "14 Mar 2025");
        ASSERT_TRUE(row.Dark() && row.Flat());
        EXPECT_EQ(row.Dark()->Display().toStdString(), "Automatic: master_dark_120s_n" + std::to_string(n) + ".fits");
        EXPECT_EQ(row.Flat()->Display().toStdString(), "Automatic: master_flat_n" + std::to_string(n) + ".fits");
        // The closed boxes show the short texts: the dark's exposure, the flat's date.
        EXPECT_EQ(row.Dark()->ShortText(), QStringLiteral("Auto \u00B7 120 s"));
        EXPECT_EQ(row.Flat()->ShortText(), n == 1 ? QStringLiteral("Auto \u00B7 10 Mar 25") : QStringLiteral("Auto \u00B7 14 Mar 25"));
        EXPECT_EQ(row.Warning(), "");
    }
    const std::vector<float> both = Stack(joined);
    ASSERT_EQ(both.size(), size_t(planted.Width) * size_t(planted.Height));
    EXPECT_TRUE(Dialog().ShownStackDetail().contains(QStringLiteral("dark, flat applied per night")))
        << Dialog().ShownStackDetail().toStdString();
    ExpectClean(Residues(both, 1, {1, 2}));

    // The second night alone: its own dark and flat are chosen, night 1's are still offered.
    ASSERT_NO_FATAL_FAILURE(Open(nights[2]));
    ASSERT_FALSE(Dialog().StackIsMultiNight());
    const auto dark = Dialog().SelectedMaster(MasterKind::Dark), flat = Dialog().SelectedMaster(MasterKind::Flat);
    ASSERT_TRUE(dark && flat);
    EXPECT_EQ(dark->FileName(), "master_dark_120s_n2.fits");
    EXPECT_EQ(flat->FileName(), "master_flat_n2.fits");
    EXPECT_EQ(Dialog().MasterHint().toStdString(),
              "Dark: master_dark_120s_n2.fits (120 s) matches the 120 s lights.\nFlat: master_flat_n2.fits.");
    const std::vector<float> second = Stack(nights[2]);
    ASSERT_EQ(second.size(), size_t(planted.Width) * size_t(planted.Height));
    ExpectClean(Residues(second, 2, {2}));
}

TEST_F(StackTwoNightsTest, AStackThatCannotBeKeptBesideTheFramesIsMadeTemporaryAndSaysWhy) {
    // A file named "Stacks" where the folder would go: the folder cannot be made, whoever runs the
    // test (root writes into read-only folders, but no folder is made over a file).
    const fs::path blocker = dir / "data" / "night1" / "lights" / "Stacks";
    std::ofstream(blocker) << "not a folder";
    ASSERT_NO_FATAL_FAILURE(Open(nights[1]));
    Dialog().SetStackKeep(true);
    QFuture<void> run = stacking.RunStackAsync().Future;
    ASSERT_TRUE(WaitUntilDone(run));
    const std::string problem = Dialog().StackProblem().toStdString();
    EXPECT_TRUE(problem.starts_with("Could not write beside the frames (")) << problem;
    EXPECT_TRUE(problem.ends_with(") - the stack is temporary.")) << problem;
    EXPECT_NE(problem.find(blocker.string()), std::string::npos) << problem;
    // The stack is made all the same, in the store's own folder, and the file in the way is untouched.
    const auto entry = stacking.Stacks()->Find(StackKeyOf(*nights[1], StackSets::kGood));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(fs::is_regular_file(entry->Path)) << entry->Path;
    EXPECT_EQ(fs::path(entry->Path).parent_path().lexically_normal(),
              fs::path(stacking.Stacks()->TemporaryDirectory()).lexically_normal());
    EXPECT_EQ(ReadBytes(blocker), "not a folder");
}

}  // namespace
}  // namespace halvora::app
