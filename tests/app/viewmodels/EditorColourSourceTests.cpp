// The colour picture on show as the editor's source: title, caption, planes at the stretched
// picture's size, the sky look at full-resolution fit, no stars choices or stack files without a
// scan; and a colour picture made for the stars layer that cannot be made gives nothing. Over a
// scanned target with red, green, blue and luminance sessions: the shown RGB picture offers the
// LRGB picture as its stars layer (made when picked, on the editor's worker), and its inputs are
// the three filter stacks in role order, without the ones whose files went.
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <QtConcurrent/QtConcurrentRun>

#include "engine/edit/LayerLook.h"
#include "pictures/EditorSource.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "frames/FitsReader.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"
#include "screening/FrameRow.h"
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"
#include "ScratchWindow.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

using engine::edit::LayerKind;
using engine::edit::LayerLook;
using engine::stacking::ColourPalette;

TEST(EditorColourSource, TheShownColourPictureBecomesTheSource) {
    MainViewModel vm;
    // Nothing shown and no viewer: nothing to edit, and the mosaic and "Open with" are offered.
    EXPECT_FALSE(vm.EditorHandOffModel()->CanEdit());
    EXPECT_TRUE(vm.ShowMosaicAndOpenWith());
    auto picture = std::make_shared<ColourPicture>();
    picture->Target = "M 31";
    picture->Palette = ColourPalette::Sho;
    picture->Caption = "Red 4 \u00B7 Green 4 \u00B7 Blue 4 \u00B7 aligned on Green";
    picture->Image = engine::stacking::StretchedImage(std::vector<uint16_t>(2 * 3 * 3, 100), 2, 3, 3);
    for (int c = 0; c < 3; ++c) picture->Linear[size_t(c)] = std::vector<float>(6, float(c + 1));
    const EditorSource s = vm.EditorHandOffModel()->ColourEditorSource(picture);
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
    EXPECT_TRUE(vm.EditorHandOffModel()->ColourStackFiles(*picture).isEmpty());
}

TEST(EditorColourSource, APictureThatCannotBeMadeGivesNothing) {
    MainViewModel vm;  // no scan store: the colour picture is refused
    ColourPictureOption option;
    option.Palette = ColourPalette::Rgb;
    option.Target = "M 31";
    QStringList texts;
    QFuture<std::optional<LinearPicture>> made =
        vm.EditorHandOffModel()->MakeLinearForEditorAsync(option, [&](const QString& t) { texts << t; }, {});
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(QFuture<void>(made)));
    EXPECT_FALSE(made.result());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front(), QStringLiteral("Making the RGB picture…"));
}

class EditorColourScanTest : public stacking_fixtures::ScratchWindowTest {
protected:

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        const auto frames = orvella::test::StackTruth::Make(
            "--count 4 --width 128 --height 96 --stars 30 --min-peak 40 --max-peak 200 --shift 2 --angle 0 "
            "--bitpix -32 --seed 23 --sigma 20");
        std::vector<std::string> paths;
        for (const std::string filter : {"Red", "Green", "Blue", "Lum"}) {
            const std::filesystem::path folder = dir / filter;
            std::filesystem::create_directories(folder);
            for (size_t i = 0; i < frames.Frames.size(); ++i) {
                const std::filesystem::path copy = folder / ("frame_" + std::to_string(i) + ".fits");
                std::filesystem::copy_file(frames.Frames[i], copy);
                auto r = std::make_shared<engine::FrameResult>();
                r->Path = copy.string();
                r->Measured = true;
                r->NStars = 30;
                r->MedianFwhm = 2.0 + 0.1 * double(i);
                r->Width = frames.Width;
                r->Height = frames.Height;
                r->Object = "M 31";
                r->Filter = filter;
                r->ExpTime = "300";
                r->DateObs = "2024-10-05T22:0" + std::to_string(i) + ":00";
                r->Verdict = "good";
                vm.Enqueue(r, vm.ScanGeneration());
                paths.push_back(copy.string());
            }
        }
        vm.DrainPending();
        for (const std::string& path : paths) {
            const auto row = vm.RowOf(path);
            ASSERT_TRUE(row) << path;
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
        }
        vm.RebuildSessions();  // as at the end of a scan
        vm.SetSelectedRow(vm.RowOf(paths.front()));
    }

    std::optional<ColourPictureOption> Option(ColourPalette palette) {
        for (const ColourPictureOption& o : vm.ColourOptionsForSelected())
            if (o.Palette == palette) return o;
        return std::nullopt;
    }
};

TEST_F(EditorColourScanTest, TheOtherPaletteIsTheStarsLayerAndTheFilterStacksAreTheInputs) {
    const auto rgb = Option(ColourPalette::Rgb);
    ASSERT_TRUE(rgb);
    ASSERT_TRUE(Option(ColourPalette::Lrgb));
    auto made = std::make_shared<std::shared_ptr<const ColourPicture>>();
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(vm.BuildColourPictureAsync(*rgb, true, {}, nullptr, std::nullopt, {}, {}, std::nullopt, made).Future));
    ASSERT_TRUE(*made) << vm.Status().toStdString();
    ASSERT_EQ(vm.StackingModel()->CurrentColour(), *made);

    QFuture<std::optional<EditorSource>> prepared = vm.EditorHandOffModel()->PrepareEditorAsync();
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(QFuture<void>(prepared)));
    const std::optional<EditorSource> source = prepared.result();
    ASSERT_TRUE(source) << vm.Status().toStdString();
    EXPECT_EQ(source->Title, QStringLiteral("M 31 · RGB"));
    EXPECT_EQ(source->FileStem, QStringLiteral("M_31_RGB"));
    ASSERT_EQ(source->Picture.Planes.size(), 3u);

    // Inputs: the red, green and blue stacks as the store holds them, in the palette's order.
    StackStore& store = *vm.Stacks();
    QStringList expected;
    for (const char* filter : {"Red", "Green", "Blue"})
        for (const auto& s : vm.SessionGroups())
            if (s->Filter == filter) expected << QString::fromStdString(store.Find(StackKeyOf(*s, StackSets::kGood))->Path);
    ASSERT_EQ(expected.size(), 3);
    ASSERT_TRUE(source->Inputs);
    EXPECT_EQ(*source->Inputs, expected);

    // Stars layer: the target's other palette, described as the stack panel describes it.
    ASSERT_TRUE(source->StarsChoices);
    ASSERT_EQ(source->StarsChoices->size(), 1u);
    const StarsChoice& choice = source->StarsChoices->front();
    EXPECT_EQ(choice.Label, QStringLiteral("LRGB picture"));
    EXPECT_EQ(choice.Detail, QString::fromStdString(Option(ColourPalette::Lrgb)->Detail()));
    ASSERT_TRUE(choice.Make);
    // Nothing is made until the editor picks it; then on the editor's worker while this thread
    // serves the stacking road.
    EXPECT_FALSE(store.Find(ColourStoreKey("M 31", ColourPalette::Lrgb, false)));
    auto texts = std::make_shared<QStringList>();
    auto lock = std::make_shared<std::mutex>();
    const StarsChoice::StatusSink sink = [texts, lock](const QString& text) {
        std::lock_guard guard(*lock);
        *texts << text;
    };
    QFuture<std::optional<LinearPicture>> stars = QtConcurrent::run([make = choice.Make, sink] { return (*make)(sink, {}); });
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(QFuture<void>(stars)));
    ASSERT_TRUE(stars.result());
    const LinearPicture layer = *stars.result();
    // The making's texts reach the editor's sink: its own first, then the stacking road's.
    {
        std::lock_guard guard(*lock);
        ASSERT_GE(texts->size(), 2) << texts->join(" | ").toStdString();
        EXPECT_EQ(texts->front(), QStringLiteral("Making the LRGB picture…"));
        EXPECT_FALSE(texts->filter(QStringLiteral("Lum")).isEmpty()) << texts->join(" | ").toStdString();
    }
    EXPECT_EQ(layer.Planes.size(), 3u);
    EXPECT_EQ(layer.Width, source->Picture.Width);
    EXPECT_EQ(layer.Height, source->Picture.Height);
    EXPECT_TRUE(store.Find(ColourStoreKey("M 31", ColourPalette::Lrgb, false)));
    // The shown picture stays the RGB one.
    EXPECT_EQ(vm.StackingModel()->CurrentColour(), *made);

    // A stack file that went is no input any more.
    std::filesystem::remove(expected[1].toStdString());
    EXPECT_EQ(vm.EditorHandOffModel()->ColourStackFiles(**made), (QStringList{expected[0], expected[2]}));

    // With the luminance frames and their stack gone the picture cannot be made: the choice gives
    // nothing, and the main status line says why.
    for (const auto& s : vm.SessionGroups())
        if (s->Filter == "Lum") std::filesystem::remove(store.Find(StackKeyOf(*s, StackSets::kGood))->Path);
    std::filesystem::remove_all(dir / "Lum");
    QFuture<std::optional<LinearPicture>> none =
        QtConcurrent::run([make = choice.Make] { return (*make)([](const QString&) {}, {}); });
    ASSERT_TRUE(stacking_fixtures::WaitUntilDone(QFuture<void>(none)));
    EXPECT_FALSE(none.result().has_value());
    EXPECT_TRUE(vm.IsError()) << vm.Status().toStdString();
}

}  // namespace
}  // namespace halvora::app
