// The inspector beside the viewer: square pixels in the enlarged pictures, and the selected
// frame's facts with "-" for what is missing.

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QColor>
#include <QImage>
#include <QPainter>

#include "screening/FrameRow.h"
#include "base/AppSettings.h"
#include "views/InspectorFacts.h"
#include "views/SharpPicture.h"

namespace halvora::app {
namespace {

// Nearest-pixel scaling is the point: with smooth scaling the edges of the block would fade
// through grey, and an exact 255 or 0 could not hold for each pixel around them.
TEST(SharpPicture, SmallBlockStaysASharpSquareWhenEnlarged) {
    // A 2×2 white block in the corner of an 8×8 black picture, shown 10 times larger.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::black);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) small.setPixel(x, y, qRgb(255, 255, 255));
    // The item is built and painted by hand, without a window or a QML scene, so size and image
    // must both be set before paint is called.
    views::SharpPicture picture;
    picture.setSize(QSizeF(80, 80));
    picture.SetImageValue(QVariant::fromValue(small));
    QImage shown(80, 80, QImage::Format_RGB32);
    // The canvas starts black, so a white pixel in it can come only from the picture's paint.
    shown.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read; a QImage should not be read
        // while a painter is still active on it.
        QPainter painter(&shown);
        picture.paint(&painter);
    }
    // The block ends at 2 × 10 = 20 pixels. Looking at 24 takes in four pixels past both edges, so
    // a blurred, shifted or oversized block fails as well.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inside = x < 20 && y < 20;
            EXPECT_EQ(qGray(shown.pixel(x, y)), inside ? 255 : 0) << x << "," << y;
        }
}

TEST(SharpPicture, PlacementKeepsTheAspectCentred) {
    // The scale is the smaller of 100 / 10 = 10 and 100 / 5 = 20, which gives 100 × 50. The spare
    // height of 50 is split evenly, so the top is at 25.
    EXPECT_EQ(views::SharpPicture::Placement(QSize(10, 5), QSizeF(100, 100)), QRectF(0, 25, 100, 50));
    // Here the height limits: 100 / 8 = 12.5 gives 50 × 100, with 25 left free on either side.
    EXPECT_EQ(views::SharpPicture::Placement(QSize(4, 8), QSizeF(100, 100)), QRectF(25, 0, 50, 100));
    // A default QSize is invalid, as for a picture not yet loaded, and must give an empty
    // rectangle instead of a scale worked out from it.
    EXPECT_TRUE(views::SharpPicture::Placement(QSize(), QSizeF(100, 100)).isEmpty());
}

TEST(InspectorFacts, TheToggleCommandFoldsAndUnfoldsAndIsKept) {
    AppSettings& settings = AppSettings::Current();
    // The settings object is shared with other tests in the process, so the value found here is
    // put back at the end.
    const bool folded = settings.InspectorFolded;
    // This must come before the facts object is built, so that the toggles start from an unfolded
    // inspector.
    settings.InspectorFolded = false;
    views::InspectorFacts facts;
    Command* toggle = facts.ToggleInspectorCommand();
    ASSERT_NE(toggle, nullptr);
    // The getter hands out one and the same command on repeated calls, so a caller may hold on to
    // the pointer.
    EXPECT_EQ(facts.ToggleInspectorCommand(), toggle);
    EXPECT_FALSE(toggle->IsAsync());
    QSignalSpy changed(&facts, &views::InspectorFacts::inspectorVisibleChanged);
    // Starting visible, three toggles give hidden, visible, hidden; each is a real change, hence
    // the three signals counted below.
    const bool expected[] = {false, true, false};
    for (const bool visible : expected) {
        EXPECT_TRUE(toggle->execute());
        EXPECT_EQ(facts.InspectorVisible(), visible);
        EXPECT_EQ(settings.InspectorFolded, !visible);
    }
    EXPECT_EQ(changed.count(), 3);
    settings.InspectorFolded = folded;
}

TEST(InspectorFacts, MissingValuesReadADash) {
    auto result = std::make_shared<engine::FrameResult>();
    // Folders that name no target, so the frame has none.
    result->Path = "/Images/Lights/M31_0001.fits";
    FrameRow row(result);
    const QVariantMap facts = views::InspectorFacts::Facts(row);
    for (const char* key : {"object", "camera", "captured", "dimensions", "filter", "exposureText", "altitude", "airmass",
                            "fwhmArcsec", "skyRatio", "fwhmRatio", "starRatio", "sessionSize", "cnn", "cnnMean",
                            "cnnPatches", "aiModel"})
        EXPECT_EQ(facts.value(QString::fromLatin1(key)).toString(), QStringLiteral("-")) << key;
    EXPECT_FALSE(facts.value(QStringLiteral("isMeasured")).toBool());
    EXPECT_FALSE(facts.value(QStringLiteral("hasAiScore")).toBool());

    result->Measured = true;
    result->Width = 4144;
    result->Height = 2822;
    result->Airmass = 1.2345;
    result->Instrument = "ZWO ASI294MC Pro";
    // This is the probability of a bad frame, while the inspector shows the opposite share: 1 -
    // 0.25 = 0.75, read as 75%.
    result->CnnMeanBadProb = 0.25;
    result->CnnPatches = 48;
    // A new row is made after each change to the shared result, so the test does not depend on
    // when a row reads its values.
    FrameRow measured(result);
    const QVariantMap more = views::InspectorFacts::Facts(measured);
    EXPECT_TRUE(more.value(QStringLiteral("isMeasured")).toBool());
    EXPECT_EQ(more.value(QStringLiteral("dimensions")).toString(), QStringLiteral("4144 × 2822 px"));
    EXPECT_EQ(more.value(QStringLiteral("airmass")).toString(), QStringLiteral("1.23"));
    EXPECT_EQ(more.value(QStringLiteral("camera")).toString(), QStringLiteral("ZWO ASI294MC Pro"));
    EXPECT_EQ(more.value(QStringLiteral("cnn")).toString(), QStringLiteral("75%"));
    EXPECT_EQ(more.value(QStringLiteral("cnnPatches")).toString(), QStringLiteral("48"));
    EXPECT_TRUE(more.value(QStringLiteral("hasAiScore")).toBool());

    // A colour camera's frame is measured 2x2 binned; its size is the sensor's.
    result->AnalysisBin = 2;
    // The stored size is the binned one; times the bin of 2 it gives 1500 × 2 = 3000 and 1000 × 2
    // = 2000.
    result->Width = 1500;
    result->Height = 1000;
    FrameRow colour(result);
    EXPECT_EQ(views::InspectorFacts::Facts(colour).value(QStringLiteral("dimensions")).toString(),
              QStringLiteral("3000 × 2000 px"));
}

// A value without a colour of its own keeps the metric style's: its colour is transparent, never
// an invalid colour, which QML would draw as black on the dark inspector.
TEST(InspectorFacts, ValuesWithoutAColourOfTheirOwnKeepTheMetricColour) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = "/night/M31_0002.fits";
    result->Measured = true;
    result->CnnMeanBadProb = 0.1;
    result->CnnPatches = 12;
    FrameRow clear(result);
    // The verdicts are read, changed in one field and set back whole, so the other judgements stay
    // as the row made them.
    clear.SetVerdicts([&] {
        FrameRow::Judged judged = clear.Verdicts();
        judged.CloudGlow = 0.02;
        return judged;
    }());
    const QVariantMap facts = views::InspectorFacts::Facts(clear);
    for (const char* key : {"cloudForeground", "glowForeground", "aiForeground"}) {
        // A missing key would give a default QColor, which is invalid, so the validity check also
        // catches a misspelt or dropped key.
        const QColor colour = facts.value(QString::fromLatin1(key)).value<QColor>();
        EXPECT_TRUE(colour.isValid()) << key;
        EXPECT_EQ(colour.alpha(), 0) << key;
    }

    result->RejectedFor = engine::IssueClass::Clouds;
    result->CnnMeanBadProb = 0.8;
    FrameRow clouded(result);
    const QVariantMap bad = views::InspectorFacts::Facts(clouded);
    // The check asks for a visible colour and not a certain one, so the palette can change without
    // breaking it.
    EXPECT_GT(bad.value(QStringLiteral("cloudForeground")).value<QColor>().alpha(), 0);
    EXPECT_GT(bad.value(QStringLiteral("aiForeground")).value<QColor>().alpha(), 0);
    // The Cloud value's tooltip is the row's, never empty.
    EXPECT_EQ(bad.value(QStringLiteral("cloudTip")).toString(), clouded.CloudTip());
    // The comparison above would also pass with two empty strings; this line rules that out.
    EXPECT_FALSE(bad.value(QStringLiteral("cloudTip")).toString().isEmpty());
}

}  // namespace
}  // namespace halvora::app
