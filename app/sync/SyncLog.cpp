/*
 * Masks the secrets in a message and appends it to signin.log as one timestamped line. Redact
 * sends the text through three passes in turn, for query strings, JSON and Bearer credentials;
 * each copies its input to a new string and puts "<N chars>" where a secret value stood. A mask
 * already in place is recognised and copied unchanged, so text that a caller has redacted can go
 * through Write again. Write holds one process-wide mutex from the size check to the last byte
 * appended, so entries from different threads neither mix nor race with the deletion of a full
 * log.
 */
#include "sync/SyncLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/SyncPaths.h"

namespace halvora::app::sync {

namespace {

bool IsKeyChar(unsigned char c) { return std::isalnum(c) || c == '_'; }
// Letters beyond ASCII count as word characters, as they do for a word boundary.
bool IsWordChar(unsigned char c) { return IsKeyChar(c) || c >= 0x80; }

// Only `s` is folded to lower case, so `suffix` must be given in lower case: "Access_TOKEN"
// matches "token", but nothing would match "Token".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// "state" and "code" must be the whole name, while the other two may end a longer one: "id_token"
// and "code_verifier" are secret, "zipcode" and "token_type" are not.
bool IsSecretKey(std::string_view key) {
    return EndsWithNoCase(key, "token") || EndsWithNoCase(key, "verifier") ||
           (key.size() == 5 && EndsWithNoCase(key, "state")) || (key.size() == 4 && EndsWithNoCase(key, "code"));
}

// Length in 16-bit text units, as the service's own tools count characters.
size_t Utf16Length(std::string_view s) {
    // Continuation bytes add nothing and a four-byte sequence counts as a surrogate pair: a
    // two-byte "é" counts 1, a four-byte emoji 2.
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

// "<12 chars>" at the start of `text`: a value masked already, kept so masking twice changes nothing.
size_t MaskedLength(std::string_view text) {
    // Returns the length of the whole mask, or 0 when there is none: "<12 chars>&x=1" has its
    // digits end at 3, and 3 + 7 gives 10.
    if (text.empty() || text[0] != '<') return 0;
    size_t i = 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 1 || text.substr(i, 7) != " chars>") return 0;
    return i + 7;
}

std::string Mask(std::string_view value) { return "<" + std::to_string(Utf16Length(value)) + " chars>"; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length test comes first, so both digits are known to exist before they are read; a "%" in
// the last two places is never an escape.
bool IsEscape(std::string_view text, size_t i) {
    return i + 2 < text.size() && text[i] == '%' && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0;
}

// The key as the loopback listener reads it: "%XX" decoded, "+" a space.
std::string FormDecoded(std::string_view key) {
    // A malformed escape is copied as it stands. "%74oken" becomes "token", since 7 * 16 + 4 is
    // 116, the letter t.
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '+') out += ' ';
        else if (IsEscape(key, i)) {
            out += static_cast<char>(HexDigit(key[i + 1]) * 16 + HexDigit(key[i + 2]));
            i += 2;
        } else out += key[i];
    }
    return out;
}

// key=value in query strings and form bodies; the key starts at a word boundary and may be spelt
// with percent escapes, which the listener decodes before it compares names.
std::string RedactQuery(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The boundary is judged on the input, not on `out`, so text already masked does not
        // influence where the next key may start.
        const bool boundary = i == 0 || !IsWordChar(static_cast<unsigned char>(text[i - 1]));
        if (!boundary || !(IsKeyChar(c) || IsEscape(text, i))) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size()) {
            if (IsKeyChar(static_cast<unsigned char>(text[end]))) ++end;
            else if (IsEscape(text, end)) end += 3;
            else break;
        }
        const std::string_view key = text.substr(i, end - i);
        // The decoded name serves the comparison only; the key is written out in its original
        // spelling.
        if (end < text.size() && text[end] == '=' && IsSecretKey(FormDecoded(key))) {
            // This has to come before the value scan, which stops at white space: "<12 chars>"
            // would be cut at its blank and turn into "<3 chars> chars>".
            if (const size_t masked = MaskedLength(text.substr(end + 1))) {
                out.append(text.substr(i, end + 1 + masked - i));
                i = end + 1 + masked;
                continue;
            }
            size_t v = end + 1;
            while (v < text.size() && text[v] != '&' && text[v] != '"' && !std::isspace(static_cast<unsigned char>(text[v])))
                ++v;
            // An empty value has nothing to hide and is left as it is. "token=abc&x=1" gives
            // "token=<3 chars>&x=1", with the scan resuming at the "&".
            if (v > end + 1) {
                out.append(key);
                out += '=';
                out += Mask(text.substr(end + 1, v - end - 1));
                i = v;
                continue;
            }
        }
        // The run is copied whole, and it holds at least one character, so the loop moves on.
        // Scanning resumes at the "=", which makes the value a possible key itself: in
        // "next=state=abc" the inner state is masked.
        out.append(key);
        i = end;
    }
    return out;
}

// A JSON member name as the JSON reader reads it (escapes decoded); nullopt past the text's end.
// `end` is set to the closing quote.
std::optional<std::string> JsonName(std::string_view text, size_t start, size_t& end) {
    // `start` is the position just after the opening quote. `end` is written only on success, so
    // callers must test the result before they use it.
    std::string name;
    size_t i = start;
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            name += text[i++];
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        const char e = text[i + 1];
        if (e == 'u' && i + 5 < text.size()) {
            int code = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const int d = HexDigit(text[k]);
                // A bad hexadecimal digit gives up on the name, which the caller then treats as
                // not secret.
                if (d < 0) return std::nullopt;
                code = code * 16 + d;
            }
            // Names are compared in ASCII: anything else cannot spell a secret key.
            name += code < 0x80 ? static_cast<char>(code) : '?';
            i += 6;
        } else {
            // Stepping over both characters keeps an escaped quote from ending the name.
            name += e;
            i += 2;
        }
    }
    if (i >= text.size()) return std::nullopt;
    end = i;
    return name;
}

size_t SkipSpace(std::string_view text, size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// "key" : "value" in JSON; an unterminated value is masked to the end of the text.
std::string RedactJson(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t k = i + 1;
        const std::optional<std::string> name = JsonName(text, i + 1, k);
        // Only the quote is copied here, so the scan goes on inside the string and the next quote
        // is tried as the start of a name in its turn.
        if (!name || name->empty() || !IsSecretKey(*name)) {
            out += text[i++];
            continue;
        }
        const std::string_view key = text.substr(i + 1, k - i - 1);
        size_t p = SkipSpace(text, k + 1);
        if (p >= text.size() || text[p] != ':') {
            out += text[i++];
            continue;
        }
        p = SkipSpace(text, p + 1);
        if (p >= text.size() || text[p] != '"') {
            out += text[i++];
            continue;
        }
        size_t v = p + 1;
        while (v < text.size() && text[v] != '"') v += (text[v] == '\\') ? 2 : 1;
        // A backslash as the last character makes the step of two overshoot the text by one; the
        // clamp keeps the lengths below right.
        v = std::min(v, text.size());
        // The mask must fill the value exactly. A value that merely begins with one, such as "<12
        // chars>x", is masked again.
        if (v > p + 1 && MaskedLength(text.substr(p + 1)) == v - p - 1) {
            out.append(text.substr(i, v + 1 - i));
            i = v + 1;
            continue;
        }
        // The member is rebuilt, so white space around the colon is dropped and a closing quote is
        // written even when the input had none. The length counts the value as spelt, with its
        // escapes.
        out += '"';
        out.append(key);
        out += "\":\"";
        out += Mask(text.substr(p + 1, v - p - 1));
        out += '"';
        i = v < text.size() ? v + 1 : v;
    }
    return out;
}

// "Bearer <credential>" in header lines and messages.
std::string RedactBearer(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const bool boundary = i == 0 || !IsWordChar(static_cast<unsigned char>(text[i - 1]));
        // The slice is six characters long, so the suffix test amounts to comparing the whole
        // word. White space must follow it, which leaves "bearer" at the end of the text alone.
        if (boundary && i + 6 < text.size() && EndsWithNoCase(text.substr(i, 6), "bearer") &&
            std::isspace(static_cast<unsigned char>(text[i + 6]))) {
            size_t v = SkipSpace(text, i + 6);
            if (const size_t masked = MaskedLength(text.substr(v))) {
                out.append(text.substr(i, v + masked - i));
                i = v + masked;
                continue;
            }
            // Quotes and commas end the credential as well, so a header quoted inside a message
            // keeps the text after it.
            size_t end = v;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
                   text[end] != '\'' && text[end] != ',')
                ++end;
            if (end > v) {
                out.append(text.substr(i, v - i));
                out += Mask(text.substr(v, end - v));
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Both parts come from one reading of the clock, so the milliseconds belong to the second printed
// before them.
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return buffer;
}

}  // namespace

// Each pass works on the output of the one before. No lock or file is involved, so callers may use
// this on its own to clean part of a message.
std::string SyncLog::Redact(std::string_view text) { return RedactBearer(RedactJson(RedactQuery(text))); }

void SyncLog::Write(std::string_view message) {
    static std::mutex gate;
    std::lock_guard guard(gate);
    try {
        const std::filesystem::path folder = SyncPaths::EnsureLocalDirectory();
        const std::filesystem::path file = folder / "signin.log";
        struct stat st {};
        // The size is tested before the new entry is added, so the file may pass the limit by one
        // entry and goes as a whole at the next call. A log of exactly 262144 bytes is kept.
        if (::lstat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kSizeLimit) ::unlink(file.c_str());
        const std::string entry = Timestamp() + "  " + Redact(message) + "\n";
        // O_NOFOLLOW makes the open fail when the name is a symbolic link, and the entry is then
        // dropped. The mode 0600 applies only when this call creates the file.
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        size_t done = 0;
        // A write may take fewer bytes than asked, so the loop continues from `done`; an error
        // ends it and the rest of the entry is lost.
        while (done < entry.size()) {
            const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace halvora::app::sync
