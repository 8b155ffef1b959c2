// Colour pictures from a target's filter sessions on the main view model: three mono sessions of one
// sky whose stars carry planted gains make three stacks and a stored colour picture (astropy reads
// the anchor's cards in it); a second run stacks nothing; a run cancelled in its second plan keeps
// the first stack recorded and leaves no ".part" file. Also the options and roles of sessions.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include "core/InvalidOperationError.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "solve/V3.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/OpenWithViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"
#include "export/StackImageWriter.h"
#include "shell/DesktopServices.h"
#include "support/GeneratedFixtures.h"
#include "support/Patience.h"
#include "support/StackTruth.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStackState.h"
#include "ScratchWindow.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::FrameResult;
using engine::stacking::ColourPalette;

bool Wait(const QFuture<void>& future) { return WaitUntilDone(future); }

// A session of measured good rows over copies of the frames in `folder`.
std::shared_ptr<SessionGroup> SessionOf(const std::vector<fs::path>& frames, const fs::path& folder,
                                        const std::string& filter, int width, int height, int bin = 1) {
    auto s = Session("cam\x1FM 31\x1F" + filter + "\x1F" "300\x1F" "2024-01-05", "M 31", filter, "2024-01-05");
    fs::create_directories(folder);
    for (size_t i = 0; i < frames.size(); ++i) {
        const fs::path copy = folder / frames[i].filename();
        if (!fs::exists(copy)) fs::copy_file(frames[i], copy);
        auto r = std::make_shared<FrameResult>();
        r->Path = copy.string();
        r->Measured = true;
        r->NStars = 30;
        r->MedianFwhm = 2.0 + 0.1 * double(i);
        r->Width = width;
        r->Height = height;
        r->AnalysisBin = bin;
        r->ExpTime = "300";
        r->Filter = filter;
        auto row = std::make_shared<FrameRow>(r);
        FrameRow::Judged judged;
        judged.Verdict = "good";
        row->SetVerdicts(judged);
        row->SetTargetName(QStringLiteral("M 31"));
        row->SetSession(s);
        s->Frames.push_back(row);
    }
    return s;
}

// astropy's reading of a FITS file's sky coordinates (tests/fixtures/wcs_forms.py --sky).
nlohmann::json AstropySky(const fs::path& file) {
    const std::string command = "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" +
                                ORVELLA_FIXTURES_DIR + "/wcs_forms.py' --sky '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start astropy");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("astropy could not read the file: " + output);
    return nlohmann::json::parse(output);
}

TEST(ColourFitsTest, TheLinearPictureCarriesTheAnchorStacksSkyInTheFormItHas) {
    // Anchor stacks solved elsewhere carry their coordinates in other forms than ours; the copy of
    // their cards must keep the whole transform, whatever the form.
    const fs::path forms = orvella::test::GeneratedFixtures("wcs_forms.py", "--out {out}");
    Scratch dir;
    for (const char* form : {"cd", "pc-cdelt", "pc-astropy-cd", "cdelt-crota2"}) {
        SCOPED_TRACE(form);
        const fs::path anchor = forms / (std::string(form) + ".fits");
        const nlohmann::json truth = AstropySky(anchor);
        ASSERT_TRUE(truth["solved"].get<bool>());
        const int w = truth["width"], h = truth["height"];
        ColourPicture picture;
        picture.Target = "M 31";
        picture.Frames = 3;
        for (auto& plane : picture.Linear) plane.assign(size_t(w) * size_t(h), 100.0f);
        picture.Image = engine::stacking::StretchedImage(std::vector<uint16_t>(size_t(w) * size_t(h) * 3), w, h, 3);
        const fs::path out = dir / (std::string(form) + "-colour.fits");
        WriteColourFits(picture, out, anchor.string());
        // astropy reads the same sky from the colour picture as from its anchor...
        const nlohmann::json written = AstropySky(out);
        ASSERT_TRUE(written["solved"].get<bool>());
        // ...and so does the program itself.
        const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(out);
        const auto plate = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
        ASSERT_TRUE(plate.has_value());
        const engine::solve::Wcs wcs = plate->ToWcs();
        for (size_t i = 0; i < truth["pix"].size(); ++i) {
            const double ra = truth["sky"][i][0], dec = truth["sky"][i][1];
            EXPECT_NEAR(written["sky"][i][0].get<double>(), ra, 1e-9) << i;
            EXPECT_NEAR(written["sky"][i][1].get<double>(), dec, 1e-9) << i;
            const auto [r, d] = wcs.PixelToSky(truth["pix"][i][0].get<double>(), truth["pix"][i][1].get<double>());
            const double degrees = 180 / M_PI;
            const double apart = engine::solve::V3::Angle(engine::solve::V3::FromRaDec(r, d),
                                                          engine::solve::V3::FromRaDec(ra / degrees, dec / degrees));
            EXPECT_LT(apart * degrees * 3600, 1e-6) << i;
        }
    }
}

TEST(ColourRunRefusalTest, WithoutTheScanStoreNoPictureIsMadeAndTheStatusSaysWhy) {
    // A window whose scan store could not be opened has nowhere to keep the filter stacks.
    MainViewModel vm;
    ASSERT_EQ(vm.Stacks(), nullptr);
    ColourPictureOption option;
    option.Palette = ColourPalette::Rgb;
    option.Target = "M 31";
    QStringList progress;
    auto result = std::make_shared<std::shared_ptr<const ColourPicture>>();
    ASSERT_TRUE(Wait(vm.BuildColourPictureAsync(option, true, {}, nullptr, std::nullopt, {},
                                                [&](const QString& text) { progress << text; }, std::nullopt, result)
                         .Future));
    const QString refusal = QStringLiteral("A color picture needs the scan store, which is not available.");
    EXPECT_EQ(vm.Status(), refusal);
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(progress, QStringList{refusal});
    EXPECT_EQ(*result, nullptr);
}

// The menu line of a colour picture counts, per filter, the frames its stack is made of: a frame
// without stars counts as usable, yet no stack takes it.
TEST(ColourOptionsTest, TheDetailCountsTheFramesEachFilterStackTakes) {
    struct Planted {
        std::string filter;
        int good, starless, rejected;
    };
    const std::vector<Planted> planted = {{"Ha", 3, 1, 2}, {"OIII", 2, 2, 0}};
    std::vector<std::shared_ptr<SessionGroup>> sessions;
    for (const Planted& p : planted) {
        auto s = Session("k" + p.filter, "M 31", p.filter, "n");
        const auto add = [&](const char* verdict, int count) {
            for (int i = 0; i < count; ++i) {
                auto r = std::make_shared<FrameResult>();
                r->Path = "/x/" + p.filter + verdict + std::to_string(i) + ".fits";
                r->Measured = true;
                r->NStars = std::string(verdict) == "unknown" ? 0 : 30;
                r->MedianFwhm = std::string(verdict) == "unknown" ? 0 : 2.5;
                auto row = std::make_shared<FrameRow>(r);
                FrameRow::Judged judged;
                judged.Verdict = verdict;
                row->SetVerdicts(judged);
                row->SetSession(s);
                s->Frames.push_back(row);
            }
        };
        add("good", p.good);
        add("unknown", p.starless);
        add("bad", p.rejected);
        sessions.push_back(s);
    }
    const FilterTypeRules rules;
    const auto options = ColourOptionsFor(sessions, [&](const SessionGroup& s) { return RoleOf(s, rules); });
    ASSERT_EQ(options.size(), 1u);
    ColourPictureOption hoo = options.front();
    EXPECT_EQ(hoo.Name(), "HOO (Ha + OIII)");
    EXPECT_EQ(hoo.Detail(), "Ha 3 \u00B7 OIII 2");
    hoo.AllFrames = true;
    EXPECT_EQ(hoo.Detail(), "Ha 5 \u00B7 OIII 2");
    // And what the filter stacks take is what the line says.
    for (const auto& [role, session] : hoo.Sessions) {
        const Planted& p = planted[role == 'H' ? 0 : 1];
        EXPECT_EQ(int(FramesByVerdict(*session, StackSets::kGood).Frames.size()), p.good) << role;
        EXPECT_EQ(int(FramesByVerdict(*session, StackSets::kAll).Frames.size()), p.good + p.rejected) << role;
    }
}

TEST(ColourOptionsTest, RolesPalettesAndExposureLabels) {
    const auto frames = std::vector<fs::path>{"/x/a.fits", "/x/b.fits"};
    std::vector<std::shared_ptr<SessionGroup>> sessions;
    Scratch dir;
    for (const std::string filter : {"Red", "Green", "Blue", "Lum", "Ha", "OIII", "SII"}) {
        auto s = Session("k" + filter, "M 31", filter, "n");
        for (int i = 0; i < 2; ++i) {
            auto r = std::make_shared<FrameResult>();
            r->Path = "/x/" + filter + std::to_string(i) + ".fits";
            r->ExpTime = i == 0 ? "300" : "299.96";
            auto row = std::make_shared<FrameRow>(r);
            row->SetSession(s);
            s->Frames.push_back(row);
        }
        sessions.push_back(s);
    }
    const FilterTypeRules rules;
    const auto roleOf = [&](const SessionGroup& s) { return RoleOf(s, rules); };
    std::vector<std::string> names;
    for (const auto& o : ColourOptionsFor(sessions, roleOf)) names.push_back(o.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"LRGB", "RGB", "SHO (SII + Ha + OIII)", "HOO (Ha + OIII)"}));
    // Without luminance and the lines: RGB alone; a role of one usable frame is not offered.
    sessions[2]->Frames.pop_back();
    names.clear();
    for (const auto& o : ColourOptionsFor({sessions[0], sessions[1], sessions[2]}, roleOf)) names.push_back(o.Name());
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ExposureLabelOf(*sessions[0]), (std::pair<std::string, double>{"300 s", 300}));
    auto quick = Session("q", "M 31", "L", "n");
    auto r = std::make_shared<FrameResult>();
    r->ExpTime = "0.5";
    auto row = std::make_shared<FrameRow>(r);
    quick->Frames.push_back(row);
    EXPECT_EQ(ExposureLabelOf(*quick).first, "0.5 s");
    quick->Frames.clear();
    EXPECT_EQ(ExposureLabelOf(*quick), (std::pair<std::string, double>{"unknown exposure", 0}));

    // A colour camera's Ha-OIII filter has no mono role and counts as dual-band by its name, until a
    // type is remembered for its target (any panel of the mosaic) and filter.
    auto camera = SessionOf({}, dir / "c", "L-eXtreme", 100, 80, 2);
    auto rc = std::make_shared<FrameResult>();
    rc->AnalysisBin = 2;
    auto crow = std::make_shared<FrameRow>(rc);
    camera->Frames.push_back(crow);
    EXPECT_FALSE(RoleOf(*camera, rules).has_value());
    FilterTypeStore store((dir / "types.db").string());
    const FilterTypeRules remembered{&store, {}};
    const int byName = DualBandKindOf(*camera, remembered);
    store.Set("M 31", "L-eXtreme", CameraFilterType::Broadband);
    EXPECT_EQ(DualBandKindOf(*camera, remembered), 0);
    EXPECT_EQ(FilterTypeOf(*camera, remembered), CameraFilterType::Broadband);
    EXPECT_EQ(byName, DualBandKindOf(*camera, rules));
    camera->Target = QStringLiteral("M 31_2");
    EXPECT_EQ(ChosenFilterType(*camera, remembered), CameraFilterType::Broadband);
    // Joined targets that name this one: each joined name's base name in list order, the first
    // remembered type wins; a list that does not name the target leaves it to its own.
    store.Set("NGC 7000", "L-eXtreme", CameraFilterType::SiiOiii);
    const std::vector<std::pair<std::vector<std::string>, CameraFilterType>> joinedCases = {
        {{"IC 5070", "NGC 7000_panel_2", " m 31_2 "}, CameraFilterType::SiiOiii},
        {{"IC 5070", " m 31_2 "}, CameraFilterType::Broadband},
        {{"IC 5070", "NGC 7000"}, CameraFilterType::Broadband},
    };
    for (const auto& [names, type] : joinedCases)
        EXPECT_EQ(ChosenFilterType(*camera, FilterTypeRules{&store, names}), type) << names.front() << ", " << names.back();

    // Narrowband frames: mono line filters; a colour camera's by its remembered type, else its name.
    struct Case {
        const char* filter;
        int bin;
        const char* target;
        bool narrow;
    };
    const std::vector<Case> cases = {
        {"Ha", 1, "M 31", true},          {"OIII", 1, "M 31", true},        {"Red", 1, "M 31", false},
        {"L-eXtreme", 2, "M 31_3", false}, {"L-eXtreme", 2, "NGC 7000", true}, {"UV/IR", 2, "NGC 7000", false},
    };
    for (const Case& c : cases) {
        auto frame = std::make_shared<FrameResult>();
        frame->Filter = c.filter;
        frame->AnalysisBin = c.bin;
        FrameRow one(frame);
        one.SetTargetName(QString::fromUtf8(c.target));
        EXPECT_EQ(IsNarrowbandFrame(one, &store), c.narrow) << c.filter << " " << c.target;
    }
}

class ColourRunTest : public stacking_fixtures::ScratchWindowTest {
protected:
    ColourPictureOption option;
    std::shared_ptr<SessionGroup> red, green, blue;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // One sky, its stars brighter in red and fainter in blue (noise in ADU scales the peaks).
        const std::string common = "--count 4 --width 192 --height 144 --stars 40 --min-peak 30 --max-peak 200 --shift 3 "
                                   "--angle 0 --bitpix -32 --seed 7 ";
        const auto r = orvella::test::StackTruth::Make(common + "--sigma 24");
        const auto g = orvella::test::StackTruth::Make(common + "--sigma 20");
        const auto b = orvella::test::StackTruth::Make(common + "--sigma 16");
        red = SessionOf(r.Frames, dir / "red", "Red", r.Width, r.Height);
        green = SessionOf(g.Frames, dir / "green", "Green", g.Width, g.Height);
        blue = SessionOf(b.Frames, dir / "blue", "Blue", b.Width, b.Height);
        option.Palette = ColourPalette::Rgb;
        option.Target = "M 31";
        option.Sessions = {{'R', red}, {'G', green}, {'B', blue}};
    }

    std::shared_ptr<const ColourPicture> Run(std::function<void(const QString&)> progress = {}) {
        auto result = std::make_shared<std::shared_ptr<const ColourPicture>>();
        EXPECT_TRUE(Wait(vm.BuildColourPictureAsync(option, true, {}, nullptr, std::nullopt, {}, std::move(progress),
                                                  std::nullopt, result)
                           .Future));
        return *result;
    }
    // As a workflow asks (not shown unless `show`), with roles to stack again and a frame set per role.
    std::shared_ptr<const ColourPicture> RunFor(std::shared_ptr<std::set<char>> remake,
                                                std::optional<std::map<char, int>> sets, bool show = false) {
        auto result = std::make_shared<std::shared_ptr<const ColourPicture>>();
        EXPECT_TRUE(Wait(vm.BuildColourPictureAsync(option, show, {}, std::move(remake), std::nullopt, {}, {},
                                                  std::move(sets), result)
                           .Future));
        return *result;
    }
    std::string Status() { return vm.Status().toStdString(); }
};

// The tag in the viewer's corner names the palette as it is written: the line filters keep their
// own names ("Ha", never "HA").
TEST_F(ColourRunTest, TheShownTagNamesThePaletteAsItIsWritten) {
    const struct {
        ColourPalette palette;
        std::map<char, std::shared_ptr<SessionGroup>> roles;
        const char* tag;
    } cases[] = {
        {ColourPalette::Sho, {{'S', red}, {'H', green}, {'O', blue}}, "SHO (SII + Ha + OIII) \u00B7 12 frames"},
        {ColourPalette::Rgb, {{'R', red}, {'G', green}, {'B', blue}}, "RGB \u00B7 12 frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        option.Palette = c.palette;
        option.Sessions = c.roles;
        ASSERT_TRUE(Run()) << Status();
        EXPECT_EQ(vm.StackingModel()->ShownStackBadge(), QStringLiteral("COLOR"));
        EXPECT_EQ(vm.StackingModel()->ShownStackTag(), QString::fromUtf8(c.tag));
    }
}

TEST_F(ColourRunTest, StacksRecordsCombinesAndReusesTheFilterStacks) {
    const auto picture = Run();
    ASSERT_TRUE(picture) << Status();
    EXPECT_EQ(Status(), "RGB color picture of M 31: 3 stacks made, save it from the Save menu.");
    StackStore& store = *vm.Stacks();
    for (const auto& s : {red, green, blue}) {
        const auto entry = store.Find(StackKeyOf(*s, 0));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Frames, 4);
        EXPECT_EQ(entry->Caption, "Stack of 4 good frames \u00B7 for the color picture");
    }
    EXPECT_EQ(picture->Caption.rfind("Red 4 \u00B7 Green 4 \u00B7 Blue 4 \u00B7 aligned on Green", 0), 0u)
        << picture->Caption;
    EXPECT_EQ(picture->Frames, 12);
    EXPECT_EQ(vm.StackingModel()->CurrentColour(), picture);
    EXPECT_TRUE(vm.StackShown());
    EXPECT_FALSE(vm.StackDialog()->StackPicture().isNull());
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
    // The statistics table holds the star SNR of each colour, and no stack's title or bars.
    QElapsedTimer measuring;
    measuring.start();
    while ((vm.StackDialog()->StackStatsBusy() || vm.StackDialog()->StackStats().isEmpty()) &&
           measuring.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QVariantList snr = vm.StackDialog()->StackStats();
    ASSERT_EQ(snr.size(), 3);
    EXPECT_EQ(snr[0].toMap().value(QStringLiteral("Name")).toString(), QStringLiteral("star SNR \u00B7 red"));
    EXPECT_EQ(snr[2].toMap().value(QStringLiteral("Name")).toString(), QStringLiteral("star SNR \u00B7 blue"));
    for (const QVariant& row : snr) {
        const QString value = row.toMap().value(QStringLiteral("Value")).toString();
        EXPECT_TRUE(value == QStringLiteral("-") || QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(value).hasMatch())
            << value.toStdString();
        EXPECT_TRUE(row.toMap().value(QStringLiteral("Change")).toString().isEmpty());
    }
    EXPECT_TRUE(vm.StackDialog()->StackStatsTitle().isEmpty());

    const auto colour = store.Find(ColourStoreKey("M 31", ColourPalette::Rgb, false));
    ASSERT_TRUE(colour);
    const AstropyCards cards = ReadWithAstropy(colour->Path);
    EXPECT_EQ(cards.Cards.at("NAXIS").second, "3");
    EXPECT_EQ(cards.Cards.at("OBJECT").second, "M 31");
    EXPECT_EQ(cards.Cards.at("FILTER").second, "RGB");
    EXPECT_EQ(cards.Cards.at("NCOMBINE").second, "12");
    EXPECT_EQ(cards.Cards.at("IMAGETYP").second, "Master Light");
    // Copied from the anchor (green) stack's header.
    EXPECT_EQ(cards.Cards.count("EXPTIME"), 1u);

    // Saved from the Save menu as linear FITS.
    ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString((dir / "m31.fits").string())).Future));
    EXPECT_EQ(Status(), "Color picture saved as m31.fits.");
    EXPECT_EQ(ReadWithAstropy(dir / "m31.fits").Cards.count("EXPTIME"), 0u);
    // Handed to an outside program under the picture's own file stem, in the stacks folder.
    EXPECT_EQ(vm.StackingModel()->ColourFileStem(), QStringLiteral("M_31_RGB"));
    EXPECT_EQ(vm.OpenWithModel()->ColourTempPath(), (fs::path(store.TemporaryDirectory()) / "M_31_RGB.fits").string());

    // Everything stored already: nothing is stacked again.
    const auto again = Run();
    ASSERT_TRUE(again);
    EXPECT_EQ(Status(), "RGB color picture of M 31: save it from the Save menu.");
}

// The colour levels of a picture counted pixel by pixel: "red R · green G · blue B", each the
// first level at which the running count reaches half the pixels.
QString ChannelMedians(const QImage& picture) {
    std::array<std::array<int64_t, 256>, 3> counts{};
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor pixel = rgb.pixelColor(x, y);
            ++counts[0][size_t(pixel.red())];
            ++counts[1][size_t(pixel.green())];
            ++counts[2][size_t(pixel.blue())];
        }
    const int64_t total = int64_t(rgb.width()) * rgb.height();
    QStringList parts;
    const char* names[] = {"red", "green", "blue"};
    for (size_t c = 0; c < 3; ++c) {
        int64_t running = 0;
        int level = 0;
        while (level < 255 && 2 * (running + counts[c][size_t(level)]) < total) running += counts[c][size_t(level++)];
        parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(names[c])).arg(level);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// While a colour picture is on screen the display panel's histogram is the picture's, with its
// three colours, even when another frame is selected behind it; back on the frame, the frame's
// histogram returns.
TEST_F(ColourRunTest, TheHistogramFollowsTheColourPictureOnScreenAndComesBackToTheFrame) {
    FrameViewer& viewer = *vm.Viewer();
    const auto showFrame = [&](const std::shared_ptr<FrameRow>& row) {
        vm.SetSelectedRow(row);
        ASSERT_TRUE(Wait(viewer.ShowPreviewAsync(row).Future));
    };
    showFrame(red->Frames.front());
    const QString frameCaption = viewer.HistogramCaption();
    ASSERT_TRUE(frameCaption.startsWith(QStringLiteral("sky ")) && frameCaption.contains(QStringLiteral(" \u00B7 brightest ")))
        << frameCaption.toStdString();

    ASSERT_TRUE(Run()) << Status();
    const QImage picture = vm.StackDialog()->StackPicture();
    ASSERT_FALSE(picture.isNull());
    const QString colourCaption = QStringLiteral("sky level \u00B7 ") + ChannelMedians(picture) + QStringLiteral(" (of 255)");
    struct Step {
        const char* name;
        std::shared_ptr<FrameRow> select;  // a frame selected behind the picture first, if any
    };
    for (const Step& step : {Step{"shown", nullptr}, Step{"another frame selected", green->Frames.back()}}) {
        SCOPED_TRACE(step.name);
        if (step.select) showFrame(step.select);
        EXPECT_EQ(viewer.HistogramCaption(), colourCaption);
        EXPECT_EQ(viewer.HistogramStretchedLabel(), QStringLiteral("The picture"));
        EXPECT_FALSE(viewer.HistogramHasFile());
    }

    // Back on the frame: its own histogram, the same a fresh drawing of it gives.
    vm.StackingModel()->ShowFrame();
    ASSERT_FALSE(vm.StackShown());
    const QString backCaption = viewer.HistogramCaption();
    EXPECT_TRUE(viewer.HistogramHasFile());
    EXPECT_TRUE(backCaption.startsWith(QStringLiteral("sky ")) && !backCaption.startsWith(QStringLiteral("sky level")))
        << backCaption.toStdString();
    showFrame(green->Frames.back());
    EXPECT_EQ(viewer.HistogramCaption(), backCaption);
}

// A colour picture wider than 2400 pixels is shown at most 2400 wide after it is combined and
// whenever it is drawn again, and whole while the display is at full resolution.
TEST_F(ColourRunTest, AWidePictureIsShownAtMost2400WideUnlessTheDisplayIsAtFullResolution) {
    const std::string common = "--count 3 --width 2600 --height 120 --stars 60 --min-peak 30 --max-peak 200 --shift 3 "
                               "--angle 0 --bitpix -32 --seed 5 ";
    const auto r = orvella::test::StackTruth::Make(common + "--sigma 24");
    const auto g = orvella::test::StackTruth::Make(common + "--sigma 20");
    const auto b = orvella::test::StackTruth::Make(common + "--sigma 16");
    option.Sessions = {{'R', SessionOf(r.Frames, dir / "wide-red", "Red", r.Width, r.Height)},
                       {'G', SessionOf(g.Frames, dir / "wide-green", "Green", g.Width, g.Height)},
                       {'B', SessionOf(b.Frames, dir / "wide-blue", "Blue", b.Width, b.Height)}};
    ASSERT_TRUE(Run()) << Status();
    const auto stored = vm.Stacks()->Find(ColourStoreKey("M 31", ColourPalette::Rgb, false));
    ASSERT_TRUE(stored);
    // The picture's own width, as astropy reads it from the stored file.
    const int width = std::stoi(ReadWithAstropy(stored->Path).Cards.at("NAXIS1").second);
    ASSERT_GT(width, 2400);
    EXPECT_LE(vm.StackDialog()->StackPicture().width(), 2400) << "after the combination";
    struct Step {
        bool FullResolution;
        const char* Name;
    };
    for (const Step& step : {Step{true, "full resolution"}, Step{false, "back to the screen size"}}) {
        SCOPED_TRACE(step.Name);
        ASSERT_TRUE(Wait(vm.Viewer()->SetFullResolutionAsync(step.FullResolution).Future));
        const int shown = vm.StackDialog()->StackPicture().width();
        if (step.FullResolution) EXPECT_EQ(shown, width);
        else EXPECT_LE(shown, 2400);
    }
}

// On screen, each filter stack builds up in the view as a stack does: the build-up opens on
// "Preparing <filter>…", the steps arrive, and the pass line counts the frames aligned.
TEST_F(ColourRunTest, AShownPictureShowsEachFilterStackBuildingUpWithItsPassLine) {
    vm.StackingModel()->Session().BuildUp = true;
    StackDialogViewModel& dialog = *vm.StackDialog();
    QStringList passes, texts;
    int steps = 0;
    QObject::connect(&dialog, &StackDialogViewModel::PassTextChanged, [&] { passes << dialog.PassText(); });
    QObject::connect(&dialog, &StackDialogViewModel::BuildUpTextChanged, [&] { texts << dialog.BuildUpText(); });
    QObject::connect(&dialog, &StackDialogViewModel::BuildUpCountChanged,
                     [&] { steps = std::max(steps, dialog.BuildUpCount()); });
    ASSERT_TRUE(Run()) << Status();
    for (const char* name : {"Red", "Green", "Blue"})
        EXPECT_TRUE(texts.contains(QStringLiteral("Preparing %1\u2026").arg(QString::fromUtf8(name)))) << name;
    EXPECT_GE(steps, 4);
    EXPECT_FALSE(passes.filter(QRegularExpression(QStringLiteral("^Aligning  \u00B7  [1-4] / 4$"))).isEmpty())
        << passes.join(QStringLiteral(" | ")).toStdString();
    // Afterwards the pass line is empty and the build-up gives way to the picture.
    EXPECT_EQ(dialog.PassText(), QString());
    EXPECT_FALSE(dialog.BuildUpVisible());
    EXPECT_FALSE(dialog.StackPicture().isNull());
}

TEST_F(ColourRunTest, CancellingInTheSecondPlanKeepsTheFirstStackAndNoPartFile) {
    bool asked = false;
    const auto picture = Run([&](const QString& text) {
        if (!asked && text.contains(QStringLiteral("(2 of 3)"))) {
            asked = true;
            vm.CancelColourPicture();
        }
    });
    EXPECT_FALSE(picture);
    EXPECT_TRUE(asked);
    EXPECT_EQ(Status(), "Color picture cancelled.");
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
    StackStore& store = *vm.Stacks();
    EXPECT_TRUE(store.Find(StackKeyOf(*red, 0)).has_value());
    EXPECT_FALSE(store.Find(StackKeyOf(*green, 0)).has_value());
    EXPECT_FALSE(store.Find(ColourStoreKey("M 31", ColourPalette::Rgb, false)).has_value());
    for (const auto& file : fs::directory_iterator(store.TemporaryDirectory()))
        EXPECT_NE(file.path().extension(), ".part") << file.path();
}

}  // namespace
}  // namespace halvora::app

namespace halvora::app {
namespace {

// A frame set per role picks each role's stack, its caption and the picture's caption; every role
// on all frames makes an all-frames picture. The cases run in order on one store, so a stack made
// by an earlier case is reused.
TEST_F(ColourRunTest, FrameSetsByRoleChooseTheStacksAndTheCaptions) {
    struct Case {
        std::map<char, int> Sets;
        std::string Status, CaptionStart;
        bool AllFrames;
    };
    const std::vector<Case> cases = {
        {{{'R', 1}, {'G', 1}, {'B', 1}},
         "RGB color picture of M 31 made for the editor.",
         "All frames, rejected ones too \u00B7 Red 4 \u00B7 Green 4 \u00B7 Blue 4 \u00B7 aligned on Green",
         true},
        {{{'R', 1}, {'G', 0}},
         "RGB color picture of M 31 made for the editor.",
         "Red 4 with rejected \u00B7 Green 4 \u00B7 Blue 4 \u00B7 aligned on Green",
         false},
    };
    StackStore& store = *vm.Stacks();
    for (const Case& c : cases) {
        const auto picture = RunFor(nullptr, c.Sets);
        ASSERT_TRUE(picture) << Status();
        EXPECT_EQ(Status(), c.Status);
        EXPECT_EQ(picture->Caption.rfind(c.CaptionStart, 0), 0u) << picture->Caption;
        EXPECT_EQ(picture->AllFrames, c.AllFrames);
        EXPECT_TRUE(store.Find(ColourStoreKey("M 31", ColourPalette::Rgb, c.AllFrames)).has_value());
        EXPECT_EQ(vm.StackingModel()->CurrentColour(), nullptr) << "made for a caller, never shown";
    }
    // Each role's stack sits under its set's key with that set's caption.
    for (const auto& [session, set] : {std::pair{red, 1}, {green, 1}, {blue, 1}, {green, 0}, {blue, 0}}) {
        const auto entry = store.Find(StackKeyOf(*session, set));
        ASSERT_TRUE(entry) << session->Filter << " set " << set;
        EXPECT_EQ(entry->Caption, set == 1 ? "Stack of 4 frames, rejected ones too \u00B7 for the color picture"
                                           : "Stack of 4 good frames \u00B7 for the color picture");
    }
    EXPECT_FALSE(store.Find(StackKeyOf(*red, 0)).has_value()) << "red stayed on all frames";
}

// A role to stack again is stacked even though its stored stack fits, and is then taken out of the
// set, so the next run reuses the new stack; a role the palette does not use stays in the set.
TEST_F(ColourRunTest, RolesToRemakeAreStackedAgainOnceAndTakenOutOfTheSet) {
    ASSERT_TRUE(RunFor(nullptr, std::nullopt)) << Status();
    auto remake = std::make_shared<std::set<char>>(std::set<char>{'G', 'H'});
    for (const char* status : {"RGB color picture of M 31: 1 stack made, save it from the Save menu.",
                               "RGB color picture of M 31: save it from the Save menu."}) {
        ASSERT_TRUE(RunFor(remake, std::nullopt, true)) << Status();
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(*remake, std::set<char>{'H'});
    }
}

// The failure the future ends with, as its message; empty when it ends well.
std::string FailureOf(const QFuture<void>& future) {
    if (!WaitUntilDone(future)) return "still running";
    try {
        QFuture<void>(future).waitForFinished();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Format, width, height and mode of a picture file as PIL reads it.
std::string PilReads(const fs::path& file) {
    const std::string command = "PYENV_VERSION=system '" + orvella::test::FixturePython() +
                                "' -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                                "print(i.format, i.size[0], i.size[1], i.mode)' '" +
                                file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "no python";
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

bool HasPartFiles(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".part") return true;
    return false;
}

// A name taken by a folder that holds a file: the finished file cannot be moved over it.
void Block(const fs::path& name) {
    fs::create_directories(name);
    std::ofstream(name / "keep") << "x";
}

// The colour picture is written in three places. Into the store: a write that cannot be done ends
// quietly, the picture is still made and shown. From the Save menu: JPEG and JPEG XL of the
// stretched picture, else linear FITS; an input or output failure is told and leaves no part
// file; any other failure (out of memory) passes on to the caller, untold. For an outside
// program: the same, with the sentence of the temporary write.
TEST_F(ColourRunTest, EachWriteOfThePictureTellsItsOwnFailuresAndPassesOthersOn) {
    StackStore& store = *vm.Stacks();
    const fs::path stored = store.TemporaryPathFor(ColourStoreKey("M 31", ColourPalette::Rgb, false));
    Block(stored);
    const auto picture = Run();
    ASSERT_TRUE(picture) << Status();
    EXPECT_EQ(Status(), "RGB color picture of M 31: 3 stacks made, save it from the Save menu.");
    EXPECT_FALSE(vm.IsError());
    EXPECT_EQ(vm.StackingModel()->CurrentColour(), picture);
    EXPECT_FALSE(store.Find(ColourStoreKey("M 31", ColourPalette::Rgb, false)).has_value());
    EXPECT_FALSE(HasPartFiles(store.TemporaryDirectory()));

    const auto writers = PictureWriters();
    PictureWriters().IsPicture = [](const fs::path& p) { return StackImageWriter::IsJpeg(p) || StackImageWriter::IsJxl(p); };
    PictureWriters().Write = [](const engine::stacking::StretchedImage& image, const fs::path& format, const fs::path& file) {
        if (StackImageWriter::IsJpeg(format)) StackImageWriter::WriteJpeg(image, file);
        else StackImageWriter::WriteJxl(image, file);
    };
    const auto save = [&](const std::string& name) {
        return FailureOf(vm.SaveColourAsync(picture, QString::fromStdString((dir / name).string())).Future);
    };
    ASSERT_EQ(save("m31.JPG"), "");
    EXPECT_EQ(Status(), "Color picture saved as m31.JPG.");
    EXPECT_EQ(PilReads(dir / "m31.JPG"), "JPEG 192 144 RGB");
    ASSERT_EQ(save("m31.jxl"), "");
    EXPECT_EQ(Status(), "Color picture saved as m31.jxl.");
    std::ifstream jxl(dir / "m31.jxl", std::ios::binary);
    unsigned char head[8] = {};
    jxl.read(reinterpret_cast<char*>(head), 8);
    const bool codestream = head[0] == 0xFF && head[1] == 0x0A;
    const bool container = std::string(reinterpret_cast<char*>(head + 4), 4) == "JXL ";
    EXPECT_TRUE(codestream || container) << "a JPEG XL file";

    Block(dir / "taken.fits");
    ASSERT_EQ(save("taken.fits"), "");
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(Status().rfind("Could not save the color picture: ", 0), 0u) << Status();
    EXPECT_FALSE(fs::exists(dir / "taken.fits.part"));

    PictureWriters().Write = [](const engine::stacking::StretchedImage&, const fs::path&, const fs::path& file) {
        std::ofstream(file) << "half";
        throw std::bad_alloc();
    };
    vm.SetStatus(QString(), false);
    EXPECT_EQ(save("big.jpg"), "out of memory");
    EXPECT_EQ(Status(), "Saving big.jpg...") << "an unexpected failure is not told as a save failure";
    EXPECT_FALSE(fs::exists(dir / "big.jpg.part"));
    EXPECT_FALSE(fs::exists(dir / "big.jpg"));
    PictureWriters() = writers;

    const std::optional<std::string> temporary = vm.OpenWithModel()->ColourTempPath();
    ASSERT_TRUE(temporary);
    Block(*temporary);
    ASSERT_EQ(FailureOf(vm.OpenWithModel()->OpenWithAsync(ExternalApp{"Viewer", "/bin/true", {}}).Future), "");
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(Status().rfind("Could not write the color picture: ", 0), 0u) << Status();
    EXPECT_FALSE(fs::exists(*temporary + ".part"));
}

// The file stem of the picture on screen: "color" for an empty target, the palette's member name,
// "_all" for all frames; a slash and spaces in the target become "_".
TEST(ColourFileStemTest, EmptyTargetsSlashesAndSpaces) {
    MainViewModel vm;
    StackingViewModel& stacking = *vm.StackingModel();
    EXPECT_FALSE(stacking.ColourFileStem().has_value());
    struct Case {
        std::string Target;
        ColourPalette Palette;
        bool AllFrames;
        const char* Stem;
    };
    for (const Case& c : {Case{"", ColourPalette::Sho, true, "color_SHO_all"}, Case{"M 31/b", ColourPalette::Lrgb, false, "M_31_b_LRGB"},
                          Case{"NGC 7000", ColourPalette::Hoo, false, "NGC_7000_HOO"}}) {
        auto picture = std::make_shared<ColourPicture>();
        picture->Target = c.Target;
        picture->Palette = c.Palette;
        picture->AllFrames = c.AllFrames;
        stacking.StoredState().CurrentColour = picture;
        EXPECT_EQ(stacking.ColourFileStem(), QString::fromUtf8(c.Stem));
    }
}

// A mosaic panel's colour picture: made and kept under its store key, then reused; frame counts
// below the good frames make it again, matched in depth, and it replaces the stored picture under
// that same key.
TEST_F(ColourRunTest, AMosaicPanelCappedBelowItsGoodFramesIsMadeAgainUnderTheSameKey) {
    const auto good = std::make_shared<const std::map<std::string, int32_t>>(
        std::map<std::string, int32_t>{{"R", 4}, {"G", 4}, {"B", 4}});
    const MosaicSourceChoice::PathResolver resolve = vm.MosaicChoiceRoads().ColourPicture(option, good);
    const auto resolveOnWorker = [&](std::optional<MosaicSourceChoice::FrameCaps> caps, std::vector<std::string>& texts) {
        auto statuses = std::make_shared<std::vector<std::string>>();
        QFuture<std::string> path = QtConcurrent::run(
            [=] { return resolve([statuses](const std::string& t) { statuses->push_back(t); }, {}, caps); });
        EXPECT_TRUE(WaitUntilDone(QFuture<void>(path)));
        texts = *statuses;
        return path.result();
    };
    StackStore& store = *vm.Stacks();
    const std::string key = ColourStoreKey("M 31", ColourPalette::Rgb, false);
    std::vector<std::string> texts;
    const std::string full = resolveOnWorker(std::nullopt, texts);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Building RGB picture for M 31\u2026");
    ASSERT_TRUE(store.Find(key));
    EXPECT_EQ(store.Find(key)->Path, full);
    EXPECT_EQ(store.Find(key)->Frames, 12);
    EXPECT_EQ(resolveOnWorker(MosaicSourceChoice::FrameCaps{{"R", 4}, {"G", 4}}, texts), full);
    EXPECT_TRUE(texts.empty()) << "stored at full depth: reused";

    const std::string matched = resolveOnWorker(MosaicSourceChoice::FrameCaps{{"R", 3}, {"G", 3}, {"B", 3}}, texts);
    ASSERT_FALSE(texts.empty()) << "made again";
    EXPECT_EQ(texts.front(), "Building RGB picture for M 31\u2026");
    EXPECT_EQ(matched, full);
    ASSERT_TRUE(store.Find(key));
    EXPECT_EQ(store.Find(key)->Frames, 9);
    EXPECT_EQ(ReadWithAstropy(matched).Cards.at("NCOMBINE").second, "9");
}

// A mosaic panel's colour picture that cannot be made (its blue night holds no frames): the
// window says why, nothing is stored under the key, and the panel's source fails with its own
// sentence rather than handing back a path.
TEST_F(ColourRunTest, AMosaicPanelWhosePictureCannotBeMadeFailsWithItsOwnSentence) {
    option.Sessions['B'] = SessionOf({}, dir / "empty-blue", "Blue", 192, 144);
    const auto good = std::make_shared<const std::map<std::string, int32_t>>(
        std::map<std::string, int32_t>{{"R", 4}, {"G", 4}, {"B", 0}});
    const MosaicSourceChoice::PathResolver resolve = vm.MosaicChoiceRoads().ColourPicture(option, good);
    auto statuses = std::make_shared<std::vector<std::string>>();
    // The failure as the mosaic's worker meets it.
    QFuture<std::string> failure = QtConcurrent::run([=]() -> std::string {
        try {
            return "resolved to " + resolve([statuses](const std::string& t) { statuses->push_back(t); }, {}, {});
        } catch (const engine::InvalidOperationError& e) {
            return e.what();
        }
    });
    ASSERT_TRUE(WaitUntilDone(QFuture<void>(failure)));
    EXPECT_EQ(failure.result(), "Could not build RGB for M 31.");
    ASSERT_FALSE(statuses->empty());
    EXPECT_EQ(statuses->front(), "Building RGB picture for M 31\u2026");
    EXPECT_TRUE(vm.IsError());
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Could not make the color picture: "))) << Status();
    EXPECT_FALSE(vm.Stacks()->Find(ColourStoreKey("M 31", ColourPalette::Rgb, false)));
}

// A night of red, green and blue scanned with metrics, made into RGB from the options the rail
// menu offers, then a red frame rejected and RGB made again matched in depth: the red good-frames
// stack of 4 no longer stands for the 3 good red frames, so red is stacked again without the
// rejected frame and the picture counts only the frames still good.
TEST_F(ScratchWindowTest, ARejectedFrameIsLeftOutOfTheNextColourPicture) {
    const std::string common = "--count 4 --width 192 --height 144 --stars 40 --min-peak 30 --max-peak 200 --shift 3 "
                               "--angle 0 --bitpix -32 --seed 7 --start 2024-01-05T22:00 ";
    QStringList folders;
    for (const auto& [filter, sigma] : {std::pair{"Red", 24}, {"Green", 20}, {"Blue", 16}}) {
        const auto made = orvella::test::StackTruth::Make(common + "--sigma " + std::to_string(sigma) + " --filter " + filter);
        ASSERT_EQ(made.Frames.size(), 4u);
        folders << QString::fromStdString(made.Frames.front().parent_path().string());
    }
    vm.SetCalculateMetrics(true);
    vm.SetScanSubfolders(false);
    vm.SetFolderPath(folders.join(QStringLiteral("; ")));
    vm.AnalyseAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsBusy(); }, Patience(60000)));
    std::vector<std::shared_ptr<FrameRow>> reds;
    int good = 0;
    for (const auto& row : vm.AllRows()) {
        good += row->Verdicts().Verdict == "good";
        if (row->Result().Filter == "Red") reds.push_back(row);
    }
    ASSERT_EQ(good, 12) << vm.Status().toStdString();
    ASSERT_EQ(reds.size(), 4u);

    const auto rgb = [&](bool match) {
        vm.SetSelectedRow(reds.back());
        std::vector<ColourPictureOption> options = vm.ColourOptionsForSelected();
        const auto it = std::find_if(options.begin(), options.end(), [](const auto& o) { return o.Name() == "RGB"; });
        EXPECT_NE(it, options.end());
        if (it == options.end()) return std::string();
        ColourPictureOption option = *it;
        option.MatchRgbSnr = match;
        EXPECT_TRUE(Wait(vm.MakeColourPictureAsync(std::move(option)).Future));
        const auto picture = vm.StackingModel()->CurrentColour();
        EXPECT_TRUE(picture) << vm.Status().toStdString();
        return picture ? picture->Caption : std::string();
    };
    const std::string first = rgb(false);
    EXPECT_EQ(first.rfind("Red 4 \u00B7 Green 4 \u00B7 Blue 4 \u00B7 ", 0), 0u) << first;

    vm.SetSelectedRow(reds.front());
    vm.RejectFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reds.front()->Verdicts().Verdict == "bad" && !vm.IsBusy(); },
                                Patience(30000)));

    const std::string matched = rgb(true);
    EXPECT_EQ(matched.rfind("Red, green and blue matched in depth \u00B7 Red 3 \u00B7 ", 0), 0u) << matched;
    const auto red = vm.Stacks()->Find(StackKeyOf(*reds.back()->Session(), StackSets::kGood));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->Frames, 3);
    EXPECT_EQ(ReadWithAstropy(red->Path).Cards.at("NCOMBINE").second, "3");
}

}  // namespace
}  // namespace halvora::app
