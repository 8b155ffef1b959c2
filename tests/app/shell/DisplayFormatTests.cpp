// The display formats of the windows' read-outs in the English number format.
#include <gtest/gtest.h>

#include "shell/DisplayFormat.h"
#include "core/NumberFormat.h"

using halvora::app::DisplayFormat;

namespace {

TEST(DisplayFormat, ReadOutPatterns) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    const struct {
        double Value;
        const char* Format;
        const char* Shown;
    } cases[] = {
        {0.5, "{0:0.00}", "0.50"},
        {0.25, "{0:P0}", "25%"},
        {0.05, "{0:+0%;-0%;0%}", "+5%"},
        {-0.1, "{0:+0%;-0%;0%}", "-10%"},
        {0.004, "{0:+0%;-0%;0%}", "0%"},
        {0.0, "{0:+0.00;-0.00;0}", "0"},
        {-0.3, "{0:+0;-0;0}°", "0°"},
        {2.5, "{0:+0.0;-0.0;0.0}°", "+2.5°"},
        {12, "{0:0}%", "12%"},
        {3, "{0}", "3"},
        {1234.5, "{0:0.0}", "1234.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayFormat::show(c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Shown)) << c.Format;
}

}  // namespace
