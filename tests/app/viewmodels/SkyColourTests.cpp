// The sky overlay's colour per layer: the choices of a setting, a saved colour found again
// (ignoring case), one not in the palette falling back to "Default" and dropped from the
// settings, a palette colour equal to the default still counting as chosen, and the frame
// viewer keeping the chosen colours, saving them and resetting them with the rest of the style.
#include <algorithm>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "base/AppSettings.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/SkyColourSetting.h"
#include "ViewerFakes.h"

namespace halvora::app {
namespace {

const SkyLayerInfo& Layer(const char* key) {
    const auto& layers = SkyLayers();
    return *std::find_if(layers.begin(), layers.end(), [&](const SkyLayerInfo& l) { return l.Key == key; });
}

int PaletteIndex(const char* name) {
    const auto& palette = SkyPalette();
    const auto it = std::find_if(palette.begin(), palette.end(), [&](const SkyNamedColour& c) { return c.Name == name; });
    return int(it - palette.begin()) + 1;  // after "Default"
}

TEST(SkyColourSetting, ChoicesStartWithTheLayersDefault) {
    const SkyColourSetting setting(Layer("grid"), QString());
    ASSERT_EQ(setting.ChoiceCount(), int(SkyPalette().size()) + 1);
    const QVariantMap first = setting.Choices().front().toMap();
    EXPECT_EQ(first.value("Name").toString(), QStringLiteral("Default"));
    EXPECT_EQ(first.value("Hex").toString(), QStringLiteral("78AAE6"));
    EXPECT_EQ(setting.Label(), QStringLiteral("RA / Dec grid"));
    EXPECT_EQ(setting.SelectedIndex(), 0);
    EXPECT_FALSE(setting.IsCustom());
    EXPECT_EQ(setting.SelectedHex(), QStringLiteral("78AAE6"));
}

TEST(SkyColourSetting, SavedHexesAreFoundIgnoringCase) {
    struct Case {
        const char* Layer;
        const char* Saved;
        int Expected;
    };
    const Case cases[] = {
        {"galaxy", "ffd25a", PaletteIndex("Amber")},
        {"galaxy", " FFD25A ", PaletteIndex("Amber")},
        {"galaxy", "123456", 0},  // not in the palette
        {"galaxy", "", 0},
        {"galaxy", "E6C27A", 0},                       // the default itself is no palette colour
        {"nebula", "F08FA8", PaletteIndex("Pink")},   // a palette colour equal to the default
    };
    for (const Case& c : cases) {
        const SkyColourSetting setting(Layer(c.Layer), QString::fromUtf8(c.Saved));
        EXPECT_EQ(setting.SelectedIndex(), c.Expected) << c.Layer << " " << c.Saved;
        EXPECT_EQ(setting.IsCustom(), c.Expected != 0) << c.Layer << " " << c.Saved;
    }
}

TEST(SkyColourSetting, ASelectionChangeIsAnnouncedOnce) {
    SkyColourSetting setting(Layer("star"), QString());
    QSignalSpy changed(&setting, &SkyColourSetting::Changed);
    setting.SetSelectedIndex(PaletteIndex("Red"));
    setting.SetSelectedIndex(PaletteIndex("Red"));
    setting.SetSelectedIndex(-1);
    setting.SetSelectedIndex(setting.ChoiceCount());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(setting.SelectedHex(), QStringLiteral("F85149"));
}

class SkyColoursTest : public testing::Test {
protected:
    void SetUp() override { saved_ = AppSettings::Current(); }
    void TearDown() override {
        AppSettings::Current() = saved_;
        AppSettings::Current().Save();
    }
    AppSettings saved_;
};

TEST_F(SkyColoursTest, TheViewerKeepsSavesAndResetsTheChosenColours) {
    AppSettings& settings = AppSettings::Current();
    settings.SkyColours.Clear();
    settings.SkyColours.Set("grid", std::string("4c8dff"));
    settings.SkyColours.Set("lines", std::string("ABCDEF"));  // not in the palette: dropped
    viewer_fakes::FakeViewer fake;
    FrameViewer* viewer = &fake.Viewer;
    ASSERT_EQ(viewer->SkyColourSettings().size(), SkyLayers().size());
    EXPECT_EQ(viewer->SkyColours(), (QVariantMap{{"grid", "4C8DFF"}}));
    EXPECT_EQ(settings.SkyColours.Size(), 1u);
    ASSERT_TRUE(settings.SkyColours.Find("grid"));
    EXPECT_EQ(*settings.SkyColours.Find("grid"), std::string("4C8DFF"));

    QSignalSpy announced(viewer, &FrameViewer::SkyColoursChanged);
    SkyColourSetting* galaxy = viewer->SkyColourSettings().front();
    galaxy->SetSelectedIndex(PaletteIndex("Teal"));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(viewer->SkyColours(), (QVariantMap{{"galaxy", "2DD4BF"}, {"grid", "4C8DFF"}}));
    ASSERT_TRUE(settings.SkyColours.Find("galaxy"));

    viewer->SetSkyTextScale(1.8);
    viewer->ResetSkyStyle();
    EXPECT_TRUE(viewer->SkyColours().isEmpty());
    EXPECT_TRUE(settings.SkyColours.Empty());
    EXPECT_EQ(viewer->SkyTextScale(), 1.0);
    EXPECT_EQ(announced.count(), 2);  // the reset announces once
    for (const SkyColourSetting* setting : viewer->SkyColourSettings()) EXPECT_FALSE(setting->IsCustom());
}

}  // namespace
}  // namespace halvora::app
