// Path ellipsis: the beginning and the last folder stay, whole folders in the middle give way.
#include <gtest/gtest.h>
#include <QString>

#include "views/PathText.h"

namespace halvora::app::views {
namespace {

struct Case {
    const char* path;
    double width;  // in characters
    const char* shown;
};

TEST(PathText, KeepsTheBeginningAndTheLastFolder) {
    const Case cases[] = {
        {"/data/astro/2024/M31/night1", 40, "/data/astro/2024/M31/night1"},  // fits whole
        {"/data/astro/2024/M31/night1", 27, "/data/astro/2024/M31/night1"},  // exactly fits
        {"/data/astro/2024/M31/night1", 26, "/data/astro/2024/…/night1"},
        {"/data/astro/2024/M31/night1", 20, "/data/astro/…/night1"},
        {"/data/astro/2024/M31/night1", 14, "/data/…/night1"},
        {"/data/astro/2024/M31/night1", 9, "/…/night1"},                    // the root and the last folder
        {"/data/astro/2024/M31/night1", 8, "…/night1"},                     // only the last folder
        {"/data/astro/2024/M31/night1", 6, "…/nig…"},                       // even that is cut
        {"/data/astro/2024/M31/night1/", 20, "/data/astro/…/night1"},       // trailing separator
        {"D:\\Astro\\2024\\M31\\night1", 18, "D:\\Astro\\…\\night1"},       // Windows separators
        {"night1", 3, "ni…"},                                                 // one segment, cut at its end
    };
    const auto length = [](const QString& text) { return double(text.size()); };
    for (const Case& c : cases)
        EXPECT_EQ(PathText::Elide(QString::fromUtf8(c.path), c.width, length), QString::fromUtf8(c.shown))
            << c.path << " in " << c.width;
}

}  // namespace
}  // namespace halvora::app::views
