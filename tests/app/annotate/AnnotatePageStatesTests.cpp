// The annotate page on the real view model with a solved FITS stack: what the landing, busy and
// solved states show and enable, the close-up settings following their flags, and a drop loading
// the first file that is on this computer.
#include "annotate/AnnotateViewModel.h"

#include "app/shell/WarningCounter.h"
#include "engine/stacking/FitsWriter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <numbers>

namespace halvora::app::annotate {
namespace {

using orvella::testsupport::FindByName;

std::filesystem::path SolvedFits(const char* name)
{
    const auto path = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / name;
    engine::solve::PlateSolution s;
    s.RaDeg = 83.82;
    s.DecDeg = -5.39;
    s.PixelScaleArcsec = 5;
    s.SensorWidth = 480;
    s.SensorHeight = 360;
    s.CdXX = -5 / 3600.0 * std::numbers::pi / 180;
    s.CdYY = 5 / 3600.0 * std::numbers::pi / 180;
    std::vector<float> plane(480 * 360);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = 300.0f + static_cast<float>((i * 104729) % 53);
    const std::vector<std::vector<float>> planes = {plane};
    engine::stacking::FitsWriter::WritePlanes(path, planes, 480, 360, s.ToFitsWcsCards(1));
    return path;
}

class AnnotatePageStates : public testing::Test {
protected:
    void SetUp() override
    {
        // The style is set once, before any page of the process loads.
        if (QQuickStyle::name() != QLatin1String("Fusion")) QQuickStyle::setStyle(QStringLiteral("Fusion"));
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Annotate/AnnotatePage.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root_.reset(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&tool_)}}));
        ASSERT_TRUE(root_) << component.errorString().toStdString();
        page_ = qobject_cast<QQuickItem*>(root_.get());
        window_.resize(1200, 760);
        page_->setParentItem(window_.contentItem());
        page_->setSize(QSizeF(1200, 760));
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        vm_ = root_->property("vm").value<AnnotateViewModel*>();
        ASSERT_TRUE(vm_);
    }
    void TearDown() override
    {
        if (vm_) vm_->Clear();
        EXPECT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
    }
    QQuickItem* Item(const char* name) const
    {
        auto* item = qobject_cast<QQuickItem*>(FindByName(page_, QString::fromLatin1(name)));
        EXPECT_TRUE(item) << name;
        return item;
    }
    // The page's drop handling over these items; whether it took the drop.
    bool Drop(const QList<QUrl>& urls) const
    {
        QVariantList items;
        for (const QUrl& url : urls) items << url;
        QVariant handled;
        QMetaObject::invokeMethod(root_.get(), "dropUrls", Q_RETURN_ARG(QVariant, handled), Q_ARG(QVariant, items));
        return handled.toBool();
    }
    bool Shown(const char* name) const { return Item(name) && Item(name)->isVisible(); }
    bool Enabled(const char* name) const { return Item(name) && Item(name)->isEnabled(); }
    void WaitSolved()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->Solved() && !vm_->Busy(); }, 30000)) << vm_->Note().toStdString();
        QTest::qWait(50);
    }

    WarningCounter warnings_;
    // The main view model's tool in the program; the page outlives nothing of it.
    AnnotateViewModel tool_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QObject> root_;
    QQuickItem* page_ = nullptr;
    AnnotateViewModel* vm_ = nullptr;
};

TEST_F(AnnotatePageStates, LandingBusyAndSolvedDriveWhatShowsAndWhatIsEnabled)
{
    struct Expect {
        const char* State;
        bool Landing, Picture, CardNote, Close, CloseEnabled, SaveEnabled, InsetsEnabled, InsetsHint, Busy;
    };
    const auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.State);
        EXPECT_EQ(Shown("AnnotateLanding"), e.Landing);
        EXPECT_EQ(Shown("AnnotatePictureArea"), e.Picture);
        EXPECT_EQ(Shown("AnnotateCardNote"), e.CardNote);
        EXPECT_EQ(Shown("AnnotateCloseButton"), e.Close);
        EXPECT_EQ(Enabled("AnnotateCloseButton"), e.CloseEnabled);
        EXPECT_EQ(Enabled("AnnotateSaveButton"), e.SaveEnabled);
        EXPECT_EQ(Enabled("AnnotateCopyButton"), e.SaveEnabled);
        EXPECT_EQ(Enabled("AnnotateInsetsOn"), e.InsetsEnabled);
        EXPECT_EQ(Shown("AnnotateInsetsHint"), e.InsetsHint);
        EXPECT_EQ(Shown("AnnotateBusyStrip"), e.Busy);
    };
    check({"landing", true, false, false, false, true, false, false, true, false});
    // The landing card's texts between whole pixels: 12.5 for its description, 11.5 for the hint.
    for (const auto& [item, pixels] : {std::pair{"AnnotateLandingText", 12.5}, std::pair{"AnnotateDropHint", 11.5}}) {
        const QFont font = Item(item)->property("font").value<QFont>();
        EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, pixels) << item;
    }

    vm_->Load(QUrl::fromLocalFile(QString::fromStdString(SolvedFits("states-m42.fits").string())));
    // While the first picture is read the landing card stays, with the note on it.
    EXPECT_TRUE(vm_->Busy());
    EXPECT_TRUE(Shown("AnnotateLanding"));
    EXPECT_EQ(Item("AnnotateLandingNote")->property("text").toString(), vm_->Note());
    WaitSolved();
    check({"solved", false, true, true, true, true, true, true, false, false});
    EXPECT_EQ(Item("AnnotateFileName")->property("text").toString(), "states-m42.fits");
    // Each object of the close-up list: its name at 12, then its detail smaller (11) and muted.
    vm_->SetInsetsOn(true);
    QTest::qWait(50);
    ASSERT_GT(vm_->InsetObjects()->rowCount(), 0);
    QQuickItem* name = Item("InsetObjectName");
    QQuickItem* detail = Item("InsetObjectDetail");
    ASSERT_TRUE(name && detail);
    const QModelIndex first = vm_->InsetObjects()->index(0, 0);
    const auto role = [&](const char* wanted) {
        const QHash<int, QByteArray> roles = vm_->InsetObjects()->roleNames();
        return vm_->InsetObjects()->data(first, roles.key(wanted)).toString();
    };
    EXPECT_EQ(name->property("text").toString(), role("name"));
    EXPECT_EQ(detail->property("text").toString(), role("detail"));
    EXPECT_EQ(name->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(detail->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_GT(detail->mapToScene(QPointF(0, 0)).x(), name->mapToScene(QPointF(0, 0)).x());
    // The preset buttons: three equal columns 6 apart, their texts at 11.5.
    QQuickItem* before = nullptr;
    for (const char* preset : {"InsetPresetGallery", "InsetPresetMuseum", "InsetPresetMinimal"}) {
        QQuickItem* button = Item(preset);
        ASSERT_TRUE(button);
        if (before) {
            EXPECT_NEAR(button->width(), before->width(), 0.5) << preset;
            EXPECT_NEAR(button->x() - (before->x() + before->width()), 6, 0.5) << preset;
        }
        before = button;
        auto* text = orvella::testsupport::FindItem(button->property("contentItem").value<QQuickItem*>(),
                                                    [](QQuickItem* i) { return i->inherits("QQuickText"); });
        ASSERT_TRUE(text) << preset;
        EXPECT_EQ(text->property("text"), button->property("text")) << preset;
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), -1) << preset;
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, 11.5) << preset;
    }
    vm_->SetInsetsOn(false);

    // A second load over a shown picture: the busy strip, and nothing that changes the picture.
    vm_->Load(QUrl::fromLocalFile(QString::fromStdString(SolvedFits("states-second.fits").string())));
    ASSERT_TRUE(vm_->Busy());
    // A new load forgets the old solution: close-ups wait for the new one.
    check({"busy", false, true, true, true, false, false, false, true, true});
    EXPECT_FALSE(Enabled("AnnotateChooseAnother"));
    // A drop while busy is left unhandled and loads nothing.
    EXPECT_FALSE(Drop({QUrl::fromLocalFile(QStringLiteral("/tmp/x.fits"))}));
    WaitSolved();
    EXPECT_EQ(vm_->FileName(), "states-second.fits");

    vm_->Clear();
    QTest::qWait(20);
    check({"closed", true, false, false, false, true, false, false, true, false});
    EXPECT_EQ(warnings_.Count(), 0);
}

TEST_F(AnnotatePageStates, CloseUpSettingsFollowTheirFlags)
{
    EXPECT_FALSE(Shown("AnnotateInsetSettings"));
    vm_->ApplyInsetPreset(QStringLiteral("museum"));
    QTest::qWait(20);
    EXPECT_TRUE(Shown("AnnotateInsetSettings"));
    QQuickItem* lines = Item("AnnotateLinesRow");
    EXPECT_EQ(lines->property("label").toString(), "Columns");
    EXPECT_TRUE(lines->isEnabled());
    vm_->SetInsetLinksIndex(2);
    vm_->SetInsetSideIndex(2);
    EXPECT_FALSE(lines->isEnabled());
    EXPECT_EQ(lines->property("label").toString(), "Rows");
    EXPECT_EQ(warnings_.Count(), 0);
}

TEST_F(AnnotatePageStates, ValueTextsAreInTheUsersNumberFormatAndTheHeadingIsTakenAsTyped)
{
    struct Case {
        const char* Property;
        double Value;
        const char* Shown;
    };
    const Case cases[] = {
        {"NotesDensity", 0.7, "70%"},  {"NotesDensity", 0.125, "13%"}, {"NotesTextSize", 2, "200%"},
        {"InsetZoom", 1.6, "1.6×"},   {"InsetZoom", 3.25, "3.3×"},   {"InsetTileSize", 0.4, "40%"},
    };
    vm_->ApplyInsetPreset(QStringLiteral("gallery"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Property) + " " + std::to_string(c.Value));
        ASSERT_TRUE(vm_->setProperty(c.Property, c.Value));
        QTest::qWait(10);
        QQuickItem* text = Item((std::string("value") + c.Property).c_str());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.Shown));
    }
    // The font and colour lists show the chosen item and write back the one picked.
    const QVariantList colours = vm_->property("Colours").toList();
    ASSERT_EQ(colours.size(), 13);
    struct ListCase {
        const char* Box;
        const char* Member;
    };
    for (const ListCase& l : {ListCase{"AnnotateMarksRowBox", "NotesMarkColour"},
                              ListCase{"AnnotateTextColourRowBox", "NotesTextColour"}}) {
        SCOPED_TRACE(l.Box);
        QQuickItem* box = Item(l.Box);
        ASSERT_TRUE(box);
        ASSERT_TRUE(vm_->setProperty(l.Member, colours[9]));
        QTest::qWait(10);
        EXPECT_EQ(box->property("currentIndex").toInt(), 9);
        EXPECT_EQ(box->property("displayText").toString(), colours[9].value<ColourChoice>().Name);
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 3));
        EXPECT_EQ(vm_->property(l.Member).value<ColourChoice>().Hex, colours[3].value<ColourChoice>().Hex);
    }
    const QStringList fonts = vm_->Fonts();
    ASSERT_GE(fonts.size(), 2);
    QQuickItem* fontBox = Item("AnnotateFontRowBox");
    ASSERT_TRUE(fontBox);
    vm_->SetNotesFont(fonts[1]);
    QTest::qWait(10);
    EXPECT_EQ(fontBox->property("currentIndex").toInt(), 1);
    QMetaObject::invokeMethod(fontBox, "activated", Q_ARG(int, 0));
    EXPECT_EQ(vm_->NotesFont(), fonts[0]);
    // Every letter typed reaches the heading, not only the finished text.
    QQuickItem* heading = Item("AnnotateInsetHeading");
    ASSERT_TRUE(heading && heading->isVisible());
    heading->setProperty("text", QString());
    heading->forceActiveFocus();
    for (const char c : {'M', '4', '2'}) QTest::keyClick(&window_, c);
    EXPECT_EQ(vm_->InsetHeading(), QStringLiteral("M42"));
    EXPECT_TRUE(heading->hasActiveFocus());
    EXPECT_EQ(warnings_.Count(), 0);
}

TEST_F(AnnotatePageStates, ADropLoadsTheFirstLocalFile)
{
    const QString local = QString::fromStdString(SolvedFits("dropped-m42.fits").string());
    EXPECT_TRUE(Drop({QUrl(QStringLiteral("https://example.org/a.jpg")), QUrl::fromLocalFile(local),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/other.fits"))}));
    WaitSolved();
    EXPECT_EQ(vm_->FileName(), "dropped-m42.fits");

    // Nothing local: handled, nothing loaded.
    EXPECT_TRUE(Drop({QUrl(QStringLiteral("https://example.org/b.png"))}));
    EXPECT_FALSE(vm_->Busy());
    EXPECT_EQ(vm_->FileName(), "dropped-m42.fits");
    EXPECT_EQ(warnings_.Count(), 0);
}

// The page's buttons reach their handlers: "Choose a picture…" opens the open picker with its title
// and types, "Save picture…" the save picker with its title, types and JPEG ending, the presets
// set their look and switch the close-ups on, and "Close the picture" goes back to the landing.
TEST_F(AnnotatePageStates, ThePickersAndButtonsReachTheirHandlers)
{
    const auto dialogTitled = [&](const QString& title) -> QObject* {
        for (QObject* child : root_->findChildren<QObject*>())
            if (child->inherits("QQuickFileDialog") && child->property("title").toString() == title) return child;
        return nullptr;
    };
    QObject* open = dialogTitled(QStringLiteral("Choose a picture to annotate"));
    ASSERT_TRUE(open);
    QObject* save = dialogTitled(QStringLiteral("Save the annotated picture"));
    ASSERT_TRUE(save);
    // The page was made before it was put in this window: its pickers open over the window.
    for (QObject* dialog : {open, save}) dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(&window_));
    EXPECT_FALSE(open->property("visible").toBool());
    orvella::testsupport::Click(&window_, Item("AnnotateChooseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->property("visible").toBool(); }, 2000));
    EXPECT_EQ(open->property("nameFilters").toStringList(),
              (QStringList{QStringLiteral("Pictures and stacks (*.jpg *.jpeg *.png *.webp *.bmp *.tif *.tiff *.fits *.fit "
                                          "*.fts *.xisf)"),
                           QStringLiteral("All (*)")}));
    EXPECT_EQ(open->property("fileMode").toInt(), 0);  // one file to open
    QMetaObject::invokeMethod(open, "reject");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open->property("visible").toBool(); }, 2000));
    EXPECT_FALSE(vm_->HasPicture());

    vm_->Load(QUrl::fromLocalFile(QString::fromStdString(SolvedFits("buttons-m42.fits").string())));
    WaitSolved();
    orvella::testsupport::Click(&window_, Item("AnnotateSaveButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->property("visible").toBool(); }, 2000));
    EXPECT_EQ(save->property("fileMode").toInt(), 2);  // a file to save
    EXPECT_EQ(save->property("defaultSuffix").toString(), QStringLiteral("jpg"));
    EXPECT_EQ(save->property("nameFilters").toStringList(),
              (QStringList{QStringLiteral("JPEG picture (*.jpg *.jpeg)"), QStringLiteral("TIFF picture (16-bit) (*.tif *.tiff)"),
                           QStringLiteral("JPEG XL picture (16-bit) (*.jxl)")}));
    QMetaObject::invokeMethod(save, "reject");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !save->property("visible").toBool(); }, 2000));

    struct Preset {
        const char* button;
        int paper, links;
        bool heading;
    } presets[] = {{"InsetPresetMuseum", 3, 1, true}, {"InsetPresetMinimal", 1, 2, false}, {"InsetPresetGallery", 0, 1, true}};
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.button);
        vm_->SetInsetsOn(false);
        QTest::qWait(20);
        // The presets lie in the close-up settings, shown while close-ups are on: asked for as the
        // button's own click handler runs.
        QQuickItem* button = Item(p.button);
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked");
        EXPECT_TRUE(vm_->InsetsOn());
        EXPECT_EQ(vm_->InsetPaperIndex(), p.paper);
        EXPECT_EQ(vm_->InsetLinksIndex(), p.links);
        EXPECT_EQ(vm_->InsetHeadingOn(), p.heading);
    }
    QTest::qWait(50);
    orvella::testsupport::Click(&window_, Item("AnnotateCloseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->HasPicture(); }, 5000));
    EXPECT_TRUE(Shown("AnnotateLanding"));
    EXPECT_EQ(warnings_.Count(), 0);
}

} // namespace
} // namespace halvora::app::annotate
