// Every field of a project and of a mosaic recipe, each away from its default, written through the
// store's own save (a project as one commit with its layer files) and read back by the readers a
// user goes through: the Projects window's listing and the opener, the library's listing of
// recipes. Compared field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/stacking/FitsWriter.h"
#include "projects/MosaicRecipes.h"
#include "projects/ProjectOpener.h"
#include "projects/ProjectStore.h"
#include "StoreFixture.h"

namespace fs = std::filesystem;
using halvora::app::DateTime;
using halvora::app::JsonWriter;
using halvora::app::MosaicRecipe;
using halvora::app::MosaicRecipes;
using halvora::app::ProjectData;
using halvora::app::ProjectFileWrite;
using halvora::app::ProjectOpener;
using halvora::app::ProjectStore;
namespace edit = halvora::engine::edit;
namespace stacking = halvora::engine::stacking;

namespace {

// Sends one full project and one full mosaic recipe through save and read. EveryField fills the
// project, using EveryValueChanged for its four looks, and ExpectEveryField then checks the same
// data twice, after listing and after opening. The recipe test does its filling and comparing
// inline. A field added to either structure is covered here only once it is both set and compared.
class FilesRoundTrip : public orvella::testsupport::StoreFolders {};

// A look whose 54 values all differ from the layer's defaults and from each other.
edit::LayerLook EveryValueChanged(edit::LayerKind layer, double start) {
    using L = edit::LayerLook;
    // Pointers to members let one loop fill all the plain numbers. A new numeric value of the look
    // has to be added to this table to be given its own value.
    double L::*const numbers[] = {
        &L::Brightness, &L::BlackClip, &L::White, &L::HighlightCompress, &L::ColorKeep, &L::Contrast,
        &L::ChannelStretch, &L::Shadows, &L::ShadowRange, &L::Highlights, &L::ToneRadius, &L::SkyProtect,
        &L::ContrastShadows, &L::ContrastMidtones, &L::ContrastHighlights, &L::DetailSize, &L::DarkStructures,
        &L::FineDetail, &L::Temperature, &L::Tint, &L::HueRed, &L::HueYellow, &L::HueGreen, &L::HueCyan,
        &L::HueBlue, &L::HueMagenta, &L::HaloMagenta, &L::StarReduce, &L::Saturation, &L::SatRed, &L::SatYellow,
        &L::SatGreen, &L::SatCyan, &L::SatBlue, &L::SatMagenta, &L::LumRed, &L::LumYellow, &L::LumGreen,
        &L::LumCyan, &L::LumBlue, &L::LumMagenta, &L::Opacity, &L::CoreSoftness, &L::ScnrAmount};
    edit::LayerLook look = edit::LayerLook::Default(layer);
    double v = start;
    // The step is added before the value is stored. With start 0.01, Brightness becomes 0.0273,
    // BlackClip 0.0446 and so on up to ScnrAmount at 0.7712. No two members share a value, so a
    // swapped pair shows.
    for (auto member : numbers) look.*member = (v += 0.0173);
    // Modes and flags are turned away from whatever the layer's default is, so this also holds
    // where the sky and star defaults differ.
    look.Mode = look.Mode == edit::StretchMode::Mtf ? edit::StretchMode::Hypermetric : edit::StretchMode::Mtf;
    look.IsPreStretched = !look.IsPreStretched;
    look.StarReduceMode = look.StarReduceMode == edit::StarReduceMethod::Star ? edit::StarReduceMethod::Halo
                                                                             : edit::StarReduceMethod::Star;
    look.ScnrMode = look.ScnrMode == edit::ScnrMethod::MaximumNeutral ? edit::ScnrMethod::AverageNeutral
                                                                      : edit::ScnrMethod::MaximumNeutral;
    look.ScnrMagenta = !look.ScnrMagenta;
    // The start value goes into the master and blue curves, so looks built from different starts
    // differ in their curves too. Red and green are the same in every look, and the point counts
    // vary between three and four.
    look.Master = edit::ToneCurve::Create({{0, 0.02}, {0.25, start}, {1, 0.97}});
    look.Red = edit::ToneCurve::Create({{0, 0}, {0.4, 0.5}, {1, 1}});
    look.Green = edit::ToneCurve::Create({{0, 0.1}, {0.6, 0.55}, {0.8, 0.9}, {1, 1}});
    look.Blue = edit::ToneCurve::Create({{0, 0}, {0.7, 0.2 + start}, {1, 1}});
    return look;
}

// Every value of a look in the file's own form, to compare one text with another.
std::string LookText(const edit::LayerLook& look) {
    JsonWriter w;
    // This uses the store's own writer, so two looks count as equal when they would be stored as
    // the same text. A value the writer does not write cannot be seen by this comparison.
    ProjectStore::LookToJson(w, look);
    return w.Text();
}

ProjectData EveryField() {
    ProjectData d;
    // The escapes are the two UTF-8 bytes of a Greek capital omega. The title below holds double
    // quotes, so the JSON writer also has to escape text properly.
    d.Name = "Veil \xCE\xA9 (2)";
    d.Kind = "mosaic";
    d.Title = "Veil Nebula \"east\"";
    d.Detail = "2 panels · 40 × 300 s";
    d.FileStem = "Veil_mosaic";
    // The seventh number is the fraction of a second in seven digits, here 20:15:07.1234567. Any
    // rounding to milliseconds on the way through the file would show.
    d.Created = *DateTime::FromParts(2024, 3, 1, 20, 15, 7, 1234567, DateTime::Kind::Local, 0);
    d.Saved = *DateTime::FromParts(2024, 9, 2, 1, 2, 3, 9876543, DateTime::Kind::Local, 0);
    d.FitFullResolution = true;
    // The many digits are deliberate, since the value is later compared exactly and a shortened
    // number in the file would fail.
    d.SkyNoise = 0.0041234567890123;
    d.SkyNoisePeak = 0.87;
    d.HasStars = true;
    d.StarsFromThis = true;
    d.StarsFrom = "this picture";
    d.SkyLook = EveryValueChanged(edit::LayerKind::Sky, 0.01);
    d.StarsLook = EveryValueChanged(edit::LayerKind::Stars, 0.02);
    d.BaseSkyLook = EveryValueChanged(edit::LayerKind::Sky, 0.03);
    d.BaseStarsLook = EveryValueChanged(edit::LayerKind::Stars, 0.04);
    for (edit::LayerLook* look : {&d.SkyLook, &d.StarsLook, &d.BaseSkyLook, &d.BaseStarsLook})
        look->KeepBrightness = true;  // a look read from a file always keeps its brightness
    d.Steps = {"Opened · Veil", "Picture: Brightness 0.20", "Stars removed"};
    d.FrameOn = true;
    d.FrameStyle = 4;
    d.FrameTitle = "Veil";
    d.FrameSubtitle = "NGC 6960 – 6995";
    // Stored relative to the project folder. The data must keep this form, while the opener turns
    // the same entries into full paths.
    d.Inputs = {"inputs/east.fits", "inputs/west.fits"};
    return d;
}

// Doubles are compared with plain equality, so their text in the file must bring back the very
// same value. The looks go through LookText, which also prints the differing text when a check
// fails.
void ExpectEveryField(const ProjectData& back, const ProjectData& d) {
    EXPECT_EQ(back.Name, d.Name);
    EXPECT_EQ(back.Kind, d.Kind);
    EXPECT_EQ(back.Title, d.Title);
    EXPECT_EQ(back.Detail, d.Detail);
    EXPECT_EQ(back.FileStem, d.FileStem);
    EXPECT_EQ(back.Created, d.Created);
    EXPECT_EQ(back.Saved, d.Saved);
    EXPECT_EQ(back.FitFullResolution, d.FitFullResolution);
    EXPECT_EQ(back.SkyNoise, d.SkyNoise);
    EXPECT_EQ(back.SkyNoisePeak, d.SkyNoisePeak);
    EXPECT_EQ(back.HasStars, d.HasStars);
    EXPECT_EQ(back.StarsFromThis, d.StarsFromThis);
    EXPECT_EQ(back.StarsFrom, d.StarsFrom);
    EXPECT_EQ(LookText(back.SkyLook), LookText(d.SkyLook));
    EXPECT_EQ(LookText(back.StarsLook), LookText(d.StarsLook));
    EXPECT_EQ(LookText(back.BaseSkyLook), LookText(d.BaseSkyLook));
    EXPECT_EQ(LookText(back.BaseStarsLook), LookText(d.BaseStarsLook));
    EXPECT_EQ(back.Steps, d.Steps);
    EXPECT_EQ(back.FrameOn, d.FrameOn);
    EXPECT_EQ(back.FrameStyle, d.FrameStyle);
    EXPECT_EQ(back.FrameTitle, d.FrameTitle);
    EXPECT_EQ(back.FrameSubtitle, d.FrameSubtitle);
    EXPECT_EQ(back.Inputs, d.Inputs);
}

// Values rise by 0.001 per pixel: Ramp(12, 0.1f) runs from 0.1 to about 0.111. No two pixels of a
// plane are equal, so a shifted or flipped row would show.
std::vector<float> Ramp(int n, float start) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = start + 0.001f * float(i);
    return v;
}

TEST_F(FilesRoundTrip, AProjectSavedAsOneCommitListsAndOpensWithEveryField) {
    const ProjectData d = EveryField();
    // The four looks differ from each other, so a look read into the wrong field shows.
    EXPECT_NE(LookText(d.SkyLook), LookText(d.BaseSkyLook));
    EXPECT_NE(LookText(d.StarsLook), LookText(d.BaseStarsLook));
    const fs::path folder = ProjectStore::Root() / "Veil";
    // The inputs are not in the list of files to commit, so the test puts them in place itself.
    // Plain text is enough, because only their paths are checked.
    fs::create_directories(folder / "inputs");
    WriteText(folder / "inputs" / "east.fits", "east stack");
    WriteText(folder / "inputs" / "west.fits", "west stack");
    // Each plane has 12 values for a picture 4 wide and 3 high. The planes start at different
    // values, so planes in the wrong order would fail.
    const std::vector<std::vector<float>> sky = {Ramp(12, 0.1f), Ramp(12, 0.2f), Ramp(12, 0.3f)};
    const std::vector<std::vector<float>> stars = {Ramp(12, 0.01f), Ramp(12, 0.02f), Ramp(12, 0.03f)};
    // Each entry pairs a file name with a function that writes to the path it is handed. The
    // functions hold sky and stars by reference, so both vectors must live until SaveFolder
    // returns.
    const std::vector<ProjectFileWrite> files = {
        {"starless.fits", [&](const fs::path& p) { stacking::FitsWriter::WritePlanes(p, sky, 4, 3); }},
        {"stars.fits", [&](const fs::path& p) { stacking::FitsWriter::WritePlanes(p, stars, 4, 3); }},
        {"preview.jpg", [&](const fs::path& p) { WriteText(p, "JPEG"); }},
    };
    ProjectStore::SaveFolder(folder, d, files);
    // The commit file must be gone once the save has finished.
    EXPECT_FALSE(fs::exists(folder / ProjectStore::kCommitFile));

    const std::vector<halvora::app::ProjectInfo> listed = ProjectStore::List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Folder, folder);
    // Stops the test here if there is no preview, as the next line reads through the optional.
    ASSERT_TRUE(listed[0].Preview);
    EXPECT_EQ(*listed[0].Preview, folder / "preview.jpg");
    ExpectEveryField(listed[0].Data, d);

    const halvora::app::OpenedProject opened = ProjectOpener::Read(folder);
    ExpectEveryField(opened.Data, d);
    ASSERT_EQ(opened.Picture.Planes.size(), 3u);
    // The picture of a project with stars is its starless layer, so it is compared with sky.
    // Planes are held through pointers, and the floats must come back from the FITS file exactly.
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(*opened.Picture.Planes[p], sky[p]) << "sky plane " << p;
    ASSERT_TRUE(opened.Stars);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(*opened.Stars->Planes[p], stars[p]) << "stars plane " << p;
    EXPECT_EQ(opened.Inputs, (std::vector<fs::path>{folder / "inputs" / "east.fits", folder / "inputs" / "west.fits"}));
}

TEST_F(FilesRoundTrip, AMosaicRecipeListsWithEveryOptionAndTrim) {
    MosaicRecipe r;
    r.Id = "20240501-101500-0a1b2c";
    r.Title = "Veil \"east\" \xCE\xA9";
    r.Saved = *DateTime::FromParts(2024, 5, 1, 10, 15, 0, 1234567, DateTime::Kind::Local, 0);
    // The second path holds an accented letter as UTF-8 bytes and a space. The order of the names
    // is not alphabetical, so a reader that sorted panels would fail.
    r.Panels = {"/data/veil/east.fits", "/data/veil/west \xC3\xA9.fits", "/data/veil/centre.fits"};
    r.Summary = "3 panels, 1.25\"/px, TAN";
    r.Width = 12345;
    r.Height = 6789;
    // A reference, not a copy: the settings below go straight into r and are saved with it.
    stacking::MosaicOptions& o = r.Options;
    o.Projection = stacking::MosaicProjection::Stereographic;
    o.ScaleFactor = 0.75;
    o.FeatherFraction = 0.31;
    o.EqualizeBackground = false;
    o.MultiBandBlend = false;
    o.MaxOutputDimension = 8000;
    o.FlattenPanelsFirst = false;
    o.EqualizePanelFrameCounts = true;
    o.PanelGradientMethod = stacking::GradientMethod::SampleFree;
    o.PanelGradientDegree = 5;
    o.PanelGradientDivide = true;
    o.PanelGradientLocal = true;
    o.PanelGradientSmoothing = 0.65;
    o.EdgeCropFraction = 0.0625;
    // All eight numbers of the first trim differ and their signs alternate up to the seventh, so a
    // value read into the wrong field or without its sign shows. The second key contains a whole
    // path, with slashes after the colon.
    o.PanelTrims = std::vector<stacking::MosaicPanelTrim>{
        {"#0:Veil east", 0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7, 1.8},
        {"#2:/data/veil/centre.fits", -1.5, 1.5, -1.25, 1.25, -1.0, 0.8, -0.8, 0.1},
    };
    MosaicRecipes::Save(r, std::vector<uint8_t>{0x89, 'P', 'N', 'G'});

    // The recipe comes back through the listing, so it has to be accepted there as well as parsed.
    const std::vector<MosaicRecipe> listed = MosaicRecipes::List();
    ASSERT_EQ(listed.size(), 1u);
    const MosaicRecipe& back = listed[0];
    EXPECT_EQ(back.Id, r.Id);
    EXPECT_EQ(back.Title, r.Title);
    EXPECT_EQ(back.Saved, r.Saved);
    EXPECT_EQ(back.Panels, r.Panels);
    EXPECT_EQ(back.Summary, r.Summary);
    EXPECT_EQ(back.Width, r.Width);
    EXPECT_EQ(back.Height, r.Height);
    const stacking::MosaicOptions& b = back.Options;
    // Options are compared one by one, not as a whole, so a failure names the option that was
    // lost.
    EXPECT_EQ(b.Projection, o.Projection);
    EXPECT_EQ(b.ScaleFactor, o.ScaleFactor);
    EXPECT_EQ(b.FeatherFraction, o.FeatherFraction);
    EXPECT_EQ(b.EqualizeBackground, o.EqualizeBackground);
    EXPECT_EQ(b.MultiBandBlend, o.MultiBandBlend);
    EXPECT_EQ(b.MaxOutputDimension, o.MaxOutputDimension);
    EXPECT_EQ(b.FlattenPanelsFirst, o.FlattenPanelsFirst);
    EXPECT_EQ(b.EqualizePanelFrameCounts, o.EqualizePanelFrameCounts);
    EXPECT_EQ(b.PanelGradientMethod, o.PanelGradientMethod);
    EXPECT_EQ(b.PanelGradientDegree, o.PanelGradientDegree);
    EXPECT_EQ(b.PanelGradientDivide, o.PanelGradientDivide);
    EXPECT_EQ(b.PanelGradientLocal, o.PanelGradientLocal);
    EXPECT_EQ(b.PanelGradientSmoothing, o.PanelGradientSmoothing);
    EXPECT_EQ(b.EdgeCropFraction, o.EdgeCropFraction);
    // This check and the size check stop the test before the loop could read through an unset
    // optional or past the end of the list.
    ASSERT_TRUE(b.PanelTrims);
    ASSERT_EQ(b.PanelTrims->size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ((*b.PanelTrims)[i], (*o.PanelTrims)[i]) << "trim " << i;
    // The preview is compared byte for byte. The first escape ends at the P, which is not a
    // hexadecimal digit, so the string is the four bytes saved above.
    EXPECT_EQ(ReadText(MosaicRecipes::PreviewOf(r.Id)), std::string("\x89PNG"));
}

}  // namespace
