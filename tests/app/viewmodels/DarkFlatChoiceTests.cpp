// The stacking dialog's dark flat follows the chosen flat: after the dark-flat choices are refilled
// for a new flat, the dark flat chosen before stays chosen when it is still offered, else "None".
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/stacking/FitsWriter.h"
#include "stores/MasterLibrary.h"
#include "stores/ScanCache.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;

class DarkFlatChoiceTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen((dir / "scans.db").string());
    stacking_fakes::FakeScreening screening;
    std::shared_ptr<stacking_fakes::WindowState> window = std::make_shared<stacking_fakes::WindowState>();
    StackingViewModel stacking{screening, std::make_unique<stacking_fakes::FakeWindow>(window), nullptr};

    void SetUp() override {
        if (cache) window->Database = cache->DatabasePath();
        ASSERT_TRUE(stacking.Library());
    }
    // An 8 × 6 master of the lights' camera and filter, remembered by the library.
    std::string Master(const std::string& name, const std::string& type, const std::string& exposure, MasterKind kind) {
        const fs::path path = dir / "masters" / name;
        fs::create_directories(path.parent_path());
        const StackCards cards = {{"IMAGETYP", type},
                                  {"INSTRUME", "ASI"},
                                  {"FILTER", "Ha"},
                                  {"EXPTIME", exposure},
                                  {"DATE-OBS", "2024-03-09T20:00:00"}};
        const std::vector<std::vector<float>> planes{std::vector<float>(48, 100.0f)};
        engine::stacking::FitsWriter::WritePlanes(path, planes, 8, 6, cards);
        stacking.Library()->Remember(path.string(), kind);
        return path.string();
    }
    // The index of the choice whose master is `path`, or -1.
    static int IndexOf(const QStringList& displays, const std::string& path) {
        const QString name = QString::fromStdString(fs::path(path).filename().string());
        for (int i = 0; i < displays.size(); ++i)
            if (displays[i].contains(name)) return i;
        return -1;
    }
    void SelectLights() {
        auto light = std::make_shared<engine::FrameResult>();
        light->Path = (dir / "lights" / "m31_001.fits").string();
        light->Instrument = "ASI";
        light->Width = 8;
        light->Height = 6;
        light->Filter = "Ha";
        light->ExpTime = "300";
        light->DateObs = "2024-03-10T22:00:00";
        screening.Selected = std::make_shared<FrameRow>(light);
        emit stacking.SelectionOrScanChanged();
        stacking.SelectStackFrames();
        stacking.RefreshMasterChoices(false);
    }
};

TEST_F(DarkFlatChoiceTest, TheChosenDarkFlatStaysWhileOfferedElseNone) {
    const std::string flatA = Master("flat_a_2s.fits", "Master Flat", "2", MasterKind::Flat);
    const std::string flatB = Master("flat_b_3s.fits", "Master Flat", "3", MasterKind::Flat);
    Master("darkflat_2s.fits", "Master Dark Flat", "2", MasterKind::DarkFlat);
    const std::string kept = Master("darkflat_kept_2s.fits", "Master Dark Flat", "2", MasterKind::DarkFlat);
    SelectLights();
    StackDialogViewModel& d = *stacking.StackDialog();

    const int a = IndexOf(d.FlatChoices(), flatA);
    const int b = IndexOf(d.FlatChoices(), flatB);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    d.SetSelectedFlat(a);
    const int chosen = IndexOf(d.DarkFlatChoices(), kept);
    ASSERT_GT(chosen, 0);
    d.SetSelectedDarkFlat(chosen);

    // Another flat: the choices are made again and the dark flat chosen before is found again.
    d.SetSelectedFlat(b);
    EXPECT_EQ(d.SelectedDarkFlat(), IndexOf(d.DarkFlatChoices(), kept));
    EXPECT_GT(d.SelectedDarkFlat(), 0);

    // Its file gone, it is no longer offered: the next flat change falls back to "None".
    fs::remove(kept);
    d.SetSelectedFlat(a);
    EXPECT_EQ(IndexOf(d.DarkFlatChoices(), kept), -1);
    EXPECT_EQ(d.SelectedDarkFlat(), 0);
    EXPECT_EQ(d.DarkFlatChoices().front(), QStringLiteral("None"));
}

// A new flat refills the dark flats alone: the other lists and the masters chosen in them, a dark
// left at "None" by hand included, stay as they were.
TEST_F(DarkFlatChoiceTest, ANewFlatRefillsOnlyTheDarkFlats) {
    const std::string flatA = Master("flat_a_2s.fits", "Master Flat", "2", MasterKind::Flat);
    const std::string flatB = Master("flat_b_3s.fits", "Master Flat", "3", MasterKind::Flat);
    Master("dark_300s.fits", "Master Dark", "300", MasterKind::Dark);
    Master("bias.fits", "Master Bias", "0", MasterKind::Bias);
    const std::string darkFlat = Master("darkflat_2s.fits", "Master Dark Flat", "2", MasterKind::DarkFlat);
    SelectLights();
    StackDialogViewModel& d = *stacking.StackDialog();
    d.SetSelectedFlat(IndexOf(d.FlatChoices(), flatA));
    d.SetSelectedDarkFlat(IndexOf(d.DarkFlatChoices(), darkFlat));
    ASSERT_GT(d.SelectedDarkFlat(), 0);
    ASSERT_GT(d.DarkChoices().size(), 1);
    d.SetSelectedDark(0);
    d.SetSelectedBias(1);

    std::map<std::string, int> refills;
    QObject::connect(&d, &StackDialogViewModel::DarkChoicesChanged, [&] { ++refills["dark"]; });
    QObject::connect(&d, &StackDialogViewModel::FlatChoicesChanged, [&] { ++refills["flat"]; });
    QObject::connect(&d, &StackDialogViewModel::DarkFlatChoicesChanged, [&] { ++refills["dark flat"]; });
    QObject::connect(&d, &StackDialogViewModel::BiasChoicesChanged, [&] { ++refills["bias"]; });
    d.SetSelectedFlat(IndexOf(d.FlatChoices(), flatB));
    EXPECT_EQ(refills, (std::map<std::string, int>{{"dark flat", 1}}));
    EXPECT_EQ(d.SelectedDark(), 0);
    EXPECT_EQ(d.SelectedBias(), 1);
    EXPECT_EQ(d.SelectedFlat(), IndexOf(d.FlatChoices(), flatB));
}

}  // namespace
}  // namespace halvora::app
