#pragma once
// Character classes and the simple lower-case mapping of the Unicode database, for texts users
// type that are compared by letters and digits (filter names). Tables in UnicodeTables.cpp,
// written by tools/unicode/make_tables.py.
#include <cstddef>
#include <cstdint>

namespace halvora::engine::core {

struct CodeRange {
    char32_t First, Last;
};
// Code points First, First + Stride, ... up to Last map to themselves plus Delta.
struct LowerRun {
    char32_t First, Last;
    int32_t Delta, Stride;
};

namespace unicode_tables {
extern const char kVersion[];  // of the Unicode database the tables come from
extern const CodeRange kLetterOrDigit[];
extern const size_t kLetterOrDigitCount;
extern const CodeRange kDecimalDigit[];
extern const size_t kDecimalDigitCount;
extern const LowerRun kLower[];
extern const size_t kLowerCount;
}  // namespace unicode_tables

// A letter of any kind (general categories Lu, Ll, Lt, Lm, Lo) or a decimal digit (Nd).
bool IsLetterOrDecimalDigit(char32_t c);
// A decimal digit of any script (Nd).
bool IsDecimalDigit(char32_t c);
// The one-character lower-case form, culture-invariant; c itself when it has none.
char32_t ToLowerSimple(char32_t c);

}  // namespace halvora::engine::core
