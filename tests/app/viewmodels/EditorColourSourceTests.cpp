// The colour picture on show as the editor's source: title, caption, planes at the stretched
// picture's size, the sky look at full-resolution fit, no stars choices or stack files without a
// scan; and a colour picture made for the stars layer that cannot be made gives nothing.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "edit/LayerLook.h"
#include "pictures/EditorSource.h"
#include "stacking/colour/ColourCombine.h"
#include "viewmodels/ColourPictures.h"
#include "viewmodels/MainViewModel.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

using engine::edit::LayerKind;
using engine::edit::LayerLook;
using engine::stacking::ColourPalette;

TEST(EditorColourSource, TheShownColourPictureBecomesTheSource) {
    MainViewModel vm;
    auto picture = std::make_shared<ColourPicture>();
    picture->Target = "M 31";
    picture->Palette = ColourPalette::Sho;
    picture->Caption = "Red 4 \u00B7 Green 4 \u00B7 Blue 4 \u00B7 aligned on Green";
    picture->Image = engine::stacking::StretchedImage(std::vector<uint16_t>(2 * 3 * 3, 100), 2, 3, 3);
    for (int c = 0; c < 3; ++c) picture->Linear[size_t(c)] = std::vector<float>(6, float(c + 1));
    const EditorSource s = vm.ColourEditorSource(picture);
    EXPECT_EQ(s.Title, QStringLiteral("M 31 · SHO (SII + Ha + OIII)"));
    EXPECT_EQ(s.Detail, QString::fromStdString(picture->Caption));
    EXPECT_EQ(s.FileStem, QStringLiteral("picture"));  // not on show: no colour file stem
    EXPECT_EQ(s.Picture.Width, 2);
    EXPECT_EQ(s.Picture.Height, 3);
    ASSERT_EQ(s.Picture.Planes.size(), 3u);
    EXPECT_EQ(*s.Picture.Planes[1], std::vector<float>(6, 2.0f));
    EXPECT_EQ(s.InitialLook, LayerLook::Default(LayerKind::Sky));
    EXPECT_TRUE(s.FitFullResolution);
    EXPECT_FALSE(s.HasStarsChoices());
    EXPECT_FALSE(s.Plate);
    ASSERT_TRUE(s.Inputs);
    EXPECT_TRUE(s.Inputs->isEmpty());
    EXPECT_EQ(s.Kind, "picture");
    EXPECT_TRUE(std::isnan(s.SkyNoiseReference));
    EXPECT_TRUE(vm.ColourStackFiles(*picture).isEmpty());
}

TEST(EditorColourSource, APictureThatCannotBeMadeGivesNothing) {
    MainViewModel vm;  // no scan store: the colour picture is refused
    ColourPictureOption option;
    option.Palette = ColourPalette::Rgb;
    option.Target = "M 31";
    QStringList texts;
    QFuture<std::optional<LinearPicture>> made =
        vm.MakeLinearForEditorAsync(option, [&](const QString& t) { texts << t; }, {});
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(QFuture<void>(made)));
    EXPECT_FALSE(made.result());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front(), QStringLiteral("Making the RGB picture…"));
}

}  // namespace
}  // namespace halvora::app
