// The contract between the annotate page and its view model: every member the page binds has its
// type, a change signal and a setter exactly where the page writes back; the object list's rows
// carry chosen, name and detail; and each input announces the members computed from it.
#include "annotate/AnnotateViewModel.h"

#include "app/views/BindingContract.h"
#include "engine/stacking/FitsWriter.h"

#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace halvora::app::annotate {
namespace {

namespace fs = std::filesystem;
using views::testing::ExpectMembers;
using views::testing::ExpectNotifies;
using views::testing::NotifyRow;

// A 160 × 120 sky with its place on the sky in TAN cards (around M 51, 3″ per pixel).
fs::path SolvedFits() {
    const fs::path path = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "annotate-bindings" / "solved.fits";
    if (fs::exists(path)) return path;
    fs::create_directories(path.parent_path());
    engine::solve::PlateSolution s;
    s.RaDeg = 202.47;
    s.DecDeg = 47.195;
    s.PixelScaleArcsec = 3;
    s.SensorWidth = 160;
    s.SensorHeight = 120;
    s.FovWidthDeg = 160 * 3 / 3600.0;
    s.FovHeightDeg = 120 * 3 / 3600.0;
    s.CdXX = -3 / 3600.0 * std::numbers::pi / 180;
    s.CdYY = 3 / 3600.0 * std::numbers::pi / 180;
    std::vector<float> plane(160 * 120);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = 1000 + float(i % 37);
    const std::vector<std::vector<float>> planes = {plane};
    engine::stacking::FitsWriter::WritePlanes(path, planes, 160, 120, s.ToFitsWcsCards(1));
    return path;
}

TEST(AnnotateBindings, BoundMembersAreTypedNotifiedAndWritableWhereThePageWrites) {
    ExpectMembers(AnnotateViewModel::staticMetaObject,
                  {{"ShowLanding", "bool", false},      {"Note", "QString", false},
                   {"NoteIsError", "bool", false},      {"HasPicture", "bool", false},
                   {"FileName", "QString", false},      {"Idle", "bool", false},
                   {"Picture", "QVariant", false},      {"Busy", "bool", false},
                   {"NotesObjects", "bool", true},      {"NotesStars", "bool", true},
                   {"NotesConstellations", "bool", true}, {"NotesGrid", "bool", true},
                   {"NotesCompass", "bool", true},      {"NotesScaleBar", "bool", true},
                   {"NotesDensity", "double", true},    {"Fonts", "QStringList", false},
                   {"NotesFont", "QString", true},      {"NotesTextSize", "double", true},
                   {"NotesSpaced", "bool", true},       {"NotesByKind", "bool", true},
                   {"Colours", "QVariantList", false},
                   {"NotesMarkColour", "halvora::app::annotate::ColourChoice", true},
                   {"NotesTextColour", "halvora::app::annotate::ColourChoice", true},
                   {"InsetsOn", "bool", true},          {"Solved", "bool", false},
                   {"InsetObjects", "halvora::app::annotate::InsetObjectList*", false},
                   {"InsetSideIndex", "int", true},     {"InsetLinesLabel", "QString", false},
                   {"InsetLinesIndex", "int", true},    {"InsetLinesFree", "bool", false},
                   {"InsetZoom", "double", true},       {"InsetTileSize", "double", true},
                   {"InsetShapeIndex", "int", true},    {"InsetLinksIndex", "int", true},
                   {"InsetPaperIndex", "int", true},    {"InsetFrameLine", "bool", true},
                   {"InsetCommonNames", "bool", true},  {"InsetDetails", "bool", true},
                   {"InsetHeadingOn", "bool", true},    {"InsetHeading", "QString", true},
                   {"CanSave", "bool", false}});
    AnnotateViewModel vm;
    const QHash<int, QByteArray> roles = vm.InsetObjects()->roleNames();
    const QList<QByteArray> names = roles.values();
    // QML delegates read roles by lower-case names (an upper-case one cannot be a property).
    for (const char* role : {"chosen", "name", "detail"}) EXPECT_TRUE(names.contains(role)) << role;
}

TEST(AnnotateBindings, ComputedMembersFollowTheirInputs) {
    AnnotateViewModel vm;
    EXPECT_TRUE(vm.ShowLanding());
    EXPECT_TRUE(vm.Idle());
    EXPECT_FALSE(vm.CanSave());
    EXPECT_EQ(vm.Fonts(), vm.Fonts());
    EXPECT_FALSE(vm.Fonts().isEmpty());
    // The layout choices: a side above index 1 counts rows; links of kind 2 fix the lines.
    ExpectNotifies(vm, {NotifyRow{"InsetSideIndex", [](QObject& o) { o.setProperty("InsetSideIndex", 2); },
                                  {"InsetSideIndex", "InsetLinesLabel"}},
                        NotifyRow{"InsetLinksIndex", [](QObject& o) { o.setProperty("InsetLinksIndex", 2); },
                                  {"InsetLinksIndex", "InsetLinesFree"}}});
    EXPECT_EQ(vm.InsetLinesLabel(), QStringLiteral("Rows"));
    EXPECT_FALSE(vm.InsetLinesFree());
    vm.SetInsetSideIndex(1);
    vm.SetInsetLinksIndex(0);
    EXPECT_EQ(vm.InsetLinesLabel(), QStringLiteral("Columns"));
    EXPECT_TRUE(vm.InsetLinesFree());

    // A solved picture: HasPicture, Busy and Solved each announce what is computed from them.
    ExpectNotifies(vm, {NotifyRow{"HasPicture, Busy, Solved",
                                  [](QObject& o) {
                                      auto& model = static_cast<AnnotateViewModel&>(o);
                                      const QFuture<void> load = model.LoadAsync(QString::fromStdString(SolvedFits().string()));
                                      ASSERT_TRUE(QTest::qWaitFor([&] { return load.isFinished(); }, 120000));
                                      ASSERT_TRUE(QTest::qWaitFor(
                                          [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 120000));
                                      QTest::qWait(20);
                                  },
                                  {"HasPicture", "ShowLanding", "Busy", "Idle", "Solved", "CanSave"}}});
    EXPECT_FALSE(vm.ShowLanding());
    EXPECT_TRUE(vm.Solved());
    EXPECT_TRUE(vm.CanSave());
    EXPECT_TRUE(vm.Idle());
}

}  // namespace
}  // namespace halvora::app::annotate
