// The mosaic view model on the real stitcher with the 2×2 fixture: adding files, stitching,
// saving in every format (astropy, tiffinfo and the files' first bytes as outside readers),
// recipes, fine-tuning, crops, the editor source and the workflow hand-back.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <iterator>
#include <regex>

#include "MosaicFixture.h"
#include "app/edit/EditorSource.h"
#include "app/projects/MosaicRecipes.h"
#include "base/SyncPaths.h"
#include "core/Error.h"

namespace {

using namespace orvella::mosaictest;
using halvora::app::MosaicPanelItem;

// Returns at most n bytes. A shorter file gives a shorter string, and a file that cannot be opened
// gives an empty one, so a comparison with a signature fails in the test instead of reading stray
// bytes.
std::string FirstBytes(const fs::path& file, size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Error output is merged into the text and the exit status is ignored. If a tool is not installed,
// the shell's message comes back, the expected words are not in it, and the failing check prints
// the reason. Callers must quote paths themselves.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// All tests of this suite work on one view model that is stitched once. What a test changes is
// still there for the next, so each one puts back what others rely on: trims are reset, the crop
// delay is restored and a moved recipe folder is returned. A test that adds or removes panels
// needs a view model of its own.
class MosaicStitched : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(FixturePanels().size(), 4u);
        vm_ = std::make_unique<MosaicViewModel>(QStringLiteral("/tmp"), halvora::app::MosaicChoiceProvider{},
                                                QStringList{}, MosaicViewModel::OpenWorkflowCallback{}, std::nullopt);
        // Repeats inside one list, and the same file under another letter case, are one panel each.
        QStringList files = FixtureList();
        // A link to the first panel whose name differs only in letter case. It is removed first
        // because create_symlink throws if the name already exists, as it does when the test
        // folder is used for a second run.
        const fs::path upper = FixturePanels()[0].parent_path() / "PANEL_0.FITS";
        fs::remove(upper);
        fs::create_symlink(FixturePanels()[0], upper);
        // The list now has seven entries: the four panels, two repeats and the link. Four panels
        // must come out of it.
        files << files[0] << QString::fromStdString(upper.string()) << files[2];
        vm_->AddFilesAsync(files);
        // Adding runs as a job whose results arrive through the event loop. Stitching before it
        // has ended would start without the full set of panels.
        ASSERT_TRUE(WaitIdle(*vm_));
        ASSERT_EQ(vm_->PanelCount(), 4) << vm_->Status().toStdString();
        vm_->StitchAsync();
        ASSERT_TRUE(WaitIdle(*vm_));
        ASSERT_TRUE(vm_->HasResult()) << vm_->Status().toStdString();
        // This suite needs ORVELLA_TEST_ROOT to be set; unlike the panel folder, this path has no
        // fallback to the temporary folder.
        out_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "saved";
        fs::create_directories(out_);
    }
    // Destroys the view model while the test run is still going, not during static destruction
    // after main.
    static void TearDownTestSuite() { vm_.reset(); }

    // Returns once the job has ended and its last step has run, so that file and status are final.
    // The assertion inside ends only this helper, not the test that called it.
    static void Save(const fs::path& path, bool linear) {
        vm_->SaveResultAsync(QString::fromStdString(path.string()), linear);
        ASSERT_TRUE(WaitIdle(*vm_));
    }

    // Static because googletest makes a new fixture object for each test; ordinary members would
    // be lost between them.
    static std::unique_ptr<MosaicViewModel> vm_;
    static fs::path out_;
};
std::unique_ptr<MosaicViewModel> MosaicStitched::vm_;
fs::path MosaicStitched::out_;

TEST_F(MosaicStitched, AStitchShowsThePreviewAndStoresARecipe) {
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Mosaic complete: 4 panels · "))) << vm_->Status().toStdString();
    EXPECT_TRUE(vm_->ShowPreviewView());
    EXPECT_FALSE(vm_->PreviewBitmap().IsNull());
    EXPECT_EQ(vm_->PreviewWidth(), vm_->CurrentResult()->Width);
    ASSERT_TRUE(vm_->RecipeId().has_value());
    // regex_match must cover the whole id: eight digits, six digits and six lowercase hex digits.
    // The id is also the file name of the recipe and of its preview.
    EXPECT_TRUE(std::regex_match(*vm_->RecipeId(), std::regex(R"(\d{8}-\d{6}-[0-9a-f]{6})")));
    const fs::path recipe = halvora::app::SyncPaths::LocalDirectory() / "mosaics" / (*vm_->RecipeId() + ".json");
    // The file is read by Python's own JSON parser, so a mistake shared by the program's writer
    // and reader cannot hide. RunPython returns error output too, so a traceback or a warning also
    // breaks the exact comparison below.
    const std::string read = RunPython("import json\nd=json.load(open('" + recipe.string() +
                                       "'))\nprint(d['format'], d['title'], len(d['panels']), d['width'])");
    EXPECT_EQ(read, "orvella-mosaic Field · L (4 panels) 4 " + std::to_string(vm_->CurrentResult()->Width) + "\n");
    EXPECT_TRUE(fs::exists(halvora::app::SyncPaths::LocalDirectory() / "mosaics" / (*vm_->RecipeId() + ".png")));
}

TEST_F(MosaicStitched, WorkersComposeFromCopiesOfThePanels) {
    const auto result = vm_->CurrentResult();
    const auto items = vm_->Panels()->Items<MosaicPanelItem>();
    // The comparisons in this test are between shared pointers, so they tell whether two places
    // hold the same object, not whether the values are equal. Because the workers have copies, a
    // trim set in the window during a job cannot change a panel that a worker is reading.
    ASSERT_EQ(result->Layout->Panels.size(), size_t(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        // The plan the canvas paints is the UI's own panels ...
        EXPECT_EQ(result->Layout->Panels[size_t(i)], items[i]->Panel());
        EXPECT_EQ(items[i]->Panel()->Footprint.size(), 4u);
        // ... while the warped panels the workers read hold copies.
        for (const auto& w : result->WarpedPanels) EXPECT_NE(w->Panel, items[i]->Panel());
    }
}

TEST_F(MosaicStitched, FitsWithWcsAndObject) {
    const fs::path file = out_ / "mosaic.fts";
    Save(file, false);
    EXPECT_EQ(vm_->Status(), QStringLiteral("Saved mosaic to mosaic.fts."));
    const auto r = vm_->CurrentResult();
    // numpy gives the shape as (height, width), the reverse of the usual order. Two axes and no
    // third show that a mono mosaic is written as a plain image.
    const std::string read = RunPython(
        "from astropy.io import fits\nfrom astropy.wcs import WCS\nh=fits.open('" + file.string() +
        "')[0]\nw=WCS(h.header)\nprint(h.header['OBJECT'], h.data.shape, w.wcs.ctype[0], w.has_celestial)");
    EXPECT_EQ(read, "Mosaic (4 panels) (" + std::to_string(r->Height) + ", " + std::to_string(r->Width) +
                        ") RA---TAN True\n");
    // The data goes to a ".part" file first; after a successful save none may be left behind.
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(MosaicStitched, TiffFloatOrSixteenBitByTheFlag) {
    // The upper-case ending must be recognised as TIFF as well. The flag then picks the sample
    // format: 32-bit float for linear, 16-bit for stretched.
    const fs::path linear = out_ / "linear.tiff", stretched = out_ / "stretched.TIFF";
    Save(linear, true);
    Save(stretched, false);
    const std::string a = Shell("tiffinfo '" + linear.string() + "'");
    const std::string b = Shell("tiffinfo '" + stretched.string() + "'");
    EXPECT_NE(a.find("Bits/Sample: 32"), std::string::npos) << a;
    EXPECT_NE(a.find("IEEE floating point"), std::string::npos) << a;
    EXPECT_NE(b.find("Bits/Sample: 16"), std::string::npos) << b;
}

TEST_F(MosaicStitched, JpegAndJpegXl) {
    const fs::path jpeg = out_ / "mosaic.jpeg", jxl = out_ / "mosaic.jxl";
    Save(jpeg, true);  // the flag only concerns TIFF names
    Save(jxl, false);
    EXPECT_EQ(FirstBytes(jpeg, 3), std::string("\xFF\xD8\xFF", 3));
    const std::string j = FirstBytes(jxl, 2);
    // A JPEG XL file is either a bare codestream, starting FF 0A, or a container, starting with a
    // signature box. Both are valid, so either passes. The lengths are given because the second
    // signature begins with zero bytes, which would end a C string at once.
    EXPECT_TRUE(j == std::string("\xFF\x0A", 2) || FirstBytes(jxl, 8) == std::string("\0\0\0\x0CJXL ", 8));
}

// Any other name holds a 16-bit TIFF under that very name.
TEST_F(MosaicStitched, AnyOtherNameHoldsASixteenBitTiffUnderThatName) {
    // One name has an ending that is not offered as a format and one has no ending at all. Neither
    // may gain a ".tif", since the user would then not find the file under the name they chose.
    for (const char* name : {"mosaic.png", "mosaic"}) {
        const fs::path file = out_ / name;
        Save(file, false);
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_FALSE(fs::exists(file.string() + ".tif")) << name;
        const std::string info = Shell("tiffinfo '" + file.string() + "'");
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        EXPECT_EQ(vm_->Status(), QStringLiteral("Saved mosaic to ") + QString::fromUtf8(name) + QStringLiteral(".")) << name;
    }
}

TEST_F(MosaicStitched, AFailedFitsSaveLeavesTheEarlierFile) {
    const fs::path file = out_ / "keep.fits";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // save begins. It must survive, because the target is only replaced once the new file is
    // complete.
    std::ofstream(file) << "earlier";
    fs::create_directories(file.string() + ".part");  // the writer cannot make its ".part" file
    Save(file, false);
    EXPECT_TRUE(vm_->StatusIsError());
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Saving mosaic failed: "))) << vm_->Status().toStdString();
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
    fs::remove_all(file.string() + ".part");
}

TEST_F(MosaicStitched, ARecipeThatCannotBeWrittenIsNotedAndTheSaveGoesOn) {
    const fs::path folder = halvora::app::SyncPaths::LocalDirectory() / "mosaics";
    const fs::path moved = folder.string() + ".away";
    fs::rename(folder, moved);
    // With a regular file under the folder's name, nothing can be created inside it. This fails
    // for every user, while taking away write permission would not stop a test run as root.
    std::ofstream(folder) << "a file where the folder was";
    const fs::path file = out_ / "still.fits";
    Save(file, false);
    EXPECT_TRUE(fs::exists(file));
    // The mosaic itself was written, yet the status counts as an error, so the lost recipe does
    // not go unnoticed. The text names both outcomes.
    EXPECT_TRUE(vm_->StatusIsError());
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Saved mosaic to still.fits. The mosaic recipe was not saved: ")))
        << vm_->Status().toStdString();
    // Handing the mosaic to the editor stores the recipe first: its failure comes before any
    // editor source is made.
    EXPECT_THROW(vm_->CreateEditorSource(), std::exception);
    // The order matters: a folder cannot be renamed onto an existing file. The tests that follow
    // look for their recipes here.
    fs::remove(folder);
    fs::rename(moved, folder);
}

TEST_F(MosaicStitched, FineTuningWritesScaledTrimsAndCoalescesPreviews) {
    auto items = vm_->Panels()->Items<MosaicPanelItem>();
    vm_->SetSelectedPanel(items[1]);
    EXPECT_TRUE(vm_->CanTweakSelectedPanel());
    vm_->SetPanelBrightness(100);
    // The slider runs in percent, so 100 is stored as 1.0.
    EXPECT_DOUBLE_EQ(items[1]->Panel()->Brightness, 1.0);
    EXPECT_FALSE(vm_->ShowPanelOutline());
    vm_->SetPanelSaturation(5);
    // 5 percent would be 0.05; the stored trim stops at its lower limit of 0.1.
    EXPECT_DOUBLE_EQ(items[1]->Panel()->Saturation, 0.1);
    EXPECT_TRUE(vm_->SelectedPanelHasTrim());
    vm_->SetSelectedPanel(items[0]);
    // The sliders follow the selection: this panel has no trim, so they stand at neutral. With
    // nothing selected they are neutral too, which is 0 for brightness but 100 for saturation. The
    // trim of panel 1 stays with its panel and returns on selecting it again.
    EXPECT_DOUBLE_EQ(vm_->PanelBrightness(), 0);
    vm_->SetSelectedPanel(nullptr);
    EXPECT_DOUBLE_EQ(vm_->PanelSaturation(), 100);
    vm_->SetSelectedPanel(items[1]);
    EXPECT_DOUBLE_EQ(vm_->PanelBrightness(), 100);
    EXPECT_DOUBLE_EQ(vm_->PanelSaturation(), 10);  // the trim's clamp at 0.1, shown again
    vm_->ResetSelectedPanelTrim();
    EXPECT_DOUBLE_EQ(vm_->PanelBrightness(), 0);
    EXPECT_DOUBLE_EQ(vm_->PanelSaturation(), 100);
    EXPECT_FALSE(vm_->SelectedPanelHasTrim());
    // A burst: the first change renders at once, the other nineteen fold into one more render.
    ASSERT_TRUE(WaitFor([&] { return vm_->RealtimeRenders() > 0; }));
    // The changes above may still have a render waiting. The pause and the event rounds let it
    // finish, so that it is not counted as part of the burst.
    QThread::msleep(500);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const int before = vm_->RealtimeRenders();
    const auto bitmapBefore = vm_->PreviewBitmap();
    // No events are handled between these calls, so all twenty arrive before any render can report
    // back.
    for (int i = 1; i <= 20; ++i) vm_->SetPanelBackground(i);
    // The burst's renders end on a new preview, however long a busy machine takes; then any
    // render more that the burst would wrongly start has its moment to show.
    ASSERT_TRUE(WaitFor([&] { return vm_->PreviewBitmap() != bitmapBefore; }));
    QThread::msleep(2000);
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // At most two renders: one for the first change and one for everything after it. The stored
    // value is that of the last call, 20 / 100 = 0.2, so folding the calls together must not drop
    // the end of the burst.
    EXPECT_LE(vm_->RealtimeRenders() - before, 2);
    EXPECT_DOUBLE_EQ(items[1]->Panel()->Background, 0.2);
    EXPECT_NE(vm_->PreviewBitmap(), bitmapBefore);
    EXPECT_TRUE(vm_->FullResolutionOutOfDate());

    // Leaving fine-tuning recomposes once; a second save right after runs no job.
    vm_->EnsureFullResolutionTrimAppliedAsync();
    // Checked without running the event loop in between: the job has to count as busy by the time
    // the call returns, or a second action could slip in.
    EXPECT_TRUE(vm_->Busy());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Applying panel adjustments to full-resolution mosaic…"));
    ASSERT_TRUE(WaitIdle(*vm_));
    EXPECT_FALSE(vm_->FullResolutionOutOfDate());
    // Nothing has changed since the last composition, so the future is already finished and no job
    // starts.
    QFuture<void> again = vm_->EnsureFullResolutionTrimAppliedAsync();
    EXPECT_TRUE(again.isFinished());
    EXPECT_FALSE(vm_->Busy());
    vm_->ResetSelectedPanelTrim();
}

TEST_F(MosaicStitched, CropsFollowTheLastViewAfterTheDebounce) {
    std::vector<std::function<void()>> timers;
    // The debounce delay is replaced by a list, so the test decides when each timer fires. The
    // callback refers to a local variable and therefore has to be taken out again before the test
    // ends.
    vm_->SetCropDelayForTesting([&](std::function<void()> fire) { timers.push_back(std::move(fire)); });
    ASSERT_TRUE(WaitFor([&] { return !vm_->Busy(); }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const auto r = vm_->CurrentResult();
    // Zoom 1 on a preview the size of the mosaic: no crop is needed.
    vm_->PreviewViewChanged(0, 0, r->Width, r->Height, double(vm_->PreviewBitmap().Width()) / r->Width);
    EXPECT_TRUE(timers.empty());
    EXPECT_TRUE(vm_->PreviewCrop().IsNull());
    // Magnified views: three changes, only the last renders.
    vm_->PreviewViewChanged(10, 10, 100, 80, 4);
    vm_->PreviewViewChanged(20, 20, 100, 80, 4);
    vm_->PreviewViewChanged(40, 30, 100, 80, 4);
    // Each view change sets a timer of its own, and earlier ones are not cancelled. When all three
    // fire in order, the first two find that a newer view has come and do nothing, which leaves
    // one render.
    ASSERT_EQ(timers.size(), 3u);
    const int before = vm_->CropRenders();
    for (auto& t : timers) t();
    ASSERT_TRUE(WaitFor([&] { return !vm_->PreviewCrop().IsNull(); }, 20000));
    EXPECT_EQ(vm_->CropRenders() - before, 1);
    const QRect w = vm_->CropWindow();
    // The crop is larger than the view by 15% on each side: 15 of 100 across and 12 of 80 down.
    // From (40, 30) this gives x 25, y 18, width 130 and height 104. The bitmap is 130 wide as
    // well, one pixel for each mosaic pixel.
    EXPECT_EQ(w, QRect(25, 18, 130, 104));
    EXPECT_EQ(vm_->PreviewCropRect(), QRectF(25, 18, 130, 104));
    EXPECT_EQ(vm_->PreviewCrop().Width(), 130);
    vm_->SetCropDelayForTesting({});
}

TEST_F(MosaicStitched, TheEditorGetsCopiesOfThePlanesAndTheWorkflowGetsTheResultOnce) {
    const fs::path recipes = halvora::app::SyncPaths::LocalDirectory() / "mosaics";
    auto recipeFiles = [&] {
        int n = 0;
        // Only the JSON files count, as each recipe also has a PNG beside it.
        for (const auto& entry : fs::directory_iterator(recipes)) n += entry.path().extension() == ".json";
        return n;
    };
    const auto id = vm_->RecipeId();
    ASSERT_TRUE(id.has_value());
    const int stored = recipeFiles();
    const auto source = vm_->CreateEditorSource();
    // Opening the editor stores this mosaic's recipe again, over the same files.
    EXPECT_EQ(vm_->RecipeId(), id);
    EXPECT_EQ(recipeFiles(), stored);
    ASSERT_TRUE(source.has_value());
    const auto r = vm_->CurrentResult();
    EXPECT_EQ(source->Title, QStringLiteral("Mosaic (4 panels)"));
    EXPECT_EQ(source->FileStem, QStringLiteral("Mosaic_4panels"));
    EXPECT_EQ(source->Kind, QStringLiteral("mosaic"));
    EXPECT_TRUE(source->FitFullResolution);
    ASSERT_EQ(source->Picture.Planes.size(), r->Planes.size());
    for (size_t i = 0; i < r->Planes.size(); ++i) {
        // Different addresses with equal contents: the editor owns real copies. Sharing the planes
        // would let an edit write into the stitched result, which the change to one sample below
        // tries out.
        EXPECT_NE(source->Picture.Planes[i]->data(), r->Planes[i].data()) << i;
        EXPECT_TRUE(*source->Picture.Planes[i] == r->Planes[i]) << i;
    }
    // A change the editor makes to its picture leaves the stitched result as it was.
    const float before = r->Planes[0][0];
    (*source->Picture.Planes[0])[0] = before + 1;
    EXPECT_EQ(vm_->CurrentResult()->Planes[0][0], before);
    ASSERT_EQ(source->Inputs->size(), 4);

    int calls = 0;
    // 99 is a start value that no correct call leaves in place, so the 0 checked later must have
    // been set by the callback. Both counters are declared before the view model, as its callback
    // refers to them.
    size_t trims = 99;
    MosaicViewModel tune(QStringLiteral("/tmp"), r, vm_->BuildOptions(),
                         [&](const MosaicViewModel::PlaneSet& planes, const MosaicViewModel::Trims& t) {
                             ++calls;
                             trims = t.size();
                             EXPECT_EQ(planes.size(), r->Planes.size());
                         });
    EXPECT_FALSE(tune.PreviewBitmap().IsNull());
    tune.ApplyToWorkflowAsync();
    // The second call comes before the event loop has run, like a double click. The result may
    // still be handed over only once, and the event rounds after the wait give a second hand-over
    // time to show itself.
    tune.ApplyToWorkflowAsync();
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(trims, 0u);
    // A workflow step's mosaic is no recipe of its own.
    ASSERT_TRUE(tune.CreateEditorSource().has_value());
    EXPECT_FALSE(tune.RecipeId().has_value());
    // The number of recipe files is the same as at the start, so neither the editor nor the
    // workflow step has added one.
    EXPECT_EQ(recipeFiles(), stored);
}

// The line of a stitch goes with its mosaic: removing a panel or clearing them all ends it; a
// stitch again brings its own line.
TEST(MosaicStitchLine, ItGoesWithTheMosaicAndComesWithTheNextStitch) {
    // A view model of its own, since this test removes panels that the shared one has to keep.
    MosaicViewModel vm(QStringLiteral("/tmp"), halvora::app::MosaicChoiceProvider{}, QStringList{},
                       MosaicViewModel::OpenWorkflowCallback{}, std::nullopt);
    // An assertion in a lambda leaves only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The whole list is added each time: after
    // one panel was removed, the three still present are skipped as repeats and the total is four
    // again.
    const auto stitch = [&] {
        vm.AddFilesAsync(FixtureList());
        ASSERT_TRUE(WaitIdle(vm));
        vm.StitchAsync();
        ASSERT_TRUE(WaitIdle(vm));
        ASSERT_TRUE(vm.Status().startsWith(QStringLiteral("Mosaic complete: 4 panels · "))) << vm.Status().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(stitch());
    vm.RemovePanel(vm.Panels()->Items<MosaicPanelItem>()[3]);
    ASSERT_TRUE(WaitIdle(vm));
    EXPECT_FALSE(vm.Status().startsWith(QStringLiteral("Mosaic complete: "))) << vm.Status().toStdString();
    ASSERT_NO_FATAL_FAILURE(stitch());
    vm.ClearPanels();
    // Clearing needs no wait: the hint is there as soon as the call returns, and it is not an
    // error.
    EXPECT_EQ(vm.Status(), QStringLiteral("Select targets from your session list or add FITS/XISF panel files to stitch a mosaic."));
    EXPECT_FALSE(vm.StatusIsError());
    ASSERT_NO_FATAL_FAILURE(stitch());
}

// A recipe opened again and stitched is this mosaic; once its panels are gone (cleared, or
// removed one by one), the panels added next make a mosaic of their own, stored beside the
// reopened one instead of over it.
struct EmptyingCase {
    const char* name;
    // Has to leave the view model with no panels; the test checks this before it goes on.
    std::function<void(MosaicViewModel&)> empty;
};

TEST(MosaicRecipeReopened, EmptyingItsPanelsStartsANewRecipe) {
    const auto readAll = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const EmptyingCase cases[] = {
        {"clear", [](MosaicViewModel& vm) { vm.ClearPanels(); }},
        {"remove each", [](MosaicViewModel& vm) {
             // The items are fetched anew in each round, because a removal changes the list. The
             // wait lets any work started by the removal end before the next one.
             while (vm.PanelCount() > 0) {
                 vm.RemovePanel(vm.Panels()->Items<MosaicPanelItem>().front());
                 ASSERT_TRUE(WaitIdle(vm));
             }
         }},
    };
    for (const EmptyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string firstId;
        {
            // The inner block destroys this view model before its recipe is loaded, so the
            // reopened one has only the stored file to go by.
            MosaicViewModel first(QStringLiteral("/tmp"), halvora::app::MosaicChoiceProvider{}, QStringList{},
                                  MosaicViewModel::OpenWorkflowCallback{}, std::nullopt);
            first.AddFilesAsync(FixtureList());
            ASSERT_TRUE(WaitIdle(first));
            first.StitchAsync();
            ASSERT_TRUE(WaitIdle(first));
            ASSERT_TRUE(first.RecipeId().has_value()) << first.Status().toStdString();
            firstId = *first.RecipeId();
        }
        const fs::path folder = halvora::app::MosaicRecipes::Folder();
        const fs::path firstFile = folder / (firstId + ".json");
        const halvora::app::MosaicRecipe recipe = halvora::app::MosaicRecipes::Load(firstFile);

        MosaicViewModel reopened(QStringLiteral("/tmp"), halvora::app::MosaicChoiceProvider{}, QStringList{},
                                 MosaicViewModel::OpenWorkflowCallback{}, recipe);
        // No stitch is asked for here: opening a view model with a recipe adds the panels and
        // stitches them by itself.
        ASSERT_TRUE(WaitIdle(reopened));
        ASSERT_TRUE(reopened.HasResult()) << reopened.Status().toStdString();
        EXPECT_EQ(reopened.RecipeId(), std::optional<std::string>(firstId));
        // Taken after reopening, since that stitch may store the recipe again. From here on the
        // file and its preview must not change by a single byte.
        const std::string stored = readAll(firstFile);
        const std::string storedPreview = readAll(halvora::app::MosaicRecipes::PreviewOf(firstId));
        ASSERT_FALSE(stored.empty());

        ASSERT_NO_FATAL_FAILURE(c.empty(reopened));
        ASSERT_EQ(reopened.PanelCount(), 0);
        QStringList others = FixtureList();
        // The same files in reverse make the new recipe recognisable: its first panel is the last
        // one of the original list. Leftover panels or an old order would show up there.
        std::reverse(others.begin(), others.end());
        reopened.AddFilesAsync(others);
        ASSERT_TRUE(WaitIdle(reopened));
        reopened.StitchAsync();
        ASSERT_TRUE(WaitIdle(reopened));
        ASSERT_TRUE(reopened.HasResult()) << reopened.Status().toStdString();
        ASSERT_TRUE(reopened.RecipeId().has_value());
        // If the id outlived the emptied panels, the new mosaic would be stored over the reopened
        // recipe.
        EXPECT_NE(*reopened.RecipeId(), firstId);
        // The reopened recipe is as it was, and the library lists both.
        EXPECT_EQ(readAll(firstFile), stored);
        EXPECT_EQ(readAll(halvora::app::MosaicRecipes::PreviewOf(firstId)), storedPreview);
        std::vector<std::string> listed;
        for (const auto& r : halvora::app::MosaicRecipes::List()) listed.push_back(r.Id);
        EXPECT_NE(std::find(listed.begin(), listed.end(), firstId), listed.end());
        EXPECT_NE(std::find(listed.begin(), listed.end(), *reopened.RecipeId()), listed.end());
        const auto second = halvora::app::MosaicRecipes::Load(folder / (*reopened.RecipeId() + ".json"));
        ASSERT_EQ(second.Panels.size(), 4u);
        EXPECT_EQ(QString::fromStdString(second.Panels.front()), others.front());
        // Stitching the new mosaic again keeps to its own recipe.
        const std::string secondId = *reopened.RecipeId();
        // The opposite case: with its panels still in place, a repeated stitch keeps the id and
        // does not add a recipe each time.
        reopened.StitchAsync();
        ASSERT_TRUE(WaitIdle(reopened));
        EXPECT_EQ(reopened.RecipeId(), std::optional<std::string>(secondId));
        EXPECT_EQ(readAll(firstFile), stored);
    }
}

}  // namespace

namespace {

// A 3×3 stitched by the window's view model at its default settings and saved as FITS: astropy
// maps points 10 px inside every panel's edge crop, on all four sides, through the panel's WCS
// and the mosaic's, and finds mosaic data at each of them.
TEST(MosaicThreeByThree, EveryPanelReachesTheMosaicUpToItsEdgeCrop) {
    const char* root = std::getenv("ORVELLA_TEST_ROOT");
    const fs::path dir = fs::path(root ? root : fs::temp_directory_path().string()) / "mosaic-grid3";
    fs::create_directories(dir);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/mosaic_panels.py' --out '" + dir.string() +
                                "' --grid 3 --width 2400 --height 1800 --stars 3000 > /dev/null 2>&1";
    // A failed generator stops the test here, before missing files can look like a fault of the
    // stitcher.
    ASSERT_EQ(std::system(command.c_str()), 0);
    QStringList files;
    for (int k = 0; k < 9; ++k) files << QString::fromStdString((dir / ("panel_" + std::to_string(k) + ".fits")).string());
    MosaicViewModel vm(QStringLiteral("/tmp"), halvora::app::MosaicChoiceProvider{}, QStringList{},
                       MosaicViewModel::OpenWorkflowCallback{}, std::nullopt);
    vm.AddFilesAsync(files);
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_EQ(vm.PanelCount(), 9) << vm.Status().toStdString();
    vm.StitchAsync();
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_TRUE(vm.HasResult()) << vm.Status().toStdString();
    const fs::path saved = dir / "mosaic.fits";
    vm.SaveResultAsync(QString::fromStdString(saved.string()), true);
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_TRUE(fs::exists(saved)) << vm.Status().toStdString();
    // For a panel 800 px wide, ex is 20 + 10 = 30, so the points lie just inside the 2.5% crop.
    // Nineteen points on each of four sides make 76 per panel and 684 in all. Each goes from panel
    // pixel to sky and on to a mosaic pixel, which must lie in the image, be finite and be above
    // zero. The panel number is noted for each miss, so a failure names the panels concerned.
    const std::string read = RunPython(
        "import math, numpy as np\nfrom astropy.io import fits\nfrom astropy.wcs import WCS\n"
        "m = fits.open('" + saved.string() + "')[0]\nmw = WCS(m.header, naxis=2)\n"
        "data = m.data if m.data.ndim == 2 else m.data[0]\nmissing = []\n"
        "for k in range(9):\n"
        "    p = fits.open('" + dir.string() + "/panel_%d.fits' % k)[0]\n"
        "    h, w = p.data.shape\n    pw = WCS(p.header)\n"
        "    ex, ey = round(0.025 * w) + 10, round(0.025 * h) + 10\n"
        "    t = np.linspace(0.05, 0.95, 19)\n"
        "    pts = [(ex, y) for y in t * (h - 1)] + [(w - 1 - ex, y) for y in t * (h - 1)] + "
        "[(x, ey) for x in t * (w - 1)] + [(x, h - 1 - ey) for x in t * (w - 1)]\n"
        "    ra, dec = pw.wcs_pix2world(np.array(pts), 0).T\n"
        "    mx, my = mw.wcs_world2pix(ra, dec, 0)\n"
        "    for x, y in zip(mx, my):\n"
        "        ix, iy = int(round(x)), int(round(y))\n"
        "        ok = 0 <= iy < data.shape[0] and 0 <= ix < data.shape[1] and np.isfinite(data[iy, ix]) and data[iy, ix] > 0\n"
        "        if not ok: missing.append(k)\n"
        "print('uncovered', len(missing), sorted(set(missing)))\n");
    EXPECT_EQ(read, "uncovered 0 []\n");
}

}  // namespace
