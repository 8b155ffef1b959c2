// Handing the editor's work out: picture formats by name, the linear layers with their scale
// card (read back by astropy), the stars file names, copies of the source stacks, and failed
// writes that keep the earlier file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <jxl/decode.h>

#include "EditorFixtures.h"
#include "base/AppSettings.h"

using namespace halvora::app;
using namespace halvora::app::testing;
namespace fs = std::filesystem;

namespace {

// Waiting through qWaitFor keeps the event loop running, so steps of the save that are queued to
// this thread can finish. Blocking on the future here could hold them up for ever.
void Finish(QFuture<void> step) { ASSERT_TRUE(QTest::qWaitFor([&] { return step.isFinished(); }, 60000)); }

// Width, height and the top-left pixel of a JPEG or TIFF as PIL reads them, one line.
QString PilFacts(const QString& file) {
    // For a colour picture the line has five numbers, such as "240 160 r g b", and for a grey one
    // three. The pixel is taken at (2, 2), a little in from the corner.
    QProcess python;
    python.setProgram(QStringLiteral(ORVELLA_PYTHON));
    python.setArguments({QStringLiteral("-c"),
                         QStringLiteral("import sys\n"
                                        "from PIL import Image\n"
                                        "i = Image.open(sys.argv[1])\n"
                                        "w, h = i.size\n"
                                        "p = i.getpixel((2, 2))\n"
                                        "print(w, h, *(p if isinstance(p, tuple) else (p,)))\n"),
                         file});
    python.start();
    // The result of the wait is not looked at. If Python fails, the output is empty, and splitting
    // an empty string gives one part, so the callers' check for five parts stops the test before
    // any index is used.
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// A JPEG XL's size, from libjxl's decoder.
QString JxlSize(const QString& file) {
    // The extra parentheses around the first iterator keep the next line from being read as a
    // function declaration.
    std::ifstream in(file.toStdString(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    // Only the basic information is asked for, so the decoder stops after the header and no pixel
    // buffer is needed. The decoder reads from bytes without copying them, so they have to live
    // until it is destroyed.
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO);
    JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
    // Stays empty when the stream is not JPEG XL, and then differs from any expected size.
    QString size;
    JxlBasicInfo info{};
    if (JxlDecoderProcessInput(decoder) == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(decoder, &info) == JXL_DEC_SUCCESS)
        size = QStringLiteral("%1 %2").arg(info.xsize).arg(info.ysize);
    JxlDecoderDestroy(decoder);
    return size;
}

// The name given is the name used, in every case: upper-case endings keep their case, a folder in
// front is kept, and an unknown or missing ending gets nothing added. What is written under such
// names is checked by the PNG and TIFF test below.
TEST(EditorSaving, PictureTargetsByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"M31.JPEG", "M31.JPEG"}, {"M31.jpg", "M31.jpg"}, {"M31.JXL", "M31.JXL"}, {"M31.png", "M31.png"},
        {"M31.tif", "M31.tif"},   {"M31", "M31"},         {"out.txt", "out.txt"},     {"d/M31.TIFF", "d/M31.TIFF"},
        {"M31.webp", "M31.webp"},
    };
    for (auto [given, expected] : cases) EXPECT_EQ(EditorViewModel::PictureTarget(given), fs::path(expected)) << given;
}

// Layers differ from pictures here: FITS and TIFF endings are kept in any case, and any other name
// gets .fits added, not exchanged, so out.txt becomes out.txt.fits.
TEST(EditorSaving, LayerPathsAndStarsNames) {
    const std::pair<const char*, const char*> layers[] = {
        {"out.FIT", "out.FIT"}, {"out", "out.fits"}, {"out.txt", "out.txt.fits"}, {"a/out.tiff", "a/out.tiff"},
        {"out.fts", "out.fts"},
    };
    for (auto [given, expected] : layers) EXPECT_EQ(EditorViewModel::LayersPath(given), fs::path(expected)) << given;
    // The stars file stands beside the sky file with the same ending. A closing "_starless", in
    // either case, is exchanged for "_stars"; without it "_stars" is added to the base name. A
    // name that is nothing but "_starless" still gives a usable "_stars.fits".
    const std::pair<const char*, const char*> stars[] = {
        {"M31_starless.fits", "M31_stars.fits"}, {"M31_Starless.tif", "M31_stars.tif"},
        {"M31.fits", "M31_stars.fits"},          {"_starless.fits", "_stars.fits"},
        {"x_starless.fits", "x_stars.fits"},     {"/data/night/M31_starless.fits", "/data/night/M31_stars.fits"},
    };
    for (auto [given, expected] : stars) EXPECT_EQ(EditorViewModel::StarsPathOf(given), fs::path(expected)) << given;
}

// The saves start without waiting for a first render, and the contents are checked as well as the
// names: Qt recognises the PNG by its format, and the TIFF is recognised by its first bytes.
TEST(EditorSaving, APngNameGetsARealPngAndAnyOtherNameATiffUnderThatName) {
    QTemporaryDir dir;
    EditorViewModel vm(SourceOf(3, false));
    Finish(vm.SavePictureAsync(dir.filePath(QStringLiteral("M31.png"))));
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved M31.png.")) << vm.Status().toStdString();
    EXPECT_EQ(QImageReader(dir.filePath(QStringLiteral("M31.png"))).format(), QByteArray("png"));
    // A name the formats do not know, and no ending at all: TIFF content under exactly that name.
    for (const char* name : {"M31.webp", "M31"}) {
        SCOPED_TRACE(name);
        Finish(vm.SavePictureAsync(dir.filePath(QString::fromLatin1(name))));
        EXPECT_EQ(vm.Status(), QStringLiteral("Saved %1.").arg(QString::fromLatin1(name)));
        // The ending must not be added behind the user's back, neither to an unknown ending nor to
        // a bare name.
        EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(name)) + QStringLiteral(".tif")));
        QFile tif(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(tif.open(QIODevice::ReadOnly));
        // "II*" and a zero byte open a little-endian TIFF. The length is given because the zero
        // would otherwise end the string after three bytes.
        EXPECT_EQ(tif.read(4), QByteArray("II*\0", 4));
    }
    // Pictures are written to a .part file first, so none may remain after successful saves.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::AllEntries | QDir::System).size(), 0);
}

// The size the frame tab announces is taken as the truth, and the JPEG, TIFF, JPEG XL and copied
// pictures are all measured against it. Turning the frame off at the end shows that the frame is
// applied when saving and does not change the picture itself.
TEST(EditorSaving, EverySavedAndCopiedPictureIsTheFramedOneTheFrameTabShows) {
    AppSettings::Current().Frame.reset();  // a gallery mat: a black mat on every side
    EditorSource source = SourceOf(3, false, 240, 160);
    source.Title = QStringLiteral("Sword of Orion");
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetFrameSubtitle(QStringLiteral("M42 · 3 h"));
    vm.SetFrameOn(true);
    // The size text is empty until the framed picture has been worked out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.FrameSizeText().isEmpty(); }, 20000));
    QTest::qWait(200);
    // The text reads "Saved at W × H". Dropping the opening words and splitting at the sign leaves
    // two numbers, which joined by a space have the same form as the facts read from the files.
    const QStringList size = vm.FrameSizeText().mid(QStringLiteral("Saved at ").size()).split(QStringLiteral(" × "));
    ASSERT_EQ(size.size(), 2) << vm.FrameSizeText().toStdString();
    // The mat adds to both sides, so the framed picture has to be larger than the 240 by 160
    // source. Without this, a frame that never came on could pass the later comparisons.
    ASSERT_GT(size[0].toInt(), 240);
    ASSERT_GT(size[1].toInt(), 160);
    const QString framed = size.join(QLatin1Char(' '));
    QTemporaryDir dir;
    for (const char* name : {"framed.jpg", "framed.tif"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        Finish(vm.SavePictureAsync(file));
        ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
        const QStringList facts = PilFacts(file).split(QLatin1Char(' '));
        ASSERT_EQ(facts.size(), 5) << name << " " << facts.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(facts.mid(0, 2).join(QLatin1Char(' ')).toStdString(), framed.toStdString()) << name;
        // The near-black mat in the corner, where the bare picture has its blue sky.
        const double unit = QString::fromLatin1(name).endsWith(QLatin1String(".tif")) ? 257.0 : 1.0;
        // Parts 0 and 1 are the size, so the colour channels are parts 2 to 4, and the message
        // counts them from 0.
        for (int c = 2; c < 5; ++c) EXPECT_LT(facts[c].toDouble() / unit, 30) << name << " channel " << c - 2;
    }
    const QString jxl = dir.filePath(QStringLiteral("framed.jxl"));
    Finish(vm.SavePictureAsync(jxl));
    EXPECT_EQ(JxlSize(jxl).toStdString(), framed.toStdString());
    // The callable given to the copy receives the finished picture, notes its size and reports
    // success at once, so no clipboard is needed. The two numbers are captured by reference and
    // read after the copy has finished.
    int copiedWidth = 0, copiedHeight = 0;
    Finish(vm.CopyPictureAsync([&](halvora::engine::stacking::StretchedImage picture) {
        copiedWidth = picture.Width;
        copiedHeight = picture.Height;
        return QtFuture::makeReadyFuture(EditorViewModel::CopyResult{true, picture.Width, picture.Height});
    }));
    EXPECT_EQ(QStringLiteral("%1 %2").arg(copiedWidth).arg(copiedHeight).toStdString(), framed.toStdString());
    // With the frame off, the bare picture again.
    vm.SetFrameOn(false);
    Finish(vm.SavePictureAsync(dir.filePath(QStringLiteral("bare.jpg"))));
    const QStringList bare = PilFacts(dir.filePath(QStringLiteral("bare.jpg"))).split(QLatin1Char(' '));
    ASSERT_EQ(bare.size(), 5);
    EXPECT_EQ(bare.mid(0, 2).join(QLatin1Char(' ')).toStdString(), "240 160");
    // Part 4 is the blue channel. In the framed files it had to be below 30 at the same place, so
    // the sky is back in the corner.
    EXPECT_GT(bare[4].toDouble(), 30);
}

// A save has two steps, writing the .part file and moving it over the target. Here only the second
// one fails, which must cost neither the old content nor the new picture.
TEST(EditorSaving, AFailingMoveKeepsTheOldFileAndTheFinishedPart) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("M31.tif"));
    // A folder is made under the target's own name. A file cannot be moved over a folder that is
    // not empty, whatever the rights of the user, so the failure is the same on each run.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("M31.tif")));
    {
        QFile old(target + QStringLiteral("/kept.txt"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier picture");
    }
    // The move into place fails: a folder holding a file stands under the target's name.
    EditorViewModel vm(SourceOf(3, false));
    // The future finishes normally although the save fails; the failure is told through the status
    // alone.
    Finish(vm.SavePictureAsync(target));
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Saving failed: "))) << vm.Status().toStdString();
    QFile old(target + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the earlier picture"));
    // The new picture is complete beside it, for the user to take.
    QFile part(target + QStringLiteral(".part"));
    // The first bytes of the part file show that the picture was written before the move was
    // tried.
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    EXPECT_EQ(part.read(4), QByteArray("II*\0", 4));
    // A later save over a free name replaces a part file left so.
    fs::remove_all(target.toStdString());
    // With the folder gone the same call succeeds, and the leftover .part is used up by it, not
    // left in the way.
    Finish(vm.SavePictureAsync(target));
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
}

// Reads a FITS file's HVSCALE and its samples with astropy (an independent reader).
QStringList AstropyRead(const QString& file) {
    // The five parts are the scale, the row order, the largest value, the number of NaNs and the
    // first sample in file order. The numbers go through repr, so a whole number prints as 1 and a
    // float as 1.0, and a float keeps all its digits.
    QProcess python;
    python.setProgram(QStringLiteral(ORVELLA_PYTHON));
    python.setArguments({QStringLiteral("-c"),
                         QStringLiteral("import sys, numpy as np\n"
                                        "from astropy.io import fits\n"
                                        "h = fits.open(sys.argv[1])[0]\n"
                                        "d = h.data.astype(np.float64)\n"
                                        "print(repr(h.header['HVSCALE']), h.header['ROWORDER'], repr(float(d.max())),"
                                        " int(np.isnan(d).sum()), repr(float(d.ravel()[0])))\n"),
                         file});
    python.start();
    python.waitForFinished(60000);
    // As with the picture facts, a failed read gives a list of one part, which the callers' size
    // check catches.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
}

// Two cases: values that fit within 1 are stored as they are with a scale of 1, and values above 1
// are divided by the largest one, which goes into HVSCALE so that a reader can multiply it back.
TEST(EditorSaving, LayersCarryTheirScaleAndAstropyReadsItBack) {
    QTemporaryDir dir;
    {
        EditorViewModel vm(SourceOf(1, false));
        // Taken before the save and compared without tolerance: with a scale of 1 a float sample
        // must come back unchanged. It is also the first sample in the file, so the rows are
        // stored in the order of the plane.
        const float first = (*vm.Pipeline().SkyLayer()->Planes()[0])[0];
        Finish(vm.SaveLayersAsync(dir.filePath(QStringLiteral("low"))));
        const QString file = dir.filePath(QStringLiteral("low.fits"));
        EXPECT_EQ(vm.Status(), QStringLiteral("Saved the linear picture as %1.").arg(file));
        const QStringList read = AstropyRead(file);
        ASSERT_EQ(read.size(), 5) << read.join(QLatin1Char(' ')).toStdString();
        // The scale is read as "1", so the card holds it as a whole number without a decimal
        // point.
        EXPECT_EQ(read[0], QStringLiteral("1"));
        EXPECT_EQ(read[1], QStringLiteral("BOTTOM-UP"));
        EXPECT_EQ(read[4].toDouble(), double(first));
    }
    // This source has a separate stars layer, so one save writes two files. Its sky gets a 4 and,
    // next to it, a NaN before the view model is made.
    EditorSource source = SourceOf(1, true);
    (*source.Picture.Planes[0])[0] = 4.0f;
    (*source.Picture.Planes[0])[1] = std::numeric_limits<float>::quiet_NaN();
    EditorViewModel vm(source);
    Finish(vm.SaveLayersAsync(dir.filePath(QStringLiteral("M31_starless.fits"))));
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved the starless picture as M31_starless.fits and the stars as "
                                          "M31_stars.fits, in %1.")
                               .arg(dir.path()));
    const QStringList sky = AstropyRead(dir.filePath(QStringLiteral("M31_starless.fits")));
    ASSERT_EQ(sky.size(), 5);
    // The largest value is found to be 4 in spite of the NaN, and 4 / 4 is stored as 1.0. A NaN
    // left in the data would have made the largest value read back NaN as well.
    EXPECT_EQ(sky[0], QStringLiteral("4"));
    EXPECT_EQ(sky[2], QStringLiteral("1.0"));
    EXPECT_EQ(sky[3], QStringLiteral("0"));  // the NaN is stored as 0
    const QStringList stars = AstropyRead(dir.filePath(QStringLiteral("M31_stars.fits")));
    ASSERT_EQ(stars.size(), 5);
    // The stars carry the sky's scale, so both layers come back in the same units and can be added
    // together again.
    EXPECT_EQ(stars[0], QStringLiteral("4"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.part")}).size(), 0);
}

// Five inputs cover each case: two different files called L.fits, the first of them listed twice,
// one already in the target folder and one that does not exist.
TEST(EditorSaving, StacksOfTheSameNameAreNumberedAndOnesAlreadyThereAreNotCopied) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    // The file is closed when f goes out of scope, so its bytes are on disk by the time the path
    // is used.
    const auto make = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const QString a = make(QStringLiteral("a/L.fits"), "first"), b = make(QStringLiteral("b/L.fits"), "second");
    const QString there = make(QStringLiteral("out/R.fits"), "red");
    EditorSource source = SourceOf(1, false);
    source.Inputs = std::make_shared<const QStringList>(QStringList{a, b, a, there, dir.filePath(QStringLiteral("gone.fits"))});
    EditorViewModel vm(source);
    // The repeated path counts once, but the missing file still counts: the text offers 4 stacks,
    // while the save can only deliver 3.
    EXPECT_EQ(vm.StackFiles().size(), 4);
    EXPECT_EQ(vm.SaveStacksText(), QStringLiteral("Save the 4 stacks it is made from…"));
    Finish(vm.SaveStacksAsync(dir.filePath(QStringLiteral("out"))));
    // R.fits is already in the folder and is counted as saved without being copied; a copy of it
    // would have been numbered R_2.fits. The second L.fits becomes L_2.fits because its content is
    // another stack.
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved 3 stacks in %1: L.fits, L_2.fits, R.fits.").arg(dir.filePath(QStringLiteral("out"))))
        << vm.Status().toStdString();
    QFile second(dir.filePath(QStringLiteral("out/L_2.fits")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("second"));
    // Three files and no more: no second copy of the repeated input and none of R.fits.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 3);

    // A mosaic is made from panels, and with a single one the text drops the number. The label
    // does not depend on the file being there.
    EditorSource mosaic = SourceOf(1, false);
    mosaic.Kind = QStringLiteral("mosaic");
    mosaic.Inputs = std::make_shared<const QStringList>(QStringList{dir.filePath(QStringLiteral("gone.fits"))});
    EditorViewModel gone(mosaic);
    EXPECT_EQ(gone.SaveStacksText(), QStringLiteral("Save the panel it is made from…"));
    Finish(gone.SaveStacksAsync(dir.filePath(QStringLiteral("never"))));
    EXPECT_EQ(gone.Status(), QStringLiteral("The stacks the picture is made from are not there any more."));
    EXPECT_TRUE(gone.StatusIsError());
    // With nothing to copy the save ends in an error before the target folder is made.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("never"))).exists());
}

}  // namespace

namespace {

// Copies the same mix of inputs into a project and then repeats the call. The status messages
// serve as the record of what was really copied, since one is given for each copy and none for a
// file that is skipped.
TEST(EditorProjectInputs, CopiesOnceKeepsProjectFilesAndNoticesARemadeStack) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    QDir(dir.path()).mkpath(QStringLiteral("project/inputs"));
    const auto make = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const QString a = make(QStringLiteral("a/L.fits"), "aaaa"), b = make(QStringLiteral("b/L.fits"), "bbbb");
    const QString inside = make(QStringLiteral("project/inputs/R.fits"), "red");
    const QString project = dir.filePath(QStringLiteral("project"));
    const QStringList inputs{a, b, a, inside, dir.filePath(QStringLiteral("gone.fits"))};
    QStringList said;
    const auto status = [&](const QString& text) { said << text; };
    // The result holds paths relative to the project, in input order, without the repeated and the
    // missing input. A file already inside the project is named where it stands.
    EXPECT_EQ(EditorViewModel::CopyInputs(project, inputs, status, {}),
              (QStringList{QStringLiteral("inputs/L.fits"), QStringLiteral("inputs/L_2.fits"),
                           QStringLiteral("inputs/R.fits")}));
    // Two messages for two copies. The count runs over the list as given, so "of 5" includes the
    // repeated, the inside and the missing file.
    EXPECT_EQ(said, (QStringList{QStringLiteral("Copying the stacks into the project (1 of 5): L.fits…"),
                                 QStringLiteral("Copying the stacks into the project (2 of 5): L.fits…")}));
    // A resave copies nothing.
    said.clear();
    EditorViewModel::CopyInputs(project, inputs, status, {});
    EXPECT_TRUE(said.isEmpty());
    // The stack is made again with the same length: its new time gets it copied.
    fs::last_write_time(b.toStdString(), fs::last_write_time(b.toStdString()) + std::chrono::seconds(5));
    // "BBBB" is as long as "bbbb", so the size cannot give the change away. Writing also sets the
    // file's time to now, perhaps hardly later than before, so the time is moved on by 5 s
    // afterwards to make the difference certain.
    make(QStringLiteral("b/L.fits"), "BBBB");
    fs::last_write_time(b.toStdString(), fs::last_write_time(b.toStdString()) + std::chrono::seconds(5));
    EditorViewModel::CopyInputs(project, inputs, status, {});
    // Only the remade stack is copied; the other L.fits is unchanged and stays as it is.
    EXPECT_EQ(said.size(), 1);
    // The new content replaces the copy under its old name L_2.fits, so the paths returned earlier
    // still lead to the right stack.
    QFile copied(dir.filePath(QStringLiteral("project/inputs/L_2.fits")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("BBBB"));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("project/inputs"))).entryList({QStringLiteral("*.part")}).size(), 0);
}

}  // namespace
