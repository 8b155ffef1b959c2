/*
 * Writes, parses and converts the settings' JSON. JsonWriter appends text and tracks open brackets
 * to place commas and indentation; Parser turns text into a JsonValue tree in which numbers stay
 * as text until ReadDouble or ReadInteger converts them. ParseJsonPrefix recovers what it can from
 * damaged text by parsing ever shorter prefixes. Malformed text and values of the wrong kind raise
 * InvalidDataError, while non-finite numbers raise FormatError on writing unless repairs are being
 * collected. DateTime keeps wall-clock ticks with a kind and an offset, and converts them to and
 * from ISO 8601.
 */
#include "base/SettingsJson.h"

#include <cmath>
#include <ctime>
#include <unordered_map>

#include "core/Invariant.h"

namespace halvora::app {
namespace core = halvora::engine::core;
using engine::FormatError;
using engine::InvalidDataError;

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Decodes one code point at `i`; returns its length in bytes, or 0 for an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        // The smallest code point that needs this many bytes. C0 80 would decode to 0, which is
        // below 0x80, and is refused further down as overlong.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A stray continuation byte (80 to BF) or a lead byte from F8 up starts no sequence.
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 B3 gives 0x2, then 0x80, then 0x2033.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Does not check its input: the caller must pass a code point up to 0x10FFFF that is not a
// surrogate. The string parser refuses or combines surrogates before it calls this.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Writes the low 16 bits alone; larger code points must be split into a surrogate pair first.
void AppendUnicodeEscape(std::string& out, uint32_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

}  // namespace

// The result is pure ASCII, quotes included: whatever lies outside the printable range, and a few
// characters that matter in HTML, becomes an escape. Bad UTF-8 does not fail here, unlike in the
// parser.
std::string EscapeJsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            // An invalid byte becomes U+FFFD and decoding resumes at the very next byte, so a
            // broken sequence cannot swallow the valid text after it.
            cp = 0xFFFD;
            len = 1;
        }
        i += len;
        switch (cp) {
            // The continue statements belong to the for loop, since a switch has none of its own,
            // and skip the general escaping below.
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        const bool htmlSensitive = cp == '"' || cp == '&' || cp == '\'' || cp == '+' || cp == '<' || cp == '>' ||
                                   cp == '`';
        if (cp >= 0x20 && cp < 0x7F && !htmlSensitive) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            AppendUnicodeEscape(out, cp);
        } else {
            // U+1F600 leaves v = 0xF600; the upper ten bits give D83D and the lower ten DE00.
            const uint32_t v = cp - 0x10000;
            AppendUnicodeEscape(out, 0xD800 + (v >> 10));
            AppendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writer

void JsonWriter::NewLine(size_t depth) {
    if (compact_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Called ahead of every name and value. A value that follows its name stays on the same line and
// takes no comma, because the name has already been counted; the root value gets no prefix.
// Otherwise a comma goes before each entry but the first, and a new line is started at the current
// depth.
void JsonWriter::BeforeValue() {
    if (afterName_) {
        afterName_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (level.count++ > 0) out_ += ',';
    NewLine(stack_.size());
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    // Pushed after BeforeValue, so the bracket is placed at the parent's depth and the contents
    // one level deeper.
    stack_.push_back({true, 0});
}

void JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    stack_.push_back({false, 0});
}

// Needs an open level, as back() on an empty stack is undefined. The level is popped before the
// new line, which lines the closing bracket up with its parent; an empty object stays "{}".
void JsonWriter::EndObject() {
    const Level level = stack_.back();
    stack_.pop_back();
    if (level.count > 0) NewLine(stack_.size());
    out_ += '}';
}

void JsonWriter::EndArray() {
    EndObject();
    // EndObject has done the bookkeeping and written '}', which is replaced by the array's
    // bracket.
    out_.back() = ']';
}

// The name must come already quoted and escaped, because it is copied as it is. Exactly one value
// has to follow, since afterName_ stays set until then.
void JsonWriter::EncodedName(std::string_view encoded) {
    BeforeValue();
    out_ += encoded;
    out_ += compact_ ? ":" : ": ";
    afterName_ = true;
}

void JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Int(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Double(double value) {
    // Tested before BeforeValue, so the exception leaves no dangling comma in the output.
    if (!std::isfinite(value)) throw FormatError("A number in the settings is not finite and cannot be written.");
    BeforeValue();
    out_ += core::FormatShortest(value);
}

void JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    out_ += EscapeJsonString(utf8);
}

// Nothing is escaped: the caller vouches that the text has no quotes, backslashes, control
// characters or non-ASCII bytes.
void JsonWriter::PlainString(std::string_view ascii) {
    BeforeValue();
    out_ += '"';
    out_ += ascii;
    out_ += '"';
}

// Without a repair list a NaN or an infinity aborts the write and names the path. With one, the
// path is recorded and the fallback takes its place, or null when there is no finite fallback.
void WriteDouble(JsonWriter& w, double v, std::optional<double> fallback, WriteScope& scope) {
    if (std::isfinite(v)) {
        w.Double(v);
        return;
    }
    if (!scope.Repairs) {
        throw FormatError("The settings value " + scope.Path + " is not a finite number and cannot be written.");
    }
    scope.Repairs->push_back(scope.Path);
    if (fallback && std::isfinite(*fallback)) w.Double(*fallback);
    else w.Null();
}

// ---------------------------------------------------------------------------------------------
// Reader

void ThrowWrongKind(const std::string& path, std::string_view expected) {
    // The number and date readers rely on this not returning: they dereference their optional
    // right after the check.
    throw InvalidDataError("The settings value " + path + " must be " + std::string(expected) + ".");
}

namespace {

// A recursive-descent parser. The methods for single values start with pos_ on the first character
// of their item and leave it just past the last. The text is held as a view and must outlive the
// parser.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    JsonValue Document() {
        SkipSpace();
        JsonValue root = Value(0);
        SkipSpace();
        if (pos_ != s_.size()) Fail("unexpected text after the end of the document");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw InvalidDataError("The settings text is not valid JSON: " + what + " at byte " + std::to_string(pos_) +
                               ".");
    }

    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // Moves pos_ only on a match, so words can be tried one after another. In "truex" the word
    // matches and the caller then stumbles over the "x".
    bool Literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    JsonValue Value(int depth) {
        if (pos_ >= s_.size()) Fail("the text ends early");
        JsonValue v;
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
            // depth counts the containers already open, and testing it before the recursion bounds
            // the use of the call stack.
            if (depth >= kMaxJsonDepth) Fail("nesting deeper than 64 levels");
            return c == '{' ? Object(depth + 1) : Array(depth + 1);
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            Number(v);
        } else if (Literal("true")) {
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (Literal("false")) {
            v.type = JsonValue::Type::Bool;
        } else if (Literal("null")) {
            v.type = JsonValue::Type::Null;
        } else {
            Fail("unexpected character");
        }
        return v;
    }

    JsonValue Object(int depth) {
        JsonValue v;
        v.type = JsonValue::Type::Object;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return v;
        }
        // Maps a name to its place in members, so repeats are found without scanning the list.
        // {"a":1,"b":2,"a":3} gives a = 3 followed by b = 2.
        std::unordered_map<std::string, size_t> index;
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a member name");
            std::string name = String();
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') Fail("expected ':'");
            ++pos_;
            SkipSpace();
            JsonValue member = Value(depth);
            // A repeated name keeps its first place and takes the last value.
            auto [it, inserted] = index.emplace(name, v.members.size());
            // Moving the name is fine here because the index holds its own copy as the key.
            if (inserted) v.members.emplace_back(std::move(name), std::move(member));
            else v.members[it->second].second = std::move(member);
            SkipSpace();
            if (pos_ >= s_.size()) Fail("the text ends inside an object");
            if (s_[pos_] == ',') {
                // The loop now demands another member name, so a trailing comma as in {"a":1,} is
                // an error.
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return v;
            }
            Fail("expected ',' or '}'");
        }
    }

    JsonValue Array(int depth) {
        JsonValue v;
        v.type = JsonValue::Type::Array;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return v;
        }
        for (;;) {
            SkipSpace();
            // After a comma this meets ']' in "[1,]" and fails, so trailing commas are refused
            // here too.
            v.items.push_back(Value(depth));
            SkipSpace();
            if (pos_ >= s_.size()) Fail("the text ends inside an array");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return v;
            }
            Fail("expected ',' or ']'");
        }
    }

    void Number(JsonValue& v) {
        const size_t start = pos_;
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (s_[pos_] == '-') ++pos_;
        // A leading zero stands alone: "01" ends the number after "0", and the "1" is then
        // unexpected to the caller.
        if (pos_ < s_.size() && s_[pos_] == '0') ++pos_;
        else if (digits() == 0) Fail("malformed number");
        bool integer = true;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            integer = false;
            if (digits() == 0) Fail("malformed number");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            integer = false;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0) Fail("malformed number");
        }
        v.type = JsonValue::Type::Number;
        // "1.0" and "1e3" are not in integer form, so ReadInteger refuses them although their
        // values are whole.
        v.integerForm = integer;
        v.text = std::string(s_.substr(start, pos_ - start));
    }

    // Reads exactly four digits in either letter case; "00D7" gives 0xD7.
    uint32_t Hex4() {
        if (pos_ + 4 > s_.size()) Fail("short \\u escape");
        uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= uint32_t(c - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return unit;
    }

    std::string String() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) Fail("the text ends inside a string");
            // Unsigned, because a signed char would make UTF-8 bytes negative and let them pass
            // for control characters below.
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) Fail("control character in a string");
            if (c == '\\') {
                ++pos_;
                if (pos_ >= s_.size()) Fail("the text ends inside a string");
                const char e = s_[pos_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        uint32_t cp = Hex4();
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (s_.substr(pos_, 2) != "\\u") Fail("unpaired surrogate escape");
                            pos_ += 2;
                            const uint32_t low = Hex4();
                            if (low < 0xDC00 || low > 0xDFFF) Fail("unpaired surrogate escape");
                            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            Fail("unpaired surrogate escape");
                        }
                        AppendUtf8(out, cp);
                        break;
                    }
                    default: Fail("unknown escape");
                }
                continue;
            }
            uint32_t cp = 0;
            // Unescaped bytes are checked and copied unchanged; bad UTF-8 fails the whole
            // document.
            const size_t len = DecodeUtf8(s_, pos_, cp);
            if (len == 0) Fail("invalid UTF-8");
            out.append(s_.substr(pos_, len));
            pos_ += len;
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

JsonValue ParseJson(std::string_view text) {
    // Checked before parsing, so oversized text costs no work.
    if (text.size() > kMaxSettingsFileBytes) throw InvalidDataError("The settings text is too large.");
    return Parser(text).Document();
}

// First one pass notes the possible cuts, then they are tried from the longest. {"a":1,"b":[2,3 is
// cut before its last comma and closed with "]}", giving a = 1 and b = [2]; the 3 is dropped, as
// it may be incomplete. Text without a bracket, such as a bare number, has no cuts and gives
// nullopt.
std::optional<JsonValue> ParseJsonPrefix(std::string_view text, bool* closed) {
    if (closed) *closed = false;
    if (text.size() > kMaxSettingsFileBytes) return std::nullopt;
    // Places where a prefix may end: after a whole member or element, i.e. just before a ","
    // (or right after an opening bracket), with the brackets open there.
    struct Cut {
        size_t End;
        std::string Closers;
    };
    std::vector<Cut> cuts;
    std::string open;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so \" does not end the string. Brackets and commas
            // inside strings are ignored.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            if (open.size() >= size_t(kMaxJsonDepth)) break;  // deeper never reads
            // Stores the closing bracket that will be needed, so a later bracket can be compared
            // directly; read backwards, the string closes the innermost level first.
            open.push_back(c == '{' ? '}' : ']');
            cuts.push_back({i + 1, std::string(open.rbegin(), open.rend())});
        } else if (c == '}' || c == ']') {
            // At a mismatched bracket the structure is no longer known, so the scan stops and the
            // cuts found so far are used.
            if (open.empty() || open.back() != c) break;
            open.pop_back();
            cuts.push_back({i + 1, std::string(open.rbegin(), open.rend())});
            if (open.empty()) break;  // the document ended; what follows is not part of it
        } else if (c == ',') {
            cuts.push_back({i, std::string(open.rbegin(), open.rend())});
        }
    }
    // The longest prefix that reads, trying at most a bounded number of cuts from the end.
    int tries = 0;
    // Each try parses its prefix from the start, so the limit keeps badly damaged large text from
    // taking very long.
    for (auto it = cuts.rbegin(); it != cuts.rend() && tries < 64; ++it, ++tries) {
        try {
            JsonValue value = ParseJson(std::string(text.substr(0, it->End)) + it->Closers);
            // No closers means the text itself closed its outermost bracket; text after that
            // bracket does not change this.
            if (closed) *closed = it->Closers.empty();
            return value;
        } catch (const InvalidDataError&) {
        }
    }
    return std::nullopt;
}

namespace {
// One pointer per thread, null outside a LenientRead scope, and it owns nothing: the list must
// outlive the scope. Each scope restores the previous pointer, so nested scopes must end in
// reverse order on the same thread.
thread_local std::vector<std::string>* lenientSkipped = nullptr;
}

LenientRead::LenientRead(std::vector<std::string>& skipped) : previous_(lenientSkipped) { lenientSkipped = &skipped; }
LenientRead::~LenientRead() { lenientSkipped = previous_; }
std::vector<std::string>* LenientRead::Active() { return lenientSkipped; }

double ReadDouble(const JsonValue& j, const std::string& path) {
    if (j.type != JsonValue::Type::Number) ThrowWrongKind(path, "a number");
    const std::optional<double> v = core::ParseDouble(j.text);
    // A literal such as 1e999 is valid JSON but has no finite double, so it ends here.
    if (!v || !std::isfinite(*v)) ThrowWrongKind(path, "a number within the range of doubles");
    return *v;
}

// Both bounds are inclusive.
int64_t ReadInteger(const JsonValue& j, int64_t min, int64_t max, const std::string& path) {
    if (j.type != JsonValue::Type::Number || !j.integerForm) ThrowWrongKind(path, "a whole number");
    const std::optional<int64_t> v = core::ParseInt64(j.text);
    if (!v || *v < min || *v > max) ThrowWrongKind(path, "a whole number within range");
    return *v;
}

// ---------------------------------------------------------------------------------------------
// Date and time

namespace {

// A tick is 100 ns, which makes ten million per second and 864 billion per day.
constexpr int64_t kTicksPerDay = 864'000'000'000;
// The 719162 days from 0001-01-01 to 1970-01-01, times the ticks per day.
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

// Days since 0001-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last. 1970-01-01 becomes year 1969: era 4, year 369 of the era, day 306 of that
    // year, day 135080 of the era; 4 * 146097 + 135080 − 719468 + 719162 = 719162.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 719162;  // shift from 1970-01-01 to 0001-01-01
}

// The inverse of DaysFromCivil: day 719162 gives era 4, year 369, day 306 and month index 10
// (March is 0), which is 1 January; the final step adds the year back for January and February.
void CivilFromDays(int64_t days, int& y, int& m, int& d) {
    int64_t z = days - 719162 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m must be 1 to 12, as it indexes the table. February has 28 days in 1900 and 29 in 2000.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// A minimum width: longer numbers are not cut. Values must not be negative, or the zeros would
// land before the sign.
void AppendPadded(std::string& out, int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

}  // namespace

// Range check shared with ParseIso; the month is tested before DaysInMonth uses it as an index.
// Second 60 is refused, as are offsets beyond 14 hours.
std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                                            int64_t fractionTicks, Kind kind, int32_t offsetMinutes) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || fractionTicks < 0 ||
        fractionTicks >= kTicksPerSecond || offsetMinutes < -14 * 60 || offsetMinutes > 14 * 60)
        return std::nullopt;
    DateTime t;
    t.Ticks = DaysFromCivil(year, month, day) * kTicksPerDay +
              (int64_t(hour) * 3600 + int64_t(minute) * 60 + second) * kTicksPerSecond + fractionTicks;
    t.TimeKind = kind;
    // The ticks hold the time as written and are not shifted by the offset, which is kept beside
    // them for local times and dropped for other kinds.
    t.OffsetMinutes = kind == Kind::Local ? offsetMinutes : 0;
    return t;
}

DateTime DateTime::UtcNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    DateTime t;
    t.Ticks = kUnixEpochTicks + int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
    t.TimeKind = Kind::Utc;
    return t;
}

DateTime DateTime::LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    DateTime t;
    t.OffsetMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
    // The offset is added in seconds, so the ticks show the local wall clock as in FromParts, and
    // OffsetMinutes tells how far that is from UTC.
    t.Ticks = kUnixEpochTicks + (int64_t(ts.tv_sec) + local.tm_gmtoff) * kTicksPerSecond + ts.tv_nsec / 100;
    t.TimeKind = Kind::Local;
    return t;
}

std::string DateTime::ToIso() const {
    // Negative ticks are written as the first instant, 0001-01-01T00:00:00.
    const int64_t ticks = Ticks < 0 ? 0 : Ticks;
    const int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int y = 1, m = 1, d = 1;
    CivilFromDays(days, y, m, d);
    const int64_t fraction = rest % kTicksPerSecond;
    rest /= kTicksPerSecond;
    std::string out;
    AppendPadded(out, y, 4);
    out += '-';
    AppendPadded(out, m, 2);
    out += '-';
    AppendPadded(out, d, 2);
    out += 'T';
    AppendPadded(out, rest / 3600, 2);
    out += ':';
    AppendPadded(out, (rest / 60) % 60, 2);
    out += ':';
    AppendPadded(out, rest % 60, 2);
    if (fraction != 0) {
        std::string digits;
        // Padding to seven places keeps the value before trailing zeros go: 5,000,000 ticks give
        // ".5", and 50 ticks give ".000005".
        AppendPadded(digits, fraction, 7);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += '.' + digits;
    }
    if (TimeKind == Kind::Utc) {
        out += 'Z';
    } else if (TimeKind == Kind::Local) {
        // Split without the sign, since division and remainder of a negative offset would both be
        // negative; −210 gives "-03:30".
        const int32_t magnitude = OffsetMinutes < 0 ? -OffsetMinutes : OffsetMinutes;
        out += OffsetMinutes < 0 ? '-' : '+';
        AppendPadded(out, magnitude / 60, 2);
        out += ':';
        AppendPadded(out, magnitude % 60, 2);
    }
    return out;
}

// Takes a date alone, or a date with hours and minutes, optional seconds with a fraction, and an
// optional zone. Fields have fixed widths, and a mismatch gives nullopt.
std::optional<DateTime> DateTime::ParseIso(std::string_view s) {
    size_t pos = 0;
    // On failure both pos and out stay as they were.
    auto number = [&](size_t width, int& out) {
        if (pos + width > s.size()) return false;
        int v = 0;
        for (size_t k = 0; k < width; ++k) {
            const char c = s[pos + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos += width;
        out = v;
        return true;
    };
    auto expect = [&](char c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!number(4, y) || !expect('-') || !number(2, mo) || !expect('-') || !number(2, d)) return std::nullopt;
    if (pos == s.size()) return FromParts(y, mo, d, 0, 0, 0);
    if (!expect('T') || !number(2, h) || !expect(':') || !number(2, mi)) return std::nullopt;
    int64_t fraction = 0;
    if (expect(':')) {
        if (!number(2, sec)) return std::nullopt;
        if (expect('.')) {
            size_t count = 0;
            int64_t scale = kTicksPerSecond / 10;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // The first seven digits count and up to nine more are read and dropped, which
                // truncates rather than rounds. ".25" gives 2 * 1,000,000 + 5 * 100,000 =
                // 2,500,000 ticks.
                if (count < 7) {
                    fraction += (s[pos] - '0') * scale;
                    scale /= 10;
                }
                ++count;
                ++pos;
            }
            if (count == 0 || count > 16) return std::nullopt;
        }
    }
    Kind kind = Kind::Unspecified;
    int32_t offset = 0;
    if (expect('Z')) {
        kind = Kind::Utc;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const bool negative = s[pos++] == '-';
        int oh = 0, om = 0;
        if (!number(2, oh)) return std::nullopt;
        // The minutes may be missing, as in "+02", but need the colon: "+0200" leaves "00" unread
        // and fails at the end check.
        if (expect(':') && !number(2, om)) return std::nullopt;
        // The minutes are checked here because FromParts sees just the sum: +01:75 would arrive as
        // an acceptable 135. An offset of +14:30 passes this line and is refused there.
        if (oh > 14 || om > 59) return std::nullopt;
        kind = Kind::Local;
        offset = (negative ? -1 : 1) * (oh * 60 + om);
    }
    if (pos != s.size()) return std::nullopt;
    return FromParts(y, mo, d, h, mi, sec, fraction, kind, offset);
}

// out is assigned last, so a failed read leaves the caller's value as it was.
void Codec<DateTime>::Read(const JsonValue& j, DateTime& out, const std::string& path) {
    if (j.type != JsonValue::Type::String) ThrowWrongKind(path, "a date and time");
    const std::optional<DateTime> t = DateTime::ParseIso(j.text);
    if (!t) ThrowWrongKind(path, "an ISO 8601 date and time");
    out = *t;
}

}  // namespace halvora::app
