/*
 * Serialises float planes into a FITS file: text cards first, then big-endian samples, each part
 * padded to whole 2880-byte blocks. WritePlanes checks its arguments, has HeaderBytes build the
 * header from Card strings, streams the planes one after another through one buffer, and commits
 * last. The helpers above the class methods keep card text ASCII, exactly 80 characters long, and
 * decide which values go unquoted.
 */
#include "engine/stacking/FitsWriter.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"

namespace halvora::engine::stacking {

namespace {

constexpr size_t kCard = 80;

// The text as ASCII: each character outside it (a UTF-8 sequence, or a stray byte) becomes "?".
std::string Ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // The lead byte gives the expected sequence length; a stray continuation byte counts as 1.
        const size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t n = 1;
        while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out += '?';
        i += n == length ? length : 1;
    }
    return out;
}

// Compares with fixed ASCII characters, so the locale has no influence and a negative char simply
// fails.
bool IsCardDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number as the invariant culture reads one: [white space] [sign] digits [. digits] (or
// . digits) [e|E [sign] digits] [white space].
bool ReadsAsNumber(std::string_view t) {
    size_t i = 0, end = t.size();
    while (i < end && IsSpace(t[i])) ++i;
    while (end > i && IsSpace(t[end - 1])) --end;
    if (i < end && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < end && IsCardDigit(t[i])) ++i, ++digits;
    if (i < end && t[i] == '.') {
        ++i;
        while (i < end && IsCardDigit(t[i])) ++i, ++digits;
    }
    // Digits on either side of the point count, so "5." and ".5" pass while "." or a lone sign
    // fails.
    if (digits == 0) return false;
    if (i < end && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < end && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < end && IsCardDigit(t[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // Anything left over, as in "12 34" or "1.2.3", makes the text a string rather than a number.
    return i == end;
}

std::string PadTo80(std::string card) {
    if (card.size() > kCard) card.resize(kCard);
    card.append(kCard - card.size(), ' ');
    return card;
}

// Stores the most significant byte first whatever the host's byte order: 1.0f, bits 3F800000,
// becomes 3F 80 00 00. Infinities pass through unchanged. The caller must leave four free bytes at
// `used`.
void AppendBigEndian(std::vector<unsigned char>& buffer, size_t& used, float value) {
    if (std::isnan(value)) value = 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    buffer[used++] = static_cast<unsigned char>(bits >> 24);
    buffer[used++] = static_cast<unsigned char>(bits >> 16);
    buffer[used++] = static_cast<unsigned char>(bits >> 8);
    buffer[used++] = static_cast<unsigned char>(bits);
}

}  // namespace

std::string FitsWriter::Card(std::string_view keyword, std::string_view value, std::string_view comment) {
    std::string card = Ascii(keyword);
    if (card.size() < 8) card.append(8 - card.size(), ' ');
    card += "= ";
    const std::string v = Ascii(value);
    std::string text;
    if (v.empty() || v == "T" || v == "F" || ReadsAsNumber(v)) {
        text = v;
    } else {
        // Quoted, inner quotes doubled. A text the card has no room for is cut inside its quotes
        // (never between a doubled quote), so that the card still closes its text.
        text = "'";
        for (const char c : v) {
            const size_t need = c == '\'' ? 2 : 1;
            // The extra 1 reserves the closing quote. With an 8-character keyword, 10 characters
            // precede the opening quote, which leaves room for 68 characters of text.
            if (card.size() + text.size() + need + 1 > kCard) break;
            text += c;
            if (c == '\'') text += '\'';
        }
        text += '\'';
    }
    // The padding goes in front of the text, which is what right-aligns it; "T" gets 19 spaces
    // before it.
    if (text.size() < 20) card.append(20 - text.size(), ' ');
    card += text;
    if (!comment.empty()) card += " / " + Ascii(comment);
    return PadTo80(std::move(card));
}

std::string FitsWriter::HeaderBytes(size_t planeCount, int32_t width, int32_t height,
                                    std::span<const CardValue> cards) {
    std::string header;
    header += Card("SIMPLE", "T", "conforms to FITS standard");
    header += Card("BITPIX", "-32", "32-bit floating point");
    header += Card("NAXIS", planeCount > 1 ? "3" : "2");
    header += Card("NAXIS1", std::to_string(width));
    header += Card("NAXIS2", std::to_string(height));
    if (planeCount > 1) header += Card("NAXIS3", std::to_string(planeCount));
    for (const auto& [keyword, value] : cards) header += Card(core::ToUpperInvariant(keyword), value);
    header += PadTo80("END");
    // A block holds 36 cards. One plane without caller cards makes 6 cards, or 480 bytes, so 2400
    // spaces follow. The header is filled with spaces, the data with zero bytes.
    if (header.size() % kBlock) header.append(kBlock - header.size() % kBlock, ' ');
    return header;
}

void FitsWriter::WritePlanes(const std::filesystem::path& path, std::span<const std::vector<float>> planes,
                             int32_t width, int32_t height, std::span<const CardValue> cards,
                             core::Durability durability) {
    // A default-constructed stop token never reports a stop, so this overload cannot end in
    // CancelledError.
    WritePlanes(path, planes, width, height, cards, std::stop_token(), durability);
}

void FitsWriter::WritePlanes(const std::filesystem::path& path, std::span<const std::vector<float>> planes,
                             int32_t width, int32_t height, std::span<const CardValue> cards, std::stop_token cancel,
                             core::Durability durability) {
    if (planes.empty()) throw ArgumentError("There are no planes to write.");
    if (width < 1 || height < 1) throw ArgumentError("A FITS picture needs a width and height of at least 1.");
    // The product is checked against the limit before any plane size is compared with it, so an
    // oversized width × height is rejected instead of overflowing.
    const auto length = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!length) throw ArgumentError("The picture is too large to write.");
    for (const auto& plane : planes)
        if (int64_t(plane.size()) != *length)
            throw ArgumentError("A plane holds " + std::to_string(plane.size()) + " values where " +
                                std::to_string(width) + "x" + std::to_string(height) + " were expected.");

    const std::string header = HeaderBytes(planes.size(), width, height, cards);

    core::AtomicFile file(path, core::TempNaming::Part, durability);
    file.Write(header);
    std::vector<unsigned char> buffer(kBufferBytes);
    size_t used = 0;
    uint64_t dataBytes = 0;
    for (const auto& plane : planes) {
        for (float v : plane) {
            // The buffer size is a multiple of 4, so the fill level meets it exactly and no sample
            // is split between two writes.
            if (used == buffer.size()) {
                file.Write(buffer.data(), used);
                used = 0;
            }
            AppendBigEndian(buffer, used, v);
            dataBytes += 4;
        }
    }
    if (used) file.Write(buffer.data(), used);
    // The total is counted separately because `used` restarts with each flush. Planes follow each
    // other without gaps, so only their sum is padded: one 100×100 plane is 40000 bytes, 2560 past
    // a block boundary, and gets 320 zeros.
    if (dataBytes % kBlock) {
        const std::string zeros(kBlock - dataBytes % kBlock, '\0');
        file.Write(zeros);
    }
    // This must come before Commit, which puts the file in place; a stop requested after this
    // check no longer has any effect.
    if (cancel.stop_requested()) throw CancelledError();
    file.Commit();
}

}  // namespace halvora::engine::stacking
