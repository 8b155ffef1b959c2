#pragma once
// Text helpers of the catalogue build: the CSV dialect of the embedded texts, forgiving number
// reading, name normalising and the sexagesimal and size notations of the nebula lists.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::engine::catalog {

using CsvRow = std::map<std::string, std::string, std::less<>>;

// Fields of one line: a double quote toggles quoting and is dropped; a comma outside quotes ends a
// field; the last field is always produced.
std::vector<std::string> SplitCsv(std::string_view line, char separator = ',');
// Lines of a text without a leading byte-order mark; LF, CRLF and lone CR end lines.
std::vector<std::string_view> SplitLines(std::string_view text);
// The rows after the header line, keyed by header name ("" for missing fields; a repeated header
// name takes the later column). Empty lines are skipped.
std::vector<CsvRow> ReadCsvRows(std::string_view text);
// The field of `row` named `column`; a column the header lacks fails with one sentence.
const std::string& Column(const CsvRow& row, std::string_view column, std::string_view file);

// Decimal number in the invariant notation (blanks, sign, point and exponent allowed), NaN when
// empty or unreadable.
double Num(std::string_view text);
// Letters and digits only (any script), lower-cased.
std::string Normalise(std::string_view text);
// "ngc0224" → "NGC 224", "m 031" → "M31", anything else trimmed.
std::string Designation(std::string_view text);
// "00h47m" → 11.875 (a missing seconds field counts as the middle of the minute); NaN without hours.
double Hms(std::string_view text);
// "+85°16'" → 85 + 16/60 + 30/3600; "−" (U+2212) or "-" makes it negative; NaN without degrees.
double Dms(std::string_view text);
// (major, minor) arc minutes from the first two numbers of the text: (v, v) for one, NaNs for none.
std::pair<double, double> Dimensions(std::string_view text);

// Searches `text` (ignoring case) for "NGC" or "IC", an optional blank and digits; the match or "".
std::string FindNgcOrIc(std::string_view text);
// The digits after "Sharpless" (ignoring case, blanks allowed between), or "".
std::string FindSharpless(std::string_view text);
// The text with mosaic-panel and version words ("panel", "pnl", "v2", "mosaic", "part", "2x2") and
// everything after the first of them removed; the text unchanged when none stands as a word.
std::string StripPanelWords(std::string_view text);
// The text without a trailing "nebula", "galaxy" or "cluster" (any case) and the blanks before it.
std::string StripTypeWord(std::string_view text);
// Respells the start of a normalised key: "sharpless" → "sh2", "collinder" → "cr", "melotte" →
// "mel", "trumpler" → "tr", "b" before a digit → "barnard". The key unchanged when none applies.
std::string Respell(std::string_view key);

}  // namespace halvora::engine::catalog
