// The character classes and lower-case mapping against Python's Unicode database, over every
// code point.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/UnicodeTables.h"

namespace halvora::engine::core {
namespace {

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// One line per code point that is a letter or digit, a digit, or has a lower-case form:
// "code class lower" with class L (letter), D (decimal digit) or - (neither).
constexpr const char* kOracle = R"(python3 -c '
import unicodedata, sys
print(unicodedata.unidata_version)
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF: continue
    c = chr(cp); cat = unicodedata.category(c)
    low = c.lower()
    low = 0x69 if cp == 0x130 else (ord(low) if len(low) == 1 else cp)
    kind = "D" if cat == "Nd" else "L" if cat[0] == "L" else "-"
    if kind != "-" or low != cp: sys.stdout.write("%d %s %d\n" % (cp, kind, low))
' 2>/dev/null)";

TEST(Unicode, ClassesAndLowerCaseMatchTheUnicodeDatabase) {
    std::istringstream in(Capture(kOracle));
    std::string version;
    if (!(in >> version)) GTEST_SKIP() << "python3 is not there";
    if (version != unicode_tables::kVersion) GTEST_SKIP() << "Python has Unicode " << version;
    std::vector<char> kind(0x110000, '-');
    std::vector<char32_t> lower(0x110000);
    for (char32_t c = 0; c < 0x110000; ++c) lower[c] = c;
    long cp = 0, low = 0;
    std::string k;
    size_t lines = 0;
    while (in >> cp >> k >> low) {
        kind[size_t(cp)] = k[0];
        lower[size_t(cp)] = char32_t(low);
        ++lines;
    }
    ASSERT_GT(lines, 100000u);
    int wrong = 0;
    for (char32_t c = 0; c < 0x110000 && wrong < 20; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool letterOrDigit = kind[c] != '-', digit = kind[c] == 'D';
        if (IsLetterOrDecimalDigit(c) != letterOrDigit || IsDecimalDigit(c) != digit || ToLowerSimple(c) != lower[c]) {
            ADD_FAILURE() << std::hex << "U+" << uint32_t(c);
            ++wrong;
        }
    }
}

}  // namespace
}  // namespace halvora::engine::core
