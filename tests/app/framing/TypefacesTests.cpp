/*
 * Checks the font family list, the choice of a typeface from a family name, and the text metrics
 * that feed the frame layout. The expected families are computed from the same lists the program
 * offers, so the tests do not depend on which fonts a machine has, only on there being some.
 */
#include "framing/Typefaces.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QGuiApplication>

#include <thread>
#include <vector>

using namespace orvella::framing;

TEST(Typefaces, FamiliesAreSortedPlainAndUnique)
{
    const QStringList& families = Families();
    ASSERT_FALSE(families.isEmpty()) << "the test machine has no fonts";
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype i = 0; i < families.size(); ++i) {
        EXPECT_FALSE(families[i].trimmed().isEmpty());
        EXPECT_FALSE(families[i].startsWith('.'));
        // indexOf gives the first match, so a repeated name would report an earlier index than its
        // own.
        EXPECT_EQ(families.indexOf(families[i]), i) << families[i].toStdString();
        if (i > 0) {
            EXPECT_LE(collator.compare(families[i - 1], families[i]), 0);
        }
    }
    // The same address on a second call shows that the list is kept and not built anew, so
    // references to it stay usable.
    EXPECT_EQ(&Families(), &families);
}

TEST(Typefaces, EmptyFamilyFallsBackBySort)
{
    const QString serif = PictureFrame::FirstFound(PictureFrame::SerifFamilies(), Families());
    const QString sans = PictureFrame::FirstFound(PictureFrame::SansFamilies(), Families());
    EXPECT_EQ(TypefaceOf({}, true).family().compare(serif, Qt::CaseInsensitive), 0);
    EXPECT_EQ(TypefaceOf({}, false).family().compare(sans, Qt::CaseInsensitive), 0);
    EXPECT_EQ(TypefaceOf({}, true).weight(), QFont::Normal); // titles are not made bold
}

TEST(Typefaces, UnknownFamilyGivesTheDefaultFont)
{
    const QFont font = TypefaceOf(QStringLiteral("No Such Family 7f3a"), true);
    EXPECT_EQ(font.family(), QGuiApplication::font().family());
    EXPECT_EQ(font.style(), QFont::StyleNormal);
}

TEST(Typefaces, LookupsFromManyThreadsAgree)
{
    const QString family = Families().front();
    // The vector has its full size before any thread starts. Each thread writes only its own
    // element, and the elements are read after the joins, so no lock is needed.
    std::vector<QString> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, &family, i] { seen[i] = TypefaceOf(family, i % 2 == 0).family(); });
    for (auto& t : threads) t.join();
    for (const QString& name : seen) EXPECT_EQ(name, TypefaceOf(family, true).family());
}

TEST(Typefaces, MetricsScaleWithTheSize)
{
    const FontMeasurer measurer;
    const LineMetrics small = measurer.Metrics({}, true, 50);
    const LineMetrics large = measurer.Metrics({}, true, 175);
    // Ascent is negative because y grows downwards from the baseline.
    ASSERT_LT(small.Ascent, 0);
    ASSERT_GT(small.Descent, 0);
    // 175 / 50 = 3.5. The tolerance of 5% of the large size, 8.75, leaves room for rounding in the
    // font metrics.
    EXPECT_NEAR(large.Ascent, small.Ascent * 3.5, 0.05 * 175);
    EXPECT_NEAR(large.Descent, small.Descent * 3.5, 0.05 * 175);

    // A real layout: text makes the bottom margin grow by the measured text height.
    FrameLook look;
    look.Style = FrameStyle::Caption;
    look.Title = QStringLiteral("M 51");
    const auto layout = PictureFrame::LayoutOf(look, 6000, 4000, measurer);
    EXPECT_GT(layout.TitleHeight, 0);
    EXPECT_DOUBLE_EQ(layout.TextHeight, layout.TitleHeight);
    EXPECT_NEAR(layout.Margins.Bottom, layout.TitleHeight + 270, 0.5);
}
