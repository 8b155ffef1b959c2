/*
 * Checks the regex wrapper's searching, capture groups, replacement and error reporting. Patterns
 * are compiled in the constructor, which throws on bad syntax, and the compiled object is then
 * reused for several texts. Misses are ordinary results: an empty search result, or the text
 * returned unchanged.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Regex.h"

using namespace halvora::engine;
using halvora::engine::core::Regex;

namespace {

TEST(Regex, WordBoundariesCaseAndGroups) {
    const Regex error(R"(\b(ERROR|Traceback)\b)");
    struct Case {
        const char* Text;
        bool Matches;
    };
    for (const Case c : {Case{"2024 x y z ERROR bad", true}, Case{"error only in lower case", false},
                         Case{"ERRORS are not errors", false}, Case{"Traceback (most recent call last):", true},
                         Case{"NOERROR", false}})
        EXPECT_EQ(error.IsMatch(c.Text), c.Matches) << c.Text;

    const Regex version(R"(version:\s*([\w.\-]+))", Regex::IgnoreCase);
    const auto m = version.Search("GraXpert VERSION:  3.0.2-beta rest");
    ASSERT_TRUE(m);
    // Groups leaves out the whole match, so index 0 is the first parenthesis.
    ASSERT_EQ(m->Groups.size(), 1u);
    EXPECT_EQ(m->Groups[0], "3.0.2-beta");
    EXPECT_FALSE(version.Search("no number here"));

    const Regex optional("a(b)?c");
    const auto noGroup = optional.Search("xac");
    ASSERT_TRUE(noGroup);
    EXPECT_EQ(noGroup->Start, 1u);
    // A group that took no part in the match is nullopt, which keeps it distinct from one that
    // matched empty text.
    EXPECT_EQ(noGroup->Groups[0], std::nullopt);
}

TEST(Regex, ReplaceFirstAndHostileInput) {
    const Regex fields(R"(^\S+ \S+ \S+ \S+\s+)");
    EXPECT_EQ(fields.ReplaceFirst("2024-05-01 21:00:00,1 Main ERROR  the message", ""), "the message");
    // The pattern needs four words followed by white space; three words do not match, so nothing
    // is removed.
    EXPECT_EQ(fields.ReplaceFirst("too few fields", ""), "too few fields");
    // Broken UTF-8 is matched around, never refused.
    const Regex word(R"(\bERROR\b)");
    EXPECT_TRUE(word.IsMatch(std::string("\xff\xfe ERROR \xc3")));
    EXPECT_THROW(Regex("(unclosed"), ArgumentError);
}

}  // namespace
