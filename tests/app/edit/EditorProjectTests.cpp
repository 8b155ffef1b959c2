// Saving an edit as a project: the name from the title and the next free folder, the files of
// each layer layout, a resave that copies no input again, a failed save that keeps the editor
// untied, and the texts the window shows. project.json is read back with the project store.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "EditorFixtures.h"
#include "app/edit/EditorLauncher.h"
#include "app/edit/EditorViewModel.h"
#include "frames/FitsReader.h"
#include "projects/ProjectOpenerSource.h"
#include "projects/ProjectStore.h"
#include "shell/NightVision.h"
#include "solve/PlateSolution.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace engine = halvora::engine;
namespace fs = std::filesystem;

namespace {

// Saves edits as project folders under the store's root, then reads them back through the store, a
// new editor, a separate process, or Python's astropy and PIL. Helpers start those programs and
// return their output as numbers or JSON, so the files are judged by readers other than the editor
// that wrote them. Each test uses a project name of its own, because the root is shared and a
// taken name would send the save to another folder.
bool Save(EditorViewModel& vm, const std::optional<QString>& name = std::nullopt) {
    QFuture<bool> done = vm.SaveProjectAsync(name);
    // qWaitFor keeps the event loop running, so parts of the save that finish on this thread can
    // go on. Blocking on the future would hold them up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
    // result() would block on a future that has not finished, so after a timeout the answer is
    // false without asking for it.
    return done.isFinished() && done.result();
}

// A source of one plane, 64 × 48, whose title decides the project's suggested name.
EditorSource Titled(const QString& title, bool stars, QStringList inputs = {}) {
    EditorSource source = SourceOf(1, stars);
    source.Title = title;
    source.Inputs = std::make_shared<const QStringList>(std::move(inputs));
    return source;
}

// Runs python with a script and arguments; its standard output, trimmed.
QString Python(const QString& script, const QStringList& arguments) {
    QProcess python;
    python.setProgram(QStringLiteral(ORVELLA_PYTHON));
    // With -c the script sees the arguments from sys.argv[1] on.
    python.setArguments(QStringList{QStringLiteral("-c"), script} + arguments);
    python.start();
    EXPECT_TRUE(python.waitForFinished(120000));
    // A failing script prints its error output here, but the helper still returns what was
    // printed, so the caller's own check may fail as well.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// A 400 × 300 colour picture with stars on a sky, and astropy's TAN WCS cards (CD form).
void WritePlateSolvedPicture(const QString& file) {
    // The random generator has a fixed seed, so the picture is the same on each run. The reference
    // pixel is the centre counted from 1: (400 + 1) / 2 = 200.5 and (300 + 1) / 2 = 150.5. The
    // scale is 2.5 arc seconds per pixel, turned by 12 degrees, so CD1_1 is about -6.79e-4
    // degrees. All four CD values are non-zero, so a swapped pair or a lost sign would show.
    Python(QStringLiteral("import sys, numpy as np\n"
                          "from astropy.io import fits\n"
                          "from astropy.wcs import WCS\n"
                          "rng = np.random.default_rng(3)\n"
                          "h, w = 300, 400\n"
                          "yy, xx = np.mgrid[0:h, 0:w]\n"
                          "planes = np.full((3, h, w), 0.02) + rng.normal(0, 5e-4, (3, h, w))\n"
                          "for x, y, f in zip(rng.uniform(10, w - 10, 60), rng.uniform(10, h - 10, 60), rng.uniform(0.05, 0.8, 60)):\n"
                          "    star = f * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * 1.4 ** 2))\n"
                          "    planes += star[None] * np.array([0.8, 1.0, 1.1])[:, None, None]\n"
                          "a, s = np.radians(12.0), 2.5 / 3600\n"
                          "header = fits.Header()\n"
                          "header['CTYPE1'], header['CTYPE2'] = 'RA---TAN', 'DEC--TAN'\n"
                          "header['CRPIX1'], header['CRPIX2'] = (w + 1) / 2, (h + 1) / 2\n"
                          "header['CRVAL1'], header['CRVAL2'] = 83.82, -5.39\n"
                          "header['CD1_1'], header['CD1_2'] = -s * np.cos(a), s * np.sin(a)\n"
                          "header['CD2_1'], header['CD2_2'] = s * np.sin(a), s * np.cos(a)\n"
                          "WCS(header)\n"
                          "fits.PrimaryHDU(planes.astype(np.float32), header=header).writeto(sys.argv[1])\n"),
           {file});
}

// The sky positions astropy reads from a file's WCS at a few pixels, as one line of numbers.
QString SkyAt(const QString& file) {
    // Pixels are counted from 0 here: two opposite corners, the centre and one point off the
    // diagonal. The centre 199.5, 149.5 is the reference pixel 200.5, 150.5 of the header. naxis=2
    // leaves out the axis of the three color planes. Fixed decimals let two files be compared as
    // plain text.
    return Python(QStringLiteral("import sys\n"
                                 "from astropy.io import fits\n"
                                 "from astropy.wcs import WCS\n"
                                 "w = WCS(fits.getheader(sys.argv[1]), naxis=2)\n"
                                 "ra, dec = w.wcs_pix2world([0, 199.5, 399, 17], [0, 149.5, 299, 250], 0)\n"
                                 "print(' '.join('%.9f' % v for v in list(ra) + list(dec)))\n"),
                  {file});
}

// The mean red, green and blue of a JPEG, read by PIL.
std::vector<double> JpegMeans(const QString& file) {
    // Python's print(*...) puts one space between the three means, which is what the split relies
    // on.
    const QStringList means = Python(QStringLiteral("import sys\n"
                                                    "from PIL import Image, ImageStat\n"
                                                    "print(*ImageStat.Stat(Image.open(sys.argv[1]).convert('RGB')).mean)\n"),
                                     {file})
                                  .split(QLatin1Char(' '));
    std::vector<double> out;
    for (const QString& m : means) out.push_back(m.toDouble());
    return out;
}

// Mean red, green and blue from 0 to 255, in the same order as JpegMeans. A null image has no
// pixels and gives NaN, so callers wait for a render first.
std::vector<double> MeansOf(const QImage& image) {
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    const double n = double(image.width()) * image.height();
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// What a new process makes of a project folder (editor_project_probe's JSON).
JsonValue ReopenedElsewhere(const fs::path& folder) {
    // A process of its own shares no memory with this one, so what it reports can only come from
    // the folder.
    QProcess probe;
    probe.setProgram(QStringLiteral(ORVELLA_PROJECT_PROBE));
    probe.setArguments({QString::fromStdString(folder.string())});
    probe.start();
    EXPECT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    return ParseJson(probe.readAllStandardOutput().toStdString());
}

// Finds a member by name and returns a reference into the object, so the parsed JSON must outlive
// it. A missing name is recorded as a failure, and an empty value is returned.
const JsonValue& MemberOf(const JsonValue& object, const std::string& name) {
    // Static, so that the returned reference stays valid after the call.
    static const JsonValue none;
    for (const JsonMember& m : object.members)
        if (m.first == name) return m.second;
    ADD_FAILURE() << "no member " << name;
    return none;
}

// Every one of a look's 54 values, compared one by one in the project file's own form.
void ExpectSameLook(const JsonValue& read, const engine::edit::LayerLook& expected, const std::string& what) {
    JsonWriter w;
    ProjectStore::LookToJson(w, expected);
    const JsonValue wanted = ParseJson(w.Text());
    // The counts are compared first; as each wanted name is then looked up in the read look, an
    // extra value cannot go unseen.
    ASSERT_EQ(read.members.size(), wanted.members.size()) << what;
    for (const JsonMember& m : wanted.members) {
        // Both values are written again by the same writer, so 0.20 and 0.2 compare equal and only
        // a different value counts.
        JsonWriter got, want;
        JsonWriter* pair[] = {&got, &want};
        const JsonValue* values[] = {&MemberOf(read, m.first), &m.second};
        // Index 0 is the value read and index 1 the expected one; both take the same path.
        for (int i = 0; i < 2; ++i) {
            pair[i]->BeginArray();
            const JsonValue& v = *values[i];
            if (v.type == JsonValue::Type::Array) {
                // An array is a list of points, each an array of numbers itself, so it is written
                // as nested arrays, such as [[0,0],[1,1]].
                for (const JsonValue& point : v.items) {
                    pair[i]->BeginArray();
                    for (const JsonValue& n : point.items) pair[i]->Double(std::stod(n.text));
                    pair[i]->EndArray();
                }
            } else if (v.type == JsonValue::Type::Number) {
                pair[i]->Double(std::stod(v.text));
            } else if (v.type == JsonValue::Type::Bool) {
                pair[i]->Bool(v.boolean);
            } else {
                // What is not an array, a number or a bool is compared by its text.
                pair[i]->String(v.text);
            }
            pair[i]->EndArray();
        }
        // One check for each value, so a failure names the look and the value that differ.
        EXPECT_EQ(got.Text(), want.Text()) << what << " " << m.first;
    }
}

}  // namespace

TEST(EditorProjectTest, AProjectReopenedInANewProcessKeepsItsPlateAndBaseLooksAndAPreviewInItsOwnColours) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pic_wcs.fits"));
    WritePlateSolvedPicture(file);
    // Opened as a stack on show comes: with the plate read from its header.
    EditorSource source = EditorLauncher::SourceFromFile(file.toStdString());
    const engine::FitsImage image = engine::FitsReader::Read(file.toStdString());
    const auto plate = engine::solve::PlateSolution::FromFitsHeader(image.Header, image.Width, image.Height);
    ASSERT_TRUE(plate && plate->HasWcs());
    // The plate read from the header above is attached by hand, because the save takes it from the
    // source.
    source.Plate = std::make_shared<const engine::solve::PlateSolution>(*plate);
    NightVision::SetEnabled(true);
    // Night vision is a setting of the whole process. The destructor turns it off even when an
    // ASSERT leaves the test early, so later tests do not render in red.
    struct DayAgain {
        ~DayAgain() { NightVision::SetEnabled(false); }
    } dayAgain;
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    // Taken before the brightness changes, as these are the looks that the project must bring back
    // as its base.
    const engine::edit::LayerLook base = vm.BaseLook(0), baseStars = vm.BaseLook(1);
    vm.SetBrightness(0.36);
    ASSERT_TRUE(WaitForRender(vm));
    const engine::edit::LayerLook changed = vm.CurrentLooks()[0];
    // If both looks were equal, a project that stored one in place of the other would pass.
    ASSERT_NE(changed, base);
    // The screen is red; what the picture looks like is the pipeline's own render.
    const std::vector<double> onScreen = MeansOf(vm.Preview().Image());
    // Almost no green proves that the red screen is in force, without which the check of the
    // preview's colors would mean nothing.
    EXPECT_LT(onScreen[1], 1.0);
    // Rendered before the save and without the screen's red, as the measure for preview.jpg.
    const engine::PreviewImage own = vm.Pipeline().RenderPreview();
    ASSERT_TRUE(Save(vm));
    // The folder's name comes from the picture's file name without its ending.
    const fs::path folder = ProjectStore::Root() / "pic_wcs";
    ASSERT_TRUE(fs::exists(folder / "picture.fits"));

    // astropy finds the same sky at the same pixels in the project's picture as in the file.
    EXPECT_EQ(SkyAt(QString::fromStdString((folder / "picture.fits").string())).toStdString(), SkyAt(file).toStdString());

    const JsonValue reopened = ReopenedElsewhere(folder);
    const JsonValue& read = MemberOf(reopened, "plate");
    EXPECT_EQ(read.type, JsonValue::Type::Object) << "the reopened project has no plate";
    // Without a plate object there are no members to read, so the checks inside are skipped and
    // the failure above stands alone.
    if (read.type == JsonValue::Type::Object) {
        EXPECT_DOUBLE_EQ(std::stod(MemberOf(read, "ra").text), plate->RaDeg);
        EXPECT_DOUBLE_EQ(std::stod(MemberOf(read, "dec").text), plate->DecDeg);
        const double cd[] = {plate->CdXX, plate->CdXY, plate->CdYX, plate->CdYY};
        const JsonValue& readCd = MemberOf(read, "cd");
        ASSERT_EQ(readCd.items.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(std::stod(readCd.items[size_t(i)].text), cd[i], std::fabs(cd[i]) * 1e-12) << i;
        EXPECT_EQ(MemberOf(read, "width").text, "400");
        EXPECT_EQ(MemberOf(read, "height").text, "300");
    }
    ExpectSameLook(MemberOf(reopened, "baseSky"), base, "base sky look");
    ExpectSameLook(MemberOf(reopened, "baseStars"), baseStars, "base stars look");
    ExpectSameLook(MemberOf(reopened, "sky"), changed, "sky look");
    // "Reset all" goes back to the look the picture first opened with.
    ExpectSameLook(MemberOf(reopened, "skyAfterReset"), base, "sky look after Reset all");

    // The preview is the picture in its own colours, as the pipeline renders it, not the red of
    // the screen.
    const std::vector<double> saved = JpegMeans(QString::fromStdString((folder / "preview.jpg").string()));
    ASSERT_EQ(saved.size(), 3u);
    double sum[3] = {0, 0, 0};
    // Four bytes make a pixel, in the order blue, green, red, alpha. Channel c is at p + 2 - c, so
    // red is read from p + 2, green from p + 1 and blue from p.
    for (size_t p = 0; p + 3 < own.Bgra.size(); p += 4)
        for (int c = 0; c < 3; ++c) sum[c] += own.Bgra[p + 2 - size_t(c)];
    const double pixels = double(own.Width) * own.Height;
    // JPEG is lossy, so the means may differ by 1.5 of 255 levels.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(saved[size_t(c)], sum[c] / pixels, 1.5) << "channel " << c;
    // A preview saved in the screen's red would have next to no green or blue, and these two lines
    // would catch it.
    EXPECT_GT(saved[1], 10.0);
    EXPECT_GT(saved[2], 10.0);
}

// An edit of a field with a nebula (gradient out, colours calibrated, sharpened, noise reduced)
// reopened in a new process looks as it did when it was saved: its stretch stays anchored where
// it was, not fitted anew to the edited pixels.
TEST(EditorProjectTest, AReopenedProjectLooksAsItDidWhenSaved) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sword.fits"));
    // The fixture script makes a star field of 900 × 600, and the rest is added to it. The glow
    // sits at 45 % of the width and 55 % of the height, with a spread of 0.15 × 900 = 135 pixels,
    // and is strongest in red (0.06). The slope grows to about 0.004 + 0.002 = 0.006 at the far
    // corner, which gives the gradient removal something to take out.
    Python(QStringLiteral("import sys, json, subprocess, numpy as np\n"
                          "from astropy.io import fits\n"
                          "out = sys.argv[2]\n"
                          "subprocess.run([sys.executable, sys.argv[3], '--out', out, '--width', '900', '--height', '600'], check=True, stdout=subprocess.DEVNULL)\n"
                          "f = json.load(open(out + '/field.json'))\n"
                          "w, h = f['width'], f['height']\n"
                          "planes = np.stack([np.fromfile(out + '/' + c + '.f32', dtype='<f4').reshape(h, w) for c in 'rgb'])\n"
                          "yy, xx = np.mgrid[0:h, 0:w]\n"
                          "glow = np.exp(-((xx - 0.45 * w) ** 2 + (yy - 0.55 * h) ** 2) / (2 * (0.15 * w) ** 2))\n"
                          "slope = 0.004 * xx / w + 0.002 * yy / h\n"
                          "for c, a in enumerate([0.06, 0.02, 0.035]):\n"
                          "    planes[c] += a * glow + slope\n"
                          "fits.PrimaryHDU(planes.astype(np.float32)).writeto(sys.argv[1])\n"),
           {file, dir.filePath(QStringLiteral("field")), QStringLiteral(ORVELLA_FIXTURES_DIR "/colour_starfield.py")});
    EditorViewModel vm(EditorLauncher::SourceFromFile(file.toStdString()));
    ASSERT_TRUE(WaitForRender(vm, 60000));
    // Runs one tool to its end. An error in the status fails the test here, because a tool that
    // changed nothing would make the later comparison too easy.
    const auto step = [&](QFuture<void> running) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.isFinished(); }, 120000));
        ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    };
    // Each tool starts only when the one before has finished, so it works on that one's result.
    step(vm.RemoveGradientAsync());
    step(vm.CalibrateStarColorsAsync());
    step(vm.SharpenAsync());
    step(vm.DenoiseAsync());
    QTest::qWait(300);
    ASSERT_TRUE(WaitForRender(vm, 60000));
    // The means of the picture on screen just before the save, for comparison with what the probe
    // renders.
    const std::vector<double> before = MeansOf(vm.Preview().Image());
    ASSERT_TRUE(Save(vm));
    const JsonValue reopened = ReopenedElsewhere(ProjectStore::Root() / "sword");
    const JsonValue& after = MemberOf(reopened, "preview");
    ASSERT_EQ(after.items.size(), 3u);
    // A difference of 0.05 on a scale of 255 levels allows for rounding but not for a different
    // stretch.
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(std::stod(after.items[c].text), before[c], 0.05) << "channel " << c;
}

// A project.json edited by hand opens with every value it can use and names the ones it cannot.
TEST(EditorProjectTest, AHandEditedProjectNamesTheValuesItCouldNotUseAndKeepsTheRest) {
    EditorViewModel first(Titled(QStringLiteral("Veil by hand"), false));
    ASSERT_TRUE(WaitForRender(first));
    first.SetBrightness(0.28);
    first.SetContrast(0.3);
    first.SetFrameTitle(QStringLiteral("Veil"));
    first.SetFrameOn(true);
    ASSERT_TRUE(Save(first));
    const fs::path folder = ProjectStore::Root() / "Veil by hand";
    const fs::path file = folder / "project.json";
    std::string saved;
    {
        std::ifstream in(file);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A value that cannot be used falls back to the default, so the expected brightness is taken
    // from here and not written as a number.
    const engine::edit::LayerLook sky = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);

    // One edit of project.json and what the editor must show after it. Edit is Python code that
    // changes the parsed file `p`.
    struct Case {
        const char* Name;
        const char* Edit;  // python on the parsed file `p`
        QString Status;    // empty: the file was read whole and says nothing
        double Brightness;
        bool FrameOn;
    };
    // The first case changes nothing and shows that Python's rewriting alone causes no message.
    // The second spoils single values, the third a whole group, which is then named once as
    // "frame".
    const std::vector<Case> cases = {
        {"as saved", "", "", 0.28, true},
        {"values of the wrong kind",
         "p['skyLook']['brightness'] = 'bright'; p['skyLook']['saturation'] = [1, 2]; p['frame']['on'] = 'yes'",
         "project.json holds values that could not be used, so they were set to their defaults: skyLook.brightness, "
         "skyLook.saturation, frame.on.",
         sky.Brightness, false},
        {"a frame that is no object", "p['frame'] = 'on'",
         "project.json holds values that could not be used, so they were set to their defaults: frame.", 0.28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the text as saved, so edits do not add up. The temporary stream is
        // closed at the end of the statement, before Python opens the file.
        std::ofstream(file, std::ios::trunc) << saved;
        Python(QStringLiteral("import sys, json\n"
                              "p = json.load(open(sys.argv[1]))\n") +
                   QString::fromUtf8(c.Edit) +
                   QStringLiteral("\njson.dump(p, open(sys.argv[1], 'w'), indent=2)\n"),
               {QString::fromStdString(file.string())});
        EditorViewModel vm(OpenProjectForEditor(folder, QString()));
        ASSERT_TRUE(WaitForRender(vm));
        if (c.Status.isEmpty()) {
            EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
            // Another status may be shown here, so only one that starts with the file's name is
            // refused.
            EXPECT_FALSE(vm.Status().startsWith(QStringLiteral("project.json"))) << vm.Status().toStdString();
        } else {
            EXPECT_EQ(vm.Status(), c.Status);
            EXPECT_TRUE(vm.StatusIsError());
        }
        EXPECT_DOUBLE_EQ(vm.Brightness(), c.Brightness);
        // What the file could use stays as it was saved.
        EXPECT_DOUBLE_EQ(vm.Contrast(), 0.3);
        EXPECT_EQ(vm.FrameOn(), c.FrameOn);
        // With the whole frame unusable its title is lost too, so the title is checked in the
        // other two cases. In the second, only the frame's `on` was bad and the title must
        // survive.
        if (c.FrameOn || std::string(c.Name) == "values of the wrong kind") {
            EXPECT_EQ(vm.FrameTitle(), "Veil");
        }
    }
}

// Saved before the screen has shown anything, the project still gets its preview.
TEST(EditorProjectTest, AProjectSavedBeforeTheFirstRenderHasItsPreview) {
    EditorViewModel vm(Titled(QStringLiteral("Early"), false));
    // No render has been waited for, and the null image shows that the save below cannot take its
    // preview from the screen.
    ASSERT_TRUE(vm.Preview().Image().isNull());
    ASSERT_TRUE(Save(vm));
    const QImage preview(QString::fromStdString((ProjectStore::Root() / "Early" / "preview.jpg").string()));
    // The size of the picture itself: a small picture is not enlarged for its preview.
    EXPECT_EQ(preview.size(), QSize(64, 48));
}

TEST(EditorProjectTest, ANewProjectTakesItsNameFromTheTitleAndTheNextFreeFolder) {
    EditorViewModel first(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(first));
    // The dots are left out and the spaces around them become one, so "M31 · Ha · 2 h" turns into
    // "M31 Ha 2 h".
    EXPECT_EQ(first.SuggestedProjectName(), "M31 Ha 2 h");
    EXPECT_EQ(first.SaveProjectText(), "Save as project…");
    // The line stays empty until the edit is tied to a project.
    EXPECT_EQ(first.ProjectLine(), "");
    first.SetBrightness(0.2);
    EXPECT_TRUE(first.HasUnsavedChanges());
    ASSERT_TRUE(Save(first));
    const fs::path folder = ProjectStore::Root() / "M31 Ha 2 h";
    EXPECT_EQ(first.ProjectFolderText(), QString::fromStdString(folder.string()));
    EXPECT_EQ(first.ProjectLine(), "Project: M31 Ha 2 h");
    EXPECT_EQ(first.SaveProjectText(), "Save project");
    EXPECT_EQ(first.Status(), "Saved the project M31 Ha 2 h.");
    EXPECT_FALSE(first.HasUnsavedChanges());
    for (const char* file : {"picture.fits", "preview.jpg", "project.json"}) EXPECT_TRUE(fs::exists(folder / file)) << file;
    // No partly written file may be left beside the finished one.
    EXPECT_FALSE(fs::exists(folder / "picture.fits.part"));
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_EQ(data.Name, "M31 Ha 2 h");
    // The title keeps its dots; only the name is made fit for a folder.
    EXPECT_EQ(data.Title, "M31 · Ha · 2 h");
    EXPECT_EQ(data.Steps, (std::vector<std::string>{"Opened · M31 · Ha · 2 h", "Picture: Background 0.20"}));
    EXPECT_DOUBLE_EQ(data.SkyLook.Brightness, 0.2);

    EditorViewModel second(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(second));
    ASSERT_TRUE(Save(second));
    // The same title suggests the same name, but that folder is taken, so the number 2 is added.
    EXPECT_EQ(second.ProjectName(), "M31 Ha 2 h (2)");
    EXPECT_TRUE(fs::exists(ProjectStore::Root() / "M31 Ha 2 h (2)" / "project.json"));
    // A given name wins over the suggestion for a new project.
    EditorViewModel third(Titled(QStringLiteral("M31 · Ha · 2 h"), false));
    ASSERT_TRUE(WaitForRender(third));
    // The spaces around a given name are cut off.
    ASSERT_TRUE(Save(third, QStringLiteral("  Andromeda  ")));
    EXPECT_EQ(third.ProjectName(), "Andromeda");
}

TEST(EditorProjectTest, AResaveCopiesNoInputAgainAndMergedStarsLeaveOnePictureFile) {
    // ORVELLA_TEST_ROOT has to be set in the environment before this test runs. The input lies
    // outside the project, so the save has to copy it.
    const fs::path outside = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "stacks" / "L.fits";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << std::string(2880, ' ');
    EditorViewModel vm(Titled(QStringLiteral("NGC 7000"), true, {QString::fromStdString(outside.string())}));
    ASSERT_TRUE(WaitForRender(vm));
    ASSERT_TRUE(Save(vm));
    const fs::path folder = ProjectStore::Root() / "NGC 7000";
    // With stars, the layers go into two files and picture.fits is not written.
    EXPECT_TRUE(fs::exists(folder / "starless.fits"));
    EXPECT_TRUE(fs::exists(folder / "stars.fits"));
    EXPECT_FALSE(fs::exists(folder / "picture.fits"));
    const fs::path copy = folder / "inputs" / "L.fits";
    ASSERT_TRUE(fs::exists(copy));
    // The path is stored relative to the project's folder, not as the place the input came from.
    EXPECT_EQ(ProjectStore::Load(folder).Inputs, std::vector<std::string>{"inputs/L.fits"});
    // Marked (same length and time), so a copy made again would show.
    const auto copied = fs::last_write_time(copy);
    // Opening for both reading and writing does not empty the file, so only the first byte
    // changes, from a blank to X, and the length stays at 2880.
    std::ofstream(copy, std::ios::in | std::ios::out) << "X";
    // The write changed the file's time. It is put back, so that neither length nor time gives the
    // save a reason to copy again.
    fs::last_write_time(copy, copied);

    // Without stars the layout changes from two files to one, and the next save must also remove
    // the two old ones.
    vm.DropStars();
    EXPECT_TRUE(vm.HasUnsavedChanges());
    ASSERT_TRUE(Save(vm, QStringLiteral("ignored for a tied project")));
    // Once tied, the edit is saved into its own folder and the name passed in has no effect.
    EXPECT_EQ(vm.ProjectName(), "NGC 7000");
    EXPECT_TRUE(fs::exists(folder / "picture.fits"));
    EXPECT_FALSE(fs::exists(folder / "starless.fits"));
    EXPECT_FALSE(fs::exists(folder / "stars.fits"));
    std::ifstream again(copy);
    // The input outside still begins with a blank, so a new copy would have replaced the X.
    EXPECT_EQ(again.get(), 'X') << "the input was copied again";
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_FALSE(data.HasStars);
    EXPECT_EQ(data.Inputs, std::vector<std::string>{"inputs/L.fits"});
}

TEST(EditorProjectTest, AFailedSaveReportsFalseAndKeepsTheChanges) {
    EditorViewModel vm(Titled(QStringLiteral("Blocked"), false));
    ASSERT_TRUE(WaitForRender(vm));
    // The first save succeeds and ties the edit to its folder, so the second one has to go to the
    // same place.
    ASSERT_TRUE(Save(vm));
    vm.SetBrightness(0.3);
    // The project's folder became a file: nothing can be written into it.
    const fs::path folder = ProjectStore::Root() / "Blocked";
    fs::remove_all(folder);
    // A plain file now has the folder's name, so no folder can be made there.
    std::ofstream(folder) << "not a folder";
    EXPECT_FALSE(Save(vm));
    EXPECT_TRUE(vm.StatusIsError());
    // The failed save must not count the brightness change as saved.
    EXPECT_TRUE(vm.HasUnsavedChanges());
    // The editor has to be usable again after the failure, not left busy.
    EXPECT_FALSE(vm.Busy());
}

TEST(EditorProjectTest, AReopenedProjectShowsItsPastStepsAndSavesIntoItself) {
    // The project is built in memory and has no folder on disk yet; the save further down writes
    // it.
    auto project = std::make_shared<ProjectData>();
    project->Name = "Orion";
    project->Steps = {"Opened · Orion", "Picture: Background 0.20"};
    project->FrameOn = true;
    project->FrameStyle = 3;
    project->FrameTitle = "M42";
    // The current and the base brightness differ, so a mix-up of the two would show both on
    // opening and after the save.
    project->SkyLook.Brightness = 0.36;
    project->BaseSkyLook.Brightness = 0.15;
    const fs::path folder = ProjectStore::Root() / "Orion";
    EditorSource source = Titled(QStringLiteral("Orion"), false);
    source.InitialLook = project->SkyLook;
    // Solved on the picture binned 2 × 2: its cards would not describe this layer's pixels.
    auto binned = std::make_shared<engine::solve::PlateSolution>();
    binned->RaDeg = 10.7;
    binned->DecDeg = 41.3;
    // 128 × 96 is twice the layer's 64 × 48, which is how the plate shows that it does not belong
    // to these pixels.
    binned->SensorWidth = 128;
    binned->SensorHeight = 96;
    binned->CdXX = -1e-5;
    binned->CdYY = 1e-5;
    source.Plate = binned;
    source.Project = project;
    source.ProjectFolder = QString::fromStdString(folder.string());
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    EXPECT_EQ(vm.ProjectName(), "Orion");
    EXPECT_EQ(vm.SaveProjectText(), "Save project");
    EXPECT_TRUE(vm.FrameOn());
    EXPECT_EQ(vm.FrameStyleIndex(), 3);
    EXPECT_EQ(vm.FrameTitle(), "M42");
    // Opening adds a step to the history, but that alone is not a change to be saved.
    EXPECT_FALSE(vm.HasUnsavedChanges());
    EXPECT_DOUBLE_EQ(vm.Brightness(), 0.36);
    EXPECT_DOUBLE_EQ(vm.BaseLook(0).Brightness, 0.15);
    // Newest first: the opening, then the two earlier steps, which cannot be gone back to.
    ASSERT_EQ(vm.History()->rowCount(), 3);
    EXPECT_EQ(vm.History()->Items()[0].Text, "Opened the project · Orion");
    EXPECT_EQ(vm.History()->Items()[2].Text, "Opened · Orion");
    EXPECT_FALSE(vm.History()->Items()[1].Restorable);
    // They were never let go to save memory: their tip says they hold no picture.
    for (int row : {1, 2}) {
        EXPECT_DOUBLE_EQ(vm.History()->Items()[row].RowOpacity(), 0.4) << row;
        EXPECT_EQ(vm.History()->Items()[row].Tip(),
                  "Done before the project was reopened: it holds no picture to return to") << row;
    }
    EXPECT_EQ(vm.History()->Items()[0].Tip(), "The step on screen");
    EXPECT_FALSE(vm.GoTo(0));
    // The opening is the earliest step that holds a picture, so there is nothing before it to undo
    // to.
    EXPECT_FALSE(vm.CanUndo());

    ASSERT_TRUE(Save(vm, QStringLiteral("another name")));
    const ProjectData data = ProjectStore::Load(folder);
    EXPECT_EQ(data.Name, "Orion");
    // The steps are stored oldest first, and the opening joins them, so the list grows by one with
    // each reopening that is saved.
    EXPECT_EQ(data.Steps, (std::vector<std::string>{"Opened · Orion", "Picture: Background 0.20",
                                                    "Opened the project · Orion"}));
    EXPECT_TRUE(data.FrameOn);
    EXPECT_EQ(data.FrameStyle, 3);
    EXPECT_EQ(data.FrameTitle, "M42");
    // The resave keeps the base the picture first opened with.
    EXPECT_DOUBLE_EQ(data.BaseSkyLook.Brightness, 0.15);
    EXPECT_DOUBLE_EQ(data.SkyLook.Brightness, 0.36);
    const engine::FitsImage written = engine::FitsReader::Read(folder / "picture.fits");
    // The plate was for another size, so the picture is written without its cards. With them,
    // other programs would read wrong sky positions from the file.
    EXPECT_EQ(written.Header.Find("CTYPE1"), nullptr);
    EXPECT_EQ(written.Header.Find("CD1_1"), nullptr);
}
