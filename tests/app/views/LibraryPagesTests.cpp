// The library pages (Mosaics, My Stacks, Projects) over stored mosaic recipes, a projects folder and
// stack-store entries, on stacking's view model and a stand-in for the main window: the lists and their bindings, the segment and
// search, the empty states, letterboxed and cropped pictures by pixel probes, the card menus, the
// folder actions through a recording opener, and a grab of each page; nothing warns on the way.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include "FakeWindowModel.h"
#include "app/shell/WarningCounter.h"
#include "app/viewmodels/StackingFakes.h"
#include "base/SyncPaths.h"
#include "core/Error.h"
#include "mosaic/MosaicViewModel.h"
#include "projects/MosaicRecipes.h"
#include "projects/ProjectStore.h"
#include "projects/ProjectsWindowModel.h"
#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "stores/StackStore.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "support/TextPixels.h"
#include "app/views/BindingContract.h"
#include "views/CardPicture.h"
#include "views/CodeMenuModel.h"
#include "viewmodels/MainViewModel.h"
#include "views/LibraryViewModel.h"
#include "views/RailLists.h"
#include "views/WindowFeatures.h"
#include "views/LibraryWindow.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;
using testing::ExpectMembers;
using testing::MemberRow;

// Polls for at most 2000 rounds of 5 ms, about ten seconds. QTest::qWait keeps the event loop
// turning, so work that a future needs done on this thread can still run, where a blocking wait
// would hold it up. The last processEvents delivers what was posted as the future finished. A
// failed ASSERT returns from this helper, not from the test that called it.
template <typename T>
void Wait(const QFuture<T>& future) {
    for (int i = 0; i < 2000 && !future.isFinished(); ++i) QTest::qWait(5);
    ASSERT_TRUE(future.isFinished());
    QCoreApplication::processEvents();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A bright picture of the given size, as PNG bytes (a stored preview).
std::vector<uint8_t> Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 230));
    // The buffer writes straight into `bytes`, so the encoded picture never touches the disk and
    // can be handed to a recipe or written out as a cached preview.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Makes the parent folders first, since an ofstream does not create them. The file holds a single
// "x": enough to exist on disk, but nothing a picture or FITS reader could make sense of.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A local time in October 2024. The result is dereferenced at once, so day and hour must form a
// real date: Day(1, 21) is 1 Oct 2024 21:00.
DateTime Day(int day, int hour) { return *DateTime::FromParts(2024, 10, day, hour, 0, 0, 0, DateTime::Kind::Local); }

// The main window as the library sees it: the view mode a test sets.
struct LibraryWindowState {
    int ViewMode = 0;
};

// The library owns this object through a unique_ptr, while the test goes on writing the mode into
// the state both share. That is how a test changes the page after handing the window over.
class FakeLibraryWindow final : public LibraryWindow {
public:
    explicit FakeLibraryWindow(std::shared_ptr<LibraryWindowState> state) : state_(std::move(state)) {}
    int ViewMode() const override { return state_->ViewMode; }

private:
    std::shared_ptr<LibraryWindowState> state_;
};

// Each test gets an empty library: a fresh stack database, no projects and no recipes. Tests put
// entries on disk with the Save and Put helpers, ask the library to refresh, and then look either
// at its lists or at a page made by Show.
class LibraryPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ORVELLA_TEST_ROOT must be set before the tests start, because a path cannot be built
        // from a null pointer.
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "library";
        // The projects and recipes folders are asked of their stores, not derived from root_, so
        // they are cleared separately. Anything left from an earlier test would turn up as an
        // extra card and upset the counts.
        fs::remove_all(root_);
        fs::remove_all(ProjectStore::Root());
        fs::remove_all(MosaicRecipes::Folder());
        fs::create_directories(root_);
        // The database lives in root_, so it can be made only after the old folder is cleared and
        // the new one exists.
        stacking_ = std::make_unique<stacking_fakes::FakeStacking>((root_ / "scans.db").string());
        // PutStack writes through this pointer without looking at it, so a store that did not open
        // has to stop the test here.
        ASSERT_TRUE(Stacks());
        vm_ = std::make_unique<fakes::FakeWindowModel>();
        // The model is handed over by name and as a plain pointer: stacking_ keeps ownership and
        // has to outlive vm_.
        vm_->Carry("Stacking", &stacking_->Model);
        library_ = std::make_unique<LibraryViewModel>();
        library_->SetViewModel(vm_.get());
        library_->SetWindow(std::make_unique<FakeLibraryWindow>(window_state_));
        opened_.clear();
        // The setter is static, so the opener belongs to the whole process and SetUp installs one
        // that records into this fixture. An empty answer means the folder was opened; a path with
        // "refuse" in it answers "no file browser". The path is recorded in both cases.
        ProjectsWindowModel::SetFolderOpener([this](const QString& path) {
            opened_ << path;
            return QtFuture::makeReadyFuture(path.contains(QStringLiteral("refuse")) ? QStringLiteral("no file browser")
                                                                                     : QString());
        });
    }
    // Users go before what they use: the window's items are bound to the library, the library
    // points at vm_, and vm_ carries a pointer to the model inside stacking_. The engine goes
    // after the window it created.
    void TearDown() override {
        window_.reset();
        library_.reset();
        vm_.reset();
        stacking_.reset();
        engine_.reset();
    }

    StackStore* Stacks() const { return stacking_->Model.Stacks(); }
    // The main window switches to the page, as its view mode changing tells the library.
    void ShowPage(int mode) {
        // The mode has to be written first, because the library reads it back through the fake
        // window when it is told of the change.
        window_state_->ViewMode = mode;
        library_->LibraryViewChanged();
    }

    // A mosaic recipe saved with panels that exist unless named "gone", and a preview of the size.
    void SaveRecipe(const std::string& id, const std::string& title, std::vector<std::string> panels, int day,
                    std::optional<std::pair<int, int>> preview) {
        MosaicRecipe r;
        r.Id = id;
        r.Title = title;
        r.Saved = Day(day, 21);
        // The names are replaced in place by full paths under root_/panels, which is why the
        // vector is taken by value. "gone1.fits" gets a path like the others but no file, so its
        // card counts it as missing.
        for (std::string& p : panels) {
            const fs::path file = root_ / "panels" / p;
            if (p.find("gone") == std::string::npos) Touch(file);
            p = file.string();
        }
        r.Panels = panels;
        r.Width = 4000;
        r.Height = 1000;
        std::optional<std::vector<uint8_t>> png;
        // Without a size the recipe is saved with no picture at all, and its card then shows the
        // placeholder.
        if (preview) png = Png(preview->first, preview->second);
        MosaicRecipes::Save(r, png);
    }

    // A project folder under the projects root, with a preview picture.
    void SaveProject(const std::string& name, const std::string& kind, std::vector<std::string> inputs) {
        const fs::path folder = ProjectStore::Root() / name;
        fs::create_directories(folder);
        ProjectData d;
        d.Name = name;
        d.Kind = kind;
        // As a save leaves them: copies inside the project, named relative to it.
        for (std::string& i : inputs) {
            // The file is made under the plain name before the entry is rewritten: "a.fits" is
            // created as inputs/a.fits in the project folder and recorded as "inputs/a.fits".
            Touch(folder / "inputs" / i);
            i = "inputs/" + i;
        }
        d.Inputs = inputs;
        // Three times as wide as high, so a page that fitted it whole instead of cropping it would
        // leave visible bands above and below.
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(QColor(230, 230, 230));
        image.save(Q((folder / "preview.jpg").string()), "JPG");
        ProjectStore::SaveJson(folder, d);
    }

    // A stored stack whose file exists; its facts come from the key (the file is no FITS).
    StackEntry PutStack(const std::string& target, const std::string& filter, bool kept, int day,
                        const std::string& file) {
        // Day must be a single digit, because the night in the key is built by putting it after
        // "2024-10-0": day 5 gives 2024-10-05. The same day sets Created, so a higher day means a
        // newer stack and an earlier place in the list.
        StackEntry e;
        // A session key (camera, target, filter, exposure, night) and the folder of its first frame.
        e.Key = std::string("cam") + '\x1F' + target + '\x1F' + filter + '\x1F' + "300" + '\x1F' + "2024-10-0" +
                std::to_string(day) + '\x1F' + root_.string();
        // The name may carry a subfolder, as "sub/ngc.fits" does; Touch makes it. Tests use that
        // to give two cards different folders.
        e.Path = (root_ / "made" / file).string();
        e.Kept = kept;
        e.Frames = 12;
        e.Caption = target + " " + filter;
        e.Created = Day(day, 23);
        Touch(e.Path);
        Stacks()->Put(e);
        return e;
    }

    // The page in a window of its own over this library.
    // A page that runs the window model's commands (My Stacks) is handed `main` as its `vm`.
    QQuickWindow* Show(const char* page, MainViewModel* main = nullptr) {
        // My Stacks gets a plain MainViewModel when the test brings none. It is kept in the
        // fixture because the page goes on using it after Show returns.
        if (!main && std::string(page) == "MyStacksView") {
            if (!main_) main_ = std::make_unique<MainViewModel>();
            main = main_.get();
        }
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine_.get());
        // %1 becomes the page's type name and %2 either nothing or "; vm: main". So
        // Show("MosaicsView") makes a page with `library: lib` alone, and the `vm` property is set
        // just on a page that is handed a window model.
        component.setData(QStringLiteral("import QtQuick\nimport Orvella.ViewModels\nimport Orvella.Views\n"
                                         "Window { required property LibraryViewModel lib;"
                                         " property MainViewModel main: null; width: 1000; height: 700;"
                                         " visible: true; %1 { objectName: \"Page\"; anchors.fill: parent;"
                                         " library: lib%2 } }")
                              .arg(QLatin1String(page), main ? QStringLiteral("; vm: main") : QString())
                              .toUtf8(),
                          QUrl());
        // A mistake in the page's QML shows up here. The component's own error text goes into the
        // failure, and the caller gets null to stop on.
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // `lib` is a required property, so it has to be supplied at creation; setting it
        // afterwards would be too late and the window would not be made.
        QVariantMap initial{{"lib", QVariant::fromValue(library_.get())}};
        if (main) initial.insert(QStringLiteral("main"), QVariant::fromValue(main));
        QObject* made = component.createWithInitialProperties(initial);
        EXPECT_TRUE(made) << component.errorString().toStdString();
        window_.reset(qobject_cast<QQuickWindow*>(made));
        // A window that is not exposed has no rendered frame to grab and may not take clicks, so
        // callers get it only after the wait.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return window_.get();
    }

    // isVisible is the effective state: an item inside a hidden parent counts as hidden. A name
    // that is not found answers false as well, the same as a hidden item.
    bool Visible(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(FindByName(window_.get(), QString::fromLatin1(name)));
        return item && item->isVisible();
    }
    // Walks the tree of visual children depth first, each parent before its children, and keeps
    // the visible matches. Tests rely on that order: with two cards shown, the second PictureArea
    // belongs to the second card.
    std::vector<QQuickItem*> Items(const char* name) {
        std::vector<QQuickItem*> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String(name) && item->isVisible()) out.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window_->contentItem());
        return out;
    }
    QImage Grab() {
        // Gives bindings and the scene a moment to settle, so that the grab shows the state the
        // test has just set.
        QTest::qWait(50);
        return window_->grabWindow();
    }
    // The colour at a point of an item, from a grab of the window.
    static QColor At(const QImage& grab, QQuickItem* item, double x, double y) {
        // Item coordinates become window coordinates and are used directly as pixel positions,
        // which holds while the window has one device pixel per unit.
        const QPointF p = item->mapToScene(QPointF(x, y));
        return grab.pixelColor(int(p.x()), int(p.y()));
    }
    // Opens a card's menu as the right button would and reads the entries' labels; none when no
    // menu opened.
    std::vector<QString> OpenMenu(QQuickItem* card) {
        // Calls the card's signal by name, so no mouse position is involved and the card does not
        // have to be clear of other items.
        QMetaObject::invokeMethod(card, "contextRequested");
        QTest::qWait(30);
        std::vector<QString> labels;
        QObject* menu = FindByName(window_.get(), QStringLiteral("CodeMenu"));
        // An empty result is a real answer, not an error: tests use it to show that a card has no
        // menu.
        if (!menu || !menu->property("visible").toBool()) return labels;
        auto* model = menu->property("model").value<CodeMenuModel*>();
        if (!model) return labels;
        for (const MenuNode& n : model->Spec().Items) labels.push_back(n.Label);
        // Closed again before returning, or the next call would find this menu still visible and
        // read it as that card's own.
        QMetaObject::invokeMethod(menu, "close");
        QTest::qWait(10);
        return labels;
    }

    fs::path root_;
    std::unique_ptr<stacking_fakes::FakeStacking> stacking_;
    std::unique_ptr<fakes::FakeWindowModel> vm_;
    // Made with the fixture itself, so it already exists when SetUp gives the fake window its
    // share of it.
    std::shared_ptr<LibraryWindowState> window_state_ = std::make_shared<LibraryWindowState>();
    std::unique_ptr<LibraryViewModel> library_;
    std::unique_ptr<MainViewModel> main_;  // the My Stacks page's window model, outliving the page
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // The paths handed to the recording opener, in the order they were asked for.
    QStringList opened_;
};

// ---- bindings ----

TEST_F(LibraryPagesTest, BoundMembersAreTypedNotifiedAndWritableWhereBound) {
    // QML finds these members by name at run time. Renaming or retyping one in C++ would still
    // compile and would break the binding only when a page loads, so the table pins both name and
    // type.
    ExpectMembers(LibraryViewModel::staticMetaObject,
                  {{"HasNoMosaics", "bool", false},
                   {"HasMosaicCards", "bool", false},
                   {"MosaicCards", "QVariantList", false},
                   {"HasMosaicProjects", "bool", false},
                   {"MosaicProjects", "QVariantList", false},
                   {"LibraryStacksNote", "QString", true},
                   {"LibraryShowsAll", "bool", false},
                   {"LibraryShowsTemporary", "bool", false},
                   {"LibraryShowsSaved", "bool", false},
                   {"LibraryStackSearch", "QString", true},
                   {"LibraryStacks", "QVariantList", false},
                   {"ProjectsRoot", "QString", false},
                   {"HasNoLibraryProjects", "bool", false},
                   {"LibraryProjects", "QVariantList", false},
                   {"HasLibraryProjects", "bool", false}});
    ExpectMembers(MosaicCard::staticMetaObject, {{"Tip", "QString", false},
                                                 {"Thumbnail", "QImage", true},
                                                 {"Badge", "QString", false},
                                                 {"HasMissing", "bool", false},
                                                 {"Title", "QString", false},
                                                 {"Subtitle", "QString", false}});
    // These names are what a stack's card binds to. Thumbnail differs from the texts around it in
    // being a QImage, and FilterBrush in being a QColor.
    ExpectMembers(RecentStackCard::staticMetaObject, {{"Tip", "QString", false},
                                                      {"FilterBrush", "QColor", false},
                                                      {"Target", "QString", false},
                                                      {"Filter", "QString", false},
                                                      {"Subtitle", "QString", false},
                                                      {"Thumbnail", "QImage", true},
                                                      {"Badge", "QString", false},
                                                      {"HasFilter", "bool", false}});
}

TEST_F(LibraryPagesTest, ASegmentChangeAnnouncesTheFilterThenTheThreeStatesAndTheSameSegmentNothing) {
    std::vector<QString> names;
    // PropertyChanged carries the property's name, so a single connection sees every announcement
    // in the order it is made.
    QObject::connect(library_.get(), &ObservableObject::PropertyChanged, [&](const QString& n) { names.push_back(n); });
    library_->SetLibraryStackFilter(QStringLiteral("saved"));
    const std::vector<QString> order = {"LibraryStackFilter", "LibraryShowsAll", "LibraryShowsTemporary",
                                        "LibraryShowsSaved"};
    // Checked before the comparison, because begin() + 4 would run past the end of a shorter list.
    // More announcements may follow the first four, which is why the size is not tested for
    // equality.
    ASSERT_GE(names.size(), order.size());
    EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + 4), order);
    EXPECT_TRUE(library_->LibraryShowsSaved());
    names.clear();
    // Choosing the segment that is already chosen must stay silent, or bindings would be evaluated
    // again for nothing.
    library_->SetLibraryStackFilter(QStringLiteral("saved"));
    EXPECT_TRUE(names.empty());
    // An unknown word falls back to showing all stacks instead of keeping the previous segment.
    library_->SetLibraryStackFilter(QStringLiteral("anything"));
    EXPECT_TRUE(library_->LibraryShowsAll());
    library_->SetLibraryStackFilter(QStringLiteral("temporary"));
    EXPECT_TRUE(library_->LibraryShowsTemporary());
}

// My Stacks' segments run the main view model's SetLibraryStackFilterCommand: the library handed
// that model follows each choice; handed another, it no longer does.
TEST_F(LibraryPagesTest, TheMainViewModelsSegmentCommandReachesTheLibrary) {
    // Both are locals, and the library is declared second so that it is destroyed first, while the
    // model it follows still exists.
    MainViewModel main;
    LibraryViewModel library;
    library.SetViewModel(&main);
    const struct {
        const char* word;
        // The segment as a number: 0 all, 1 temporary, 2 saved. An unknown word ends at 0 too.
        int filter;
    } cases[] = {{"saved", 2}, {"temporary", 1}, {"all", 0}, {"saved", 2}, {"anything", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(main.SetLibraryStackFilterCommand()->execute(QString::fromLatin1(c.word)));
        EXPECT_EQ(library.LibraryStackFilter(), c.filter) << c.word;
    }
    // The loop ended on "anything", which left the filter at 0. If the old connection survived the
    // change of model, the "saved" sent next would make it 2.
    library.SetViewModel(vm_.get());
    main.SetLibraryStackFilterCommand()->execute(QStringLiteral("saved"));
    EXPECT_EQ(library.LibraryStackFilter(), 0);
}

// A recent-stack card whose file is gone: the main view model's OpenRecentStackCommand says so as
// an error and asks for the cards again.
TEST_F(LibraryPagesTest, OpeningACardWhoseFileIsGoneTakesItOffAndAsksForTheCardsAgain) {
    MainViewModel main;
    StackEntry gone;
    gone.Key = std::string("cam") + '\x1F' + "M31" + '\x1F' + "Ha" + '\x1F' + "300" + '\x1F' + "2024-10-01" + '\x1F' +
               root_.string();
    // This path is given to the entry but never touched, so the command meets a card whose file
    // does not exist.
    gone.Path = (root_ / "made" / "gone.fits").string();
    gone.Created = Day(1, 23);
    RecentStackCard card(gone, ParseStackEntry(gone));
    QSignalSpy wanted(&main, &MainViewModel::RecentStacksWanted);
    Command* open = main.OpenRecentStackCommand();
    ASSERT_TRUE(open->execute(QVariant::fromValue<QObject*>(&card)));
    // The command finishes later than execute returns, so status and signal count are read only
    // once it has stopped running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open->Running(); }, 5000));
    EXPECT_EQ(main.Status(), QStringLiteral("That stack file is no longer on disk."));
    EXPECT_TRUE(main.IsError());
    EXPECT_EQ(wanted.count(), 1);
    // Not a card: nothing happens.
    main.SetStatus(QString(), false);
    // A QObject that is no RecentStackCard: the command still accepts the call and ends, but
    // leaves the cleared status empty and the signal count at 1.
    ASSERT_TRUE(open->execute(QVariant::fromValue<QObject*>(&main)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open->Running(); }, 5000));
    EXPECT_EQ(main.Status(), QString());
    EXPECT_EQ(wanted.count(), 1);
}

TEST_F(LibraryPagesTest, WritingTheNoteStoresItWithoutAnnouncingIt) {
    QSignalSpy spy(library_.get(), &LibraryViewModel::LibraryStacksNoteChanged);
    // Goes through the property system, the way a write from QML does, so it covers the write
    // access of the property and not just a C++ setter.
    library_->setProperty("LibraryStacksNote", QStringLiteral("written"));
    EXPECT_EQ(library_->LibraryStacksNote(), QStringLiteral("written"));
    EXPECT_EQ(spy.count(), 0);
}

// ---- stacks ----

struct SearchCase {
    // The word handed to SetLibraryStackFilter; "bogus" stands for one the library does not know.
    const char* Segment;
    // Search words parted by blanks. A text of nothing but blanks holds no words and narrows
    // nothing.
    const char* Search;
    std::vector<const char*> Targets;  // in the order shown (newest first)
};

TEST_F(LibraryPagesTest, SegmentAndSearchWordsNarrowTheStacksNewestFirst) {
    PutStack("M31", "Ha", false, 1, "m31_ha.fits");
    PutStack("M31", "OIII", true, 2, "m31_oiii.fits");
    PutStack("NGC7000", "Ha", false, 3, "ngc7000_ha.fits");
    // The file name differs from the target on purpose: "pelican" stands in neither the target nor
    // the caption, so only the file's name can match it.
    PutStack("IC5070", "Lum", true, 4, "pelican_lum.fits");
    Wait(library_->RefreshLibraryStacksAsync());
    // The store holds two saved stacks (M31 OIII, IC5070) and two temporary ones (M31 Ha,
    // NGC7000). For "m31 ha", M31 OIII has the first word but not the second and NGC7000 the
    // second but not the first, which leaves M31 Ha alone.
    const SearchCase cases[] = {
        {"all", "", {"IC5070", "NGC7000", "M31", "M31"}},
        {"temporary", "", {"NGC7000", "M31"}},
        {"saved", "", {"IC5070", "M31"}},
        {"all", "m31 ha", {"M31"}},             // two words, each somewhere in the card
        {"all", "M31 HA", {"M31"}},             // capitals or not, the same list
        {"all", "31ha", {}},                    // never across the target and the filter
        {"all", "pelican", {"IC5070"}},         // the file's name
        {"all", "frames", {"IC5070", "NGC7000", "M31", "M31"}},  // the details line
        {"saved", "ha", {}},
        {"bogus", "  ", {"IC5070", "NGC7000", "M31", "M31"}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.Segment) + " / " + c.Search);
        // Segment and search work on the list already loaded: there is no refresh and no wait
        // between setting them and reading the result.
        library_->SetLibraryStackFilter(QString::fromLatin1(c.Segment));
        library_->SetLibraryStackSearch(QString::fromLatin1(c.Search));
        std::vector<std::string> shown;
        for (RecentStackCard* card : library_->LibraryStackList()) shown.push_back(card->Target().toStdString());
        EXPECT_EQ(shown, std::vector<std::string>(c.Targets.begin(), c.Targets.end()));
        // The note counts the whole store, not what is shown, so it reads 2 and 2 even when the
        // search leaves nothing.
        EXPECT_EQ(library_->LibraryStacksNote(),
                  QStringLiteral("2 saved · 2 temporary (the newest 12 are kept between runs; Settings sets how many)"));
    }
}

TEST_F(LibraryPagesTest, StackCardsTellTheirSetFilterAndKeeping) {
    const StackEntry e = PutStack("M31", "Ha", true, 5, "m31.fits");
    StackEntry rejected = e;
    // The literal is split because b, a and d are hexadecimal digits: written as one, "\x1Ebad"
    // would be read as a single escape. The added part is what makes the card's subtitle end in
    // "Rejected frames".
    rejected.Key += "\x1E" "bad";
    rejected.Path = (root_ / "made" / "m31_rejected.fits").string();
    rejected.Kept = false;
    Touch(rejected.Path);
    Stacks()->Put(rejected);
    // With neither target nor filter in the key, the card falls back to the file's name without
    // its ending, "plain", and has no filter to show.
    PutStack("", "", false, 6, "plain.fits");
    Wait(library_->RefreshLibraryStacksAsync());
    const auto& cards = library_->LibraryStackList();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->Target(), QStringLiteral("plain"));
    EXPECT_FALSE(cards[0]->HasFilter());
    EXPECT_EQ(cards[0]->Badge(), QStringLiteral("Temporary"));
    // The kept stack and its rejected frames share one creation time, so their order between
    // themselves is not relied on; Kept tells them apart.
    const RecentStackCard* kept = cards[1]->Entry().Kept ? cards[1] : cards[2];
    const RecentStackCard* other = kept == cards[1] ? cards[2] : cards[1];
    EXPECT_EQ(kept->Badge(), QStringLiteral("Saved"));
    EXPECT_EQ(kept->Subtitle(), QStringLiteral("12 frames · 2024-10-05"));
    EXPECT_EQ(other->Subtitle(), QStringLiteral("12 frames · 2024-10-05 · Rejected frames"));
    EXPECT_TRUE(kept->HasFilter());
    // The tip starts with the file's full path, then the caption PutStack made from target and
    // filter, then a blank line and the hint.
    EXPECT_TRUE(kept->Tip().startsWith(Q(e.Path) + QStringLiteral("\nM31 Ha\n\nClick to show it")));
}

// The rail reading the projects folder again makes the projects page read it too, but only while
// that page is on screen.
TEST_F(LibraryPagesTest, TheRailsProjectListingRefreshesTheShownProjectsPageOnly) {
    // Atomic because the listing runs on a pool thread while the test reads the count on its own.
    std::atomic<int> listings = 0;
    // Counts each call and then lists for real, so that the page still fills with true cards.
    library_->SetProjectListing([&listings] {
        ++listings;
        return ProjectStore::List();
    });
    const struct {
        int Mode;
        int Listings;
        qsizetype Cards;
    } cases[] = {{LibraryViewModel::kStacksMode, 0, 0}, {LibraryViewModel::kProjectsMode, 1, 1}};
    for (const auto& c : cases) {
        // Each round begins with no projects and a count of 0. The project is saved afresh below,
        // so the rail always has exactly one to find.
        fs::remove_all(ProjectStore::Root());
        listings = 0;
        window_state_->ViewMode = c.Mode;  // the page shown, without the library being told
        SaveProject("M31", "picture", {});
        // The rail is given no pointer to the library. Whatever reaches the projects page has to
        // come through the link between the two that this test is about.
        RailLists rail;
        Wait(rail.RefreshProjectsAsync());
        ASSERT_EQ(rail.RailProjectList().size(), 1) << c.Mode;
        // On the stacks page the expected count is 0, which proves something only after work that
        // might have been started has had its chance to run.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(listings.load(), c.Listings) << c.Mode;
        if (c.Cards > 0) {
            // The listing is finished by now, but its cards reach the list through the event loop,
            // so they need a wait of their own.
            EXPECT_TRUE(QTest::qWaitFor([&] { return library_->LibraryProjectList().size() == c.Cards; }, 10000));
        }
        EXPECT_EQ(library_->LibraryProjectList().size(), c.Cards) << c.Mode;
        // The listing writes to a counter local to this test, and the next round deletes the
        // folder it reads, so nothing may still be running here.
        QThreadPool::globalInstance()->waitForDone();
    }
}

TEST_F(LibraryPagesTest, NoStacksSaysHowToMakeOne) {
    Wait(library_->RefreshLibraryStacksAsync());
    EXPECT_EQ(library_->LibraryStacksNote(),
              QStringLiteral("No stacks yet. Stack a session from the list at the left (right-click it) and it is "
                             "listed here."));
    EXPECT_FALSE(library_->HasLibraryStacks());
}

TEST_F(LibraryPagesTest, MyStacksPageCropsItsPicturesAndShowsAFolderOrWhyNot) {
    // Made first, so that warnings given while the page loads are counted as well as those that
    // come later.
    WarningCounter warnings;
    const StackEntry tall = PutStack("M31", "Ha", true, 1, "m31.fits");
    // A cached preview far taller than the card's picture area: it must fill the area, cropped.
    const fs::path cache = RecentStackCard::CachePath(tall);
    fs::create_directories(cache.parent_path());
    const std::vector<uint8_t> png = Png(100, 600);
    // The stream is a temporary and closes at the end of this statement, so the whole picture is
    // on disk before the page looks for it.
    std::ofstream(cache, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    PutStack("NGC7000", "OIII", false, 2, "ngc.fits");  // no preview can be made: the placeholder stays
    ShowPage(LibraryViewModel::kStacksMode);
    // The segments run the window model's command; the library follows its choice as when the
    // window hands it that model.
    MainViewModel main;
    // Signal and slot are named by their signatures as text, which the compiler cannot check:
    // changing either parameter list means changing these strings as well.
    FollowWindowSignal(&main, "LibraryStackFilterChosen(QString)", library_.get(), "SetLibraryStackFilter(QString)");
    QQuickWindow* window = Show("MyStacksView", &main);
    ASSERT_TRUE(window);
    // Showing the page starts the loading and gives no future to wait on, so the list is polled
    // for up to two seconds. The wait after it leaves time for the picture to arrive.
    for (int i = 0; i < 200 && library_->LibraryStackList().size() < 2; ++i) QTest::qWait(10);
    QTest::qWait(200);
    ASSERT_EQ(Items("StackCard").size(), 2u);
    EXPECT_EQ(FindByName(window, QStringLiteral("StacksNote"))->property("text").toString(),
              library_->LibraryStacksNote());
    const QImage grab = Grab();
    grab.save(Q((root_ / "stacks-page.png").string()));
    const std::vector<QQuickItem*> areas = Items("PictureArea");
    ASSERT_EQ(areas.size(), 2u);
    // The newest (NGC 7000) comes first and shows its placeholder; M31's picture fills its area.
    QQuickItem* m31 = areas[1];
    // Fitted whole, a 100 by 600 picture would be only a sixth as wide as the area is high and
    // would stand in the middle, leaving x = 4 dark. Bright pixels there at the top, the middle
    // and the bottom mean it fills the area.
    for (double y : {3.0, m31->height() / 2, m31->height() - 4})
        EXPECT_GT(At(grab, m31, 4, y).lightness(), 150) << "row " << y;
    EXPECT_TRUE(Items("Placeholder").size() == 1u);

    // The segment's buttons follow the view model; a click asks for the segment.
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("SegmentSaved")));
    // One click passes through the button, the window model's command, its signal and the library;
    // the checked states then come back from the library to the buttons.
    EXPECT_TRUE(library_->LibraryShowsSaved());
    EXPECT_TRUE(FindByName(window, QStringLiteral("SegmentSaved"))->property("checked").toBool());
    EXPECT_FALSE(FindByName(window, QStringLiteral("SegmentAll"))->property("checked").toBool());
    QTest::qWait(30);
    // Only M31 was stored as kept, so the saved segment leaves a single card.
    EXPECT_EQ(Items("StackCard").size(), 1u);
    // The search box writes the search words.
    QObject* box = FindByName(window, QStringLiteral("StackSearch"));
    // Key events go to the item with active focus, so without this the letters would not reach the
    // search box.
    qobject_cast<QQuickItem*>(box)->forceActiveFocus();
    for (char c : std::string("nothing")) QTest::keyClick(window, c);
    EXPECT_EQ(library_->LibraryStackSearch(), QStringLiteral("nothing"));
    // Both narrowings have to go: either "nothing" or the saved segment would keep cards away from
    // the menu check that follows.
    library_->SetLibraryStackSearch(QString());
    library_->SetLibraryStackFilter(QStringLiteral("all"));
    QTest::qWait(30);

    std::vector<QQuickItem*> cards = Items("StackCard");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(OpenMenu(cards[1]), (std::vector<QString>{"Show", "Open in the editor", "Show folder"}));
    library_->ShowStackFolder(library_->LibraryStackList()[1]);
    EXPECT_EQ(opened_, QStringList{Q((root_ / "made").string())});
    // The path contains "refuse", so the recording opener answers with its sentence, which must
    // reach the status line together with the folder.
    Wait(library_->ShowFolderAsync(QStringLiteral("/refuse")));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Could not open /refuse: no file browser"));
    EXPECT_TRUE(vm_->StatusIsError);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A card click and the card menu's "Show" run the window model's command with that card; "Show
// folder" opens that card's folder.
TEST_F(LibraryPagesTest, MyStacksCardClickAndMenuActOnTheirOwnCard) {
    WarningCounter warnings;
    PutStack("M31", "Ha", true, 1, "m31.fits");
    // Stored in a subfolder so that the two cards have different folders, and the last checks can
    // tell whose folder was opened.
    const StackEntry gone = PutStack("NGC7000", "OIII", false, 2, "sub/ngc.fits");
    ShowPage(LibraryViewModel::kStacksMode);
    MainViewModel main;
    // The window's model carries the main view model's command, as the program's does.
    vm_->Carry("OpenRecentStackCommand", main.OpenRecentStackCommand());
    QQuickWindow* window = Show("MyStacksView", &main);
    ASSERT_TRUE(window);
    // The list must be complete before the file is removed, or the newest stack might not be
    // listed at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library_->LibraryStackList().size() == 2; }, 5000));
    QTest::qWait(50);
    // The newest card's file goes after listing: opening that card (and only that one) says so.
    fs::remove(gone.Path);
    std::vector<QQuickItem*> cards = Items("StackCard");
    ASSERT_EQ(cards.size(), 2u);
    Command* open = main.OpenRecentStackCommand();
    QSignalSpy wanted(&main, &MainViewModel::RecentStacksWanted);
    orvella::testsupport::Click(window, cards[0]);
    // Waits for both: the signal may come while the command is still running, and the status is to
    // be read once it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wanted.count() == 1 && !open->Running(); }, 5000));
    EXPECT_EQ(main.Status(), QStringLiteral("That stack file is no longer on disk."));
    EXPECT_TRUE(main.IsError());

    // The menu, as the right button opens it on a card: "Show" and "Show folder" by their places.
    auto runEntry = [&](QQuickItem* card, const QString& label) {
        QMetaObject::invokeMethod(card, "contextRequested");
        QTest::qWait(30);
        QObject* menu = FindByName(window, QStringLiteral("CodeMenu"));
        // An ASSERT in this lambda leaves only the lambda, so a menu that did not open is recorded
        // as a failure while the test goes on.
        ASSERT_TRUE(menu && menu->property("visible").toBool());
        auto* model = menu->property("model").value<CodeMenuModel*>();
        ASSERT_TRUE(model);
        // run takes a place in the menu, so the label is looked up first; -1 stays when no entry
        // has it.
        int index = -1;
        for (int i = 0; i < int(model->Spec().Items.size()); ++i)
            if (model->Spec().Items[size_t(i)].Label == label) index = i;
        ASSERT_GE(index, 0) << label.toStdString();
        model->run(index);
        QTest::qWait(10);
    };
    // Both ways of opening end in the same sentence. Clearing it here means that finding it again
    // below is the work of the menu entry, not what the click left behind.
    main.SetStatus(QString(), false);
    runEntry(cards[0], QStringLiteral("Show"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wanted.count() == 2 && !open->Running(); }, 5000));
    EXPECT_EQ(main.Status(), QStringLiteral("That stack file is no longer on disk."));
    opened_.clear();
    runEntry(cards[1], QStringLiteral("Show folder"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened_.isEmpty(); }, 5000));
    EXPECT_EQ(opened_, QStringList{Q((root_ / "made").string())});
    // This card's file is gone but its folder is still there, and the folder is what gets opened.
    runEntry(cards[0], QStringLiteral("Show folder"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened_.size() == 2; }, 5000));
    EXPECT_EQ(opened_.value(1), Q((root_ / "made" / "sub").string()));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The system's opener: xdg-open's refusal (its exit status) reaches the status line with the
// folder; a folder handed over says nothing; no opener at all says so.
TEST_F(LibraryPagesTest, TheSystemOpenersRefusalIsReportedWithTheFolder) {
    // This folder becomes the whole PATH during each call, so the xdg-open found is the script
    // written here or, in the last case, none.
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    const QByteArray path = qgetenv("PATH");
    // Takes out the recorder installed by SetUp; with no opener set, the real way through xdg-open
    // is used.
    ProjectsWindowModel::SetFolderOpener(nullptr);
    struct Case {
        const char* name;
        // The script's last line, which decides how it ends: with an exit status, or by killing
        // its own process so that there is no ordinary exit at all.
        const char* script;  // none: no xdg-open on the path
        QString status;
    } cases[] = {
        {"no handler", "exit 3", QStringLiteral("no program to show folders is set up")},
        {"failed", "exit 4", QStringLiteral("the file browser could not open it")},
        {"shown", "exit 0", QString()},
        {"killed", "kill -9 $$", QStringLiteral("the file browser stopped unexpectedly")},
        {"missing", nullptr, QStringLiteral("the file browser could not be started")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "xdg-open");
        if (c.script) {
            // The script writes its first argument to "asked" and then ends as the case says. It
            // gets by on what the shell has built in, since the PATH it inherits holds no other
            // programs.
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > \"" << (bin / "asked").string() << "\"\n"
                                            << c.script << "\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        // Removed each time, so that a path noted in one case cannot pass for the answer of the
        // next.
        fs::remove(bin / "asked");
        qputenv("PATH", QByteArray::fromStdString(bin.string()));
        // A known line to start from: after a success it must still read "before", which tells an
        // untouched status from one that was cleared.
        vm_->SetStatus(QStringLiteral("before"), false);
        Wait(library_->ShowFolderAsync(Q((root_ / "made").string())));
        // Put back as soon as the call is done and ahead of the checks, so that nothing later in
        // the process runs with the narrowed path.
        qputenv("PATH", path);
        if (c.status.isEmpty()) {
            EXPECT_EQ(vm_->Status(), QStringLiteral("before"));
            EXPECT_FALSE(vm_->StatusIsError);
        } else {
            EXPECT_EQ(vm_->Status(), QStringLiteral("Could not open ") + Q((root_ / "made").string()) +
                                         QStringLiteral(": ") + c.status);
            EXPECT_TRUE(vm_->StatusIsError);
        }
        // With no script there was nothing to note the folder, so the last case has no "asked"
        // file to read.
        if (c.script) {
            std::ifstream asked(bin / "asked");
            std::string line;
            std::getline(asked, line);
            EXPECT_EQ(line, (root_ / "made").string());
        }
    }
}

// ---- mosaics ----

TEST_F(LibraryPagesTest, MosaicsPageEmptyThenCardsThenTheLastOneForgotten) {
    WarningCounter warnings;
    ShowPage(LibraryViewModel::kMosaicsMode);
    QQuickWindow* window = Show("MosaicsView");
    ASSERT_TRUE(window);
    Wait(library_->RefreshMosaicsAsync());
    EXPECT_TRUE(Visible("MosaicsEmpty"));
    EXPECT_FALSE(Visible("StitchedLabel"));
    EXPECT_FALSE(Visible("SavedProjectsLabel"));

    SaveRecipe("20241001-210000-aaaaaa", "Cygnus wide", {"p1.fits", "p2.fits"}, 1, std::make_pair(600, 100));
    // Three panels, two of them never created: the badge will count the missing ones instead of
    // all three. It has no preview, so its card is the one with the placeholder.
    SaveRecipe("20241002-210000-bbbbbb", "Veil", {"v1.fits", "gone1.fits", "gone2.fits"}, 2, std::nullopt);
    Wait(library_->RefreshMosaicsAsync());
    // The cards are there when the refresh ends, but a preview picture may arrive a little later,
    // and the grab below needs it.
    QTest::qWait(300);
    EXPECT_FALSE(Visible("MosaicsEmpty"));
    EXPECT_TRUE(Visible("StitchedLabel"));
    EXPECT_FALSE(Visible("SavedProjectsLabel"));
    const auto& cards = library_->MosaicCardList();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->Title(), QStringLiteral("Veil"));
    EXPECT_EQ(cards[0]->Badge(), QStringLiteral("2 panels missing"));
    EXPECT_TRUE(cards[0]->HasMissing());
    EXPECT_EQ(cards[1]->Badge(), QStringLiteral("2 panels"));
    // The size comes from the recipe's own width and height, 4000 by 1000, not from the preview,
    // which is 600 by 100.
    EXPECT_EQ(cards[1]->Subtitle(), QStringLiteral("4000 × 1000 · 1 Oct 2024 21:00"));
    EXPECT_TRUE(cards[0]->Tip().contains(QStringLiteral("\n  missing: ")));
    EXPECT_TRUE(cards[0]->Tip().endsWith(QStringLiteral("\n\nClick to open it in the Mosaic Stitcher and stitch it again.")));

    // The badge of the mosaic with missing panels wears the warning colour, the other does not.
    std::vector<QQuickItem*> badges = Items("BadgeText");
    ASSERT_EQ(badges.size(), 2u);
    // Badges come in the order of the cards, so the first is Veil, the newer recipe and the one
    // with missing panels.
    EXPECT_EQ(badges[0]->property("color").value<QColor>(), Theme::Named(QStringLiteral("WarnBrush")));
    EXPECT_EQ(badges[1]->property("color").value<QColor>(), Theme::colour(QStringLiteral("C_C9D3DD")));

    const QImage grab = Grab();
    grab.save(Q((root_ / "mosaics-page.png").string()));
    std::vector<QQuickItem*> areas = Items("PictureArea");
    ASSERT_EQ(areas.size(), 2u);
    // "No preview" sits in the middle of the first card's area.
    std::vector<QQuickItem*> placeholders = Items("Placeholder");
    ASSERT_EQ(placeholders.size(), 1u);
    const QPointF centre = placeholders[0]->mapToItem(areas[0], QPointF(placeholders[0]->width() / 2,
                                                                         placeholders[0]->height() / 2));
    EXPECT_NEAR(centre.x(), areas[0]->width() / 2, 1.0);
    EXPECT_NEAR(centre.y(), areas[0]->height() / 2, 1.0);
    // The wide preview is letterboxed: dark bands above and below, the picture in the middle.
    QQuickItem* wide = areas[1];
    // Fitted whole, a 600 by 100 picture is only a sixth as high as it is wide, so 5 pixels from
    // the top and bottom edges lie outside it and show the dark ground.
    EXPECT_LT(At(grab, wide, wide->width() / 2, 5).lightness(), 40);
    EXPECT_LT(At(grab, wide, wide->width() / 2, wide->height() - 5).lightness(), 40);
    EXPECT_GT(At(grab, wide, wide->width() / 2, wide->height() / 2).lightness(), 150);

    std::vector<QQuickItem*> tiles = Items("MosaicCard");
    EXPECT_EQ(OpenMenu(tiles[0]), (std::vector<QString>{"Stitch again", "Open its panels", "Remove from the list"}));
    // The menu's entries carry their own card: asking for the stitcher names that card's panels.
    QSignalSpy asked(library_.get(), &LibraryViewModel::mosaicRequested);
    CodeMenuModel* menu = library_->CardMenu(cards[1]);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->MinimumWidth(), 240);
    EXPECT_FALSE(menu->AtPointer());
    // Entry 1 is "Open its panels" and asks with false; entry 0, "Stitch again", asks with true
    // and adds the card, so that the receiver can fetch the recipe behind it.
    menu->run(1);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toStringList(), cards[1]->Panels());
    EXPECT_FALSE(asked[0][1].toBool());
    library_->CardMenu(cards[1])->run(0);
    ASSERT_EQ(asked.count(), 2);
    EXPECT_TRUE(asked[1][1].toBool());
    EXPECT_EQ(asked[1][2].value<QObject*>(), cards[1]);
    // An object that is not a card gets no menu instead of an empty one.
    EXPECT_EQ(library_->CardMenu(library_.get()), nullptr);
    // Stitching it again takes the stored recipe, settings and all, into a fresh stitcher.
    {
        MosaicViewModel stitcher(Q(root_.string()), {}, {}, {}, std::nullopt);
        library_->StitchRecipe(cards[1], &stitcher);
        EXPECT_EQ(stitcher.RecipeId(), std::optional<std::string>("20241001-210000-aaaaaa"));
        // Taking the recipe may have started work on panels that are no real pictures. It is
        // cancelled and given time to end before the stitcher is destroyed at the end of this
        // block.
        stitcher.CancelJob();
        QTest::qWait(200);
    }

    // Forgetting both: the recipes go, the panels stay, and the empty text is back at once.
    const QString veilPanel = cards[0]->Panels()[0];
    // The panel's path was copied out beforehand, because the card it came from leaves the list
    // here.
    library_->ForgetMosaic(cards[0]);
    EXPECT_EQ(vm_->Status(), QStringLiteral("Veil is off the list. Its panels were not touched."));
    EXPECT_FALSE(vm_->StatusIsError);
    // The list is asked for again: with Veil gone, place 0 is now Cygnus wide.
    library_->ForgetMosaic(library_->MosaicCardList()[0]);
    QTest::qWait(30);
    EXPECT_TRUE(MosaicRecipes::List().empty());
    EXPECT_TRUE(QFile::exists(veilPanel));
    EXPECT_FALSE(Visible("StitchedLabel"));
    EXPECT_TRUE(Visible("MosaicsEmpty"));
    EXPECT_EQ(WarningCounter::Count(), 0);
    (void)window;
}

TEST_F(LibraryPagesTest, MosaicProjectsAloneShowTheirSectionOnly) {
    WarningCounter warnings;
    SaveProject("Heart", "mosaic", {"a.fits"});
    // A project of the other kind, which must not be shown among the mosaic projects; one card is
    // expected below, not two.
    SaveProject("M42", "picture", {});
    ASSERT_TRUE(Show("MosaicsView"));
    Wait(library_->RefreshMosaicsAsync());
    QTest::qWait(30);
    EXPECT_FALSE(Visible("MosaicsEmpty"));
    EXPECT_FALSE(Visible("StitchedLabel"));
    EXPECT_TRUE(Visible("SavedProjectsLabel"));
    ASSERT_EQ(Items("MosaicProjectCard").size(), 1u);
    // A project card on this page has no menu.
    EXPECT_TRUE(OpenMenu(Items("MosaicProjectCard")[0]).empty());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

using orvella::testsupport::TextPixels;

TEST_F(LibraryPagesTest, PageAndCardTextsTakeTheirSizes) {
    WarningCounter warnings;
    SaveProject("Heart", "mosaic", {"a.fits"});
    SaveRecipe("20241001-210000-aaaaaa", "Cygnus wide", {"p1.fits"}, 1, std::nullopt);
    PutStack("M 31", "Ha", true, 3, "m31.fits");
    struct Case {
        const char* Page;
        // The object name of the text inside the page. Several cards may share it, and the first
        // visible one is measured.
        const char* Item;
        double Pixels;
    };
    const Case cases[] = {
        {"MosaicsView", "MosaicsIntro", 11.5},      {"MosaicsView", "BadgeText", 9.5},
        {"MosaicsView", "CardTitle", 12},          {"MosaicsView", "CardLine", 10.5},
        {"MyStacksView", "StacksNote", 11.5},      {"MyStacksView", "BadgeText", 9.5},
        {"MyStacksView", "CardTitle", 12},         {"MyStacksView", "CardLine", 10.5},
        {"MyStacksView", "SegmentAll", 11.5},      {"MyStacksView", "SegmentTemporary", 11.5},
        {"MyStacksView", "SegmentSaved", 11.5},
        {"ProjectsView", "ProjectsRootLine", 11.5}, {"ProjectsView", "CardTitle", 12.5},
        {"ProjectsView", "CardLine", 10.5},        {"ProjectsView", "BadgeText", 9.5},
    };
    // The page now on screen. A page is built only when its name changes, so rows for the same
    // page have to stay together in the table.
    std::string shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " " + c.Item);
        if (shown != c.Page) {
            ASSERT_TRUE(Show(c.Page));
            // All three lists are refreshed whichever page is up, so the loop does not need to
            // know which one a page shows.
            Wait(library_->RefreshMosaicsAsync());
            Wait(library_->RefreshLibraryStacksAsync());
            Wait(library_->RefreshLibraryProjectsAsync());
            QTest::qWait(100);
            shown = c.Page;
        }
        const std::vector<QQuickItem*> items = Items(c.Item);
        ASSERT_FALSE(items.empty());
        EXPECT_DOUBLE_EQ(TextPixels(items.front()), c.Pixels);
    }
    // The empty texts, on pages with nothing to list.
    fs::remove_all(ProjectStore::Root());
    fs::remove_all(MosaicRecipes::Folder());
    for (const char* page : {"MosaicsView", "ProjectsView"}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(Show(page));
        Wait(library_->RefreshMosaicsAsync());
        Wait(library_->RefreshLibraryProjectsAsync());
        QTest::qWait(50);
        // Compared as a std::string, because comparing two character pointers would compare
        // addresses and not the names.
        const std::vector<QQuickItem*> empty = Items(page == std::string("MosaicsView") ? "MosaicsEmpty" : "ProjectsEmpty");
        ASSERT_EQ(empty.size(), 1u);
        EXPECT_DOUBLE_EQ(TextPixels(empty.front()), 12.5);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// ---- projects ----

TEST_F(LibraryPagesTest, ProjectsPageListsCardsWithTheirMenusAndOpensItsFolder) {
    WarningCounter warnings;
    ShowPage(LibraryViewModel::kProjectsMode);
    QQuickWindow* window = Show("ProjectsView");
    ASSERT_TRUE(window);
    Wait(library_->RefreshLibraryProjectsAsync());
    EXPECT_TRUE(Visible("ProjectsEmpty"));
    EXPECT_FALSE(Visible("ProjectList"));
    EXPECT_EQ(FindByName(window, QStringLiteral("ProjectsRootLine"))->property("text").toString(),
              Q(ProjectStore::Root().string()));
    auto* empty = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ProjectsEmpty")));
    // The text has to wrap within a column of 460 instead of running the width of the window.
    EXPECT_LE(empty->width(), 460.0);

    // "Open the folder" on a first run makes the folder, then opens it.
    ASSERT_FALSE(fs::exists(ProjectStore::Root()));
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("OpenRootButton")));
    EXPECT_TRUE(fs::is_directory(ProjectStore::Root()));
    // Checked without waiting: making the folder and handing it to the opener both happen within
    // the click.
    EXPECT_EQ(opened_, QStringList{Q(ProjectStore::Root().string())});

    SaveProject("Andromeda", "picture", {});
    SaveProject("Cygnus", "mosaic", {"c1.fits", "c2.fits"});
    // A mosaic without inputs has nothing to stitch, so its menu must lack "Stitch again" although
    // its kind is the same as Cygnus's.
    SaveProject("Empty mosaic", "mosaic", {});
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RefreshButton")));
    // A click gives no future to wait on, so the list is polled until the three cards are there,
    // for two seconds at most.
    for (int i = 0; i < 200 && library_->LibraryProjectList().size() < 3; ++i) QTest::qWait(10);
    QTest::qWait(300);
    EXPECT_FALSE(Visible("ProjectsEmpty"));
    std::vector<QQuickItem*> tiles = Items("ProjectCard");
    ASSERT_EQ(tiles.size(), 3u);
    for (QQuickItem* tile : tiles) {
        // Cards are told apart by title, so this check does not depend on the order in which the
        // page lists them.
        const QString name = tile->property("title").toString();
        const std::vector<QString> labels = OpenMenu(tile);
        SCOPED_TRACE(name.toStdString());
        if (name == QLatin1String("Cygnus"))
            EXPECT_EQ(labels, (std::vector<QString>{"Open in the editor", "Stitch again", "Show folder"}));
        else
            EXPECT_EQ(labels, (std::vector<QString>{"Open in the editor", "Show folder"}));
    }
    // The pictures fill their areas (cropped): the wide preview leaves no band.
    const QImage grab = Grab();
    grab.save(Q((root_ / "projects-page.png").string()));
    QQuickItem* area = Items("PictureArea")[0];
    // Fitted whole, the 300 by 100 preview would leave dark bands here; bright pixels 4 from the
    // top and from the bottom show it is cropped to fill.
    EXPECT_GT(At(grab, area, area->width() / 2, 4).lightness(), 150);
    EXPECT_GT(At(grab, area, area->width() / 2, area->height() - 4).lightness(), 150);

    // Opening a card's picture announces it; the opener's sentence lands as an error.
    library_->SetProjectOpen([](const QString&) {
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("The editor is open: close it to open another picture.")));
    });
    Wait(library_->OpenProjectAsync(library_->LibraryProjectList()[0], true));
    EXPECT_EQ(vm_->Status(), QStringLiteral("The editor is open: close it to open another picture."));
    EXPECT_TRUE(vm_->StatusIsError);
    // Opened: the "Opening…" line goes with its wait, and a line set meanwhile stays.
    const QString name = library_->LibraryProjectList()[0]->Name();
    QString seen;
    library_->SetProjectOpen([&](const QString&) {
        // Read from inside the opener, because the "Opening…" line stands only during the wait and
        // is gone once the future is done.
        seen = vm_->Status();
        return QtFuture::makeReadyFuture(std::optional<QString>());
    });
    Wait(library_->OpenProjectAsync(library_->LibraryProjectList()[0], true));
    EXPECT_EQ(seen, QStringLiteral("Opening the project ") + name + QStringLiteral("…"));
    EXPECT_EQ(vm_->Status(), QString());
    EXPECT_FALSE(vm_->StatusIsError);
    library_->SetProjectOpen([&](const QString&) {
        // Another part of the program writes a line during the wait. The library may clear only
        // its own "Opening…" line, so this one has to survive.
        vm_->SetStatus(QStringLiteral("Night vision is saved."), false);
        return QtFuture::makeReadyFuture(std::optional<QString>());
    });
    Wait(library_->OpenProjectAsync(library_->LibraryProjectList()[0], true));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Night vision is saved."));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(LibraryPagesTest, AFolderThatIsNoProjectSaysWhyItDidNotOpen) {
    SaveProject("Broken", "picture", {});
    fs::remove(ProjectStore::Root() / "Broken" / "project.json");
    std::ofstream(ProjectStore::Root() / "Broken" / "project.json") << "{ not json";
    Wait(library_->RefreshLibraryProjectsAsync());
    // A folder whose project.json cannot be read is left out of the list, so there is no card for
    // it to open.
    ASSERT_TRUE(library_->LibraryProjectList().isEmpty());
    // The card of a project whose folder broke after it was listed.
    SaveProject("Gone", "picture", {});
    Wait(library_->RefreshLibraryProjectsAsync());
    // "Broken" is still on disk but stays unlisted, so card 0 is "Gone".
    ASSERT_EQ(library_->LibraryProjectList().size(), 1);
    fs::remove_all(ProjectStore::Root() / "Gone");
    Wait(library_->OpenProjectAsync(library_->LibraryProjectList()[0], true));
    EXPECT_TRUE(vm_->StatusIsError);
    // Only the start is fixed here; the reason after it comes from whatever error the reading met.
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Could not open the project: "))) << vm_->Status().toStdString();
}

TEST_F(LibraryPagesTest, AProjectsFolderThatCannotBeListedIsNamedAndTheCardsStay) {
    SaveProject("Andromeda", "picture", {});
    Wait(library_->RefreshLibraryProjectsAsync());
    ASSERT_EQ(library_->LibraryProjectList().size(), 1);
    // Kept to compare by address later: after a failed listing the very same card object must
    // still be there, not a new one with equal contents.
    ProjectCard* shown = library_->LibraryProjectList()[0];
    // The listing fails as ProjectStore::List does on a folder the system refuses to open; any other
    // failure is not reported and leaves the cards as they were too.
    struct Case {
        const char* name;
        std::function<std::vector<ProjectInfo>()> list;
        // The line expected on the status, empty where the failure is not to be reported; the
        // error flag is expected to follow from that.
        QString status;
    };
    const QString refused = QStringLiteral("Could not read ") + Q(ProjectStore::Root().string()) +
                            QStringLiteral(": Permission denied.");
    for (const Case& c : {Case{"refused", [] () -> std::vector<ProjectInfo> { throw engine::IoError("Permission denied."); },
                               refused},
                          Case{"filesystem", [] () -> std::vector<ProjectInfo> {
                                   // Its own message would also carry the word "listing". The
                                   // status is expected to have just the reason, with a full stop,
                                   // the same sentence as for the IoError.
                                   throw fs::filesystem_error("listing", std::make_error_code(std::errc::permission_denied));
                               }, refused},
                          Case{"other", [] () -> std::vector<ProjectInfo> { throw engine::InvalidDataError("bad"); },
                               QString()}}) {
        SCOPED_TRACE(c.name);
        vm_->SetStatus(QString(), false);
        library_->SetProjectListing(c.list);
        // Made anew for each case, so the count covers that refresh alone; 0 means bindings were
        // not told of a change that did not happen.
        QSignalSpy listChanged(library_.get(), &LibraryViewModel::LibraryProjectsChanged);
        Wait(library_->RefreshLibraryProjectsAsync());
        EXPECT_EQ(vm_->Status(), c.status);
        EXPECT_EQ(vm_->StatusIsError, !c.status.isEmpty());
        ASSERT_EQ(library_->LibraryProjectList().size(), 1);
        EXPECT_EQ(library_->LibraryProjectList()[0], shown);
        EXPECT_EQ(listChanged.count(), 0);
    }
    // A listing that works again refills the page.
    library_->SetProjectListing(nullptr);
    Wait(library_->RefreshLibraryProjectsAsync());
    ASSERT_EQ(library_->LibraryProjectList().size(), 1);
    EXPECT_EQ(library_->LibraryProjectList()[0]->Name(), QStringLiteral("Andromeda"));
}

TEST_F(LibraryPagesTest, AFolderThatCannotBeMadeIsReportedAndNotOpened) {
    // The documents folder is a file: the projects folder cannot be made under it.
    const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied into a string before the variable is changed, because the pointer from getenv may no
    // longer hold the old value after setenv.
    const std::string saved = docs ? docs : "";
    const fs::path blocker = root_ / "blocker";
    Touch(blocker);
    ::setenv("XDG_DOCUMENTS_DIR", blocker.c_str(), 1);
    // Runs to its end within the call, so the variable is put back right after it and before the
    // checks.
    library_->OpenProjectsRoot();
    ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    EXPECT_TRUE(vm_->StatusIsError);
    EXPECT_FALSE(vm_->Status().isEmpty());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST(CardPictureTest, FitsWholeOrFillsCropped) {
    // To fit, the smaller of the two scales counts: 240 / 600 = 0.4 against 150 / 100 = 1.5. That
    // gives 240 by 40, with (150 - 40) / 2 = 55 left above.
    const QRectF fit = CardPicture::Target(QSizeF(600, 100), QSizeF(240, 150), false);
    EXPECT_DOUBLE_EQ(fit.width(), 240);
    EXPECT_DOUBLE_EQ(fit.height(), 40);
    EXPECT_DOUBLE_EQ(fit.top(), 55);
    // To fill, the larger scale counts: 1.5 gives 900 by 150. The extra width hangs over equally
    // on both sides, so the left edge is at (240 - 900) / 2 = -330.
    const QRectF fill = CardPicture::Target(QSizeF(600, 100), QSizeF(240, 150), true);
    EXPECT_DOUBLE_EQ(fill.height(), 150);
    EXPECT_DOUBLE_EQ(fill.width(), 900);
    EXPECT_DOUBLE_EQ(fill.left(), -330);
}

TEST(CardPictureTest, PicturesPassTheNightPaletteWhileItIsOn) {
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(QColor(40, 60, 220));
    // Night vision is a setting of the whole process, so it is remembered here and put back before
    // the checks, for the tests that run after this one.
    const bool was = NightVision::Enabled();
    NightVision::SetEnabled(true);
    const QColor night = CardPicture::ForScreen(blue).pixelColor(1, 1);
    NightVision::SetEnabled(false);
    const QColor day = CardPicture::ForScreen(blue).pixelColor(1, 1);
    NightVision::SetEnabled(was);
    // Even a mostly blue pixel must come out in red alone: green and blue are exactly 0, while
    // some red remains so that the picture can still be seen.
    EXPECT_EQ(night.green(), 0);
    EXPECT_EQ(night.blue(), 0);
    EXPECT_GT(night.red(), 0);
    // With the palette off the colour passes through unchanged, which also shows that the first
    // call did not alter the source picture.
    EXPECT_EQ(day, QColor(40, 60, 220));
}

}  // namespace
}  // namespace halvora::app::views
