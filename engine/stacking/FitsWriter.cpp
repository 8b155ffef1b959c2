#include "engine/stacking/FitsWriter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"

namespace halvora::engine::stacking {

namespace {

constexpr size_t kCard = 80;
// A quoted value starts in column 11 and must close by column 80.
constexpr size_t kMaxQuoted = kCard - 10;

bool IsKeywordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

char Printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) ? char(c) : '?'; }

// The FITS fixed-format number: [sign] (digits [. digits] | . digits) [E|D [sign] digits].
bool IsFitsNumber(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == t.size();
}

bool IsReserved(std::string_view k) {
    static const std::set<std::string, std::less<>> reserved = {
        "SIMPLE", "BITPIX", "NAXIS", "END", "EXTEND", "XTENSION", "PCOUNT", "GCOUNT",
        "BSCALE", "BZERO",  "BLANK", "CONTINUE", "GROUPS"};
    if (reserved.count(k)) return true;
    if (k.size() > 5 && k.substr(0, 5) == "NAXIS") {
        for (char c : k.substr(5))
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}

std::string PadTo80(std::string card) {
    if (card.size() > kCard) card.resize(kCard);
    card.append(kCard - card.size(), ' ');
    return card;
}

// Commentary card (COMMENT, HISTORY): the text from column 9, cut at the card's end.
std::string CommentaryCard(std::string_view keyword, std::string_view text) {
    std::string card(keyword);
    card.append(8 - card.size(), ' ');
    for (char c : text) {
        if (card.size() >= kCard) break;
        card += Printable(static_cast<unsigned char>(c));
    }
    return PadTo80(std::move(card));
}

void AppendBigEndian(std::vector<unsigned char>& buffer, size_t& used, float value) {
    if (std::isnan(value)) value = 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    buffer[used++] = static_cast<unsigned char>(bits >> 24);
    buffer[used++] = static_cast<unsigned char>(bits >> 16);
    buffer[used++] = static_cast<unsigned char>(bits >> 8);
    buffer[used++] = static_cast<unsigned char>(bits);
}

}  // namespace

std::string FitsWriter::RefusalOf(std::string_view keyword) {
    const std::string k = core::ToUpperInvariant(keyword);
    const std::string shown = [&] {
        std::string s;
        for (char c : keyword) s += Printable(static_cast<unsigned char>(c));
        return s;
    }();
    if (k.empty()) return "A header card without a keyword was left out.";
    if (k.size() > 8) return "The header keyword " + shown + " is longer than 8 characters and was left out.";
    for (char c : k)
        if (!IsKeywordChar(c)) return "The header keyword " + shown + " has characters FITS does not allow and was left out.";
    if (IsReserved(k)) return "The header keyword " + k + " describes the file's layout and is written by the writer itself.";
    return {};
}

std::string FitsWriter::Card(std::string_view keyword, std::string_view value, std::string_view comment) {
    const std::string k = core::ToUpperInvariant(keyword);
    if (k.empty() || k.size() > 8) throw ArgumentError("A FITS keyword must have 1 to 8 characters.");
    for (char c : k)
        if (!IsKeywordChar(c)) throw ArgumentError("A FITS keyword may hold only A-Z, 0-9, '-' and '_'.");

    std::string text;
    const std::string_view trimmed = core::Trim(value);
    const auto number = core::ParseDouble(trimmed);
    if (value == "T" || value == "F") {
        text = std::string(value);
    } else if (!value.empty() && number && std::isfinite(*number) && IsFitsNumber(trimmed)) {
        text = std::string(trimmed);
        for (char& c : text)
            if (c == 'e') c = 'E';
            else if (c == 'd') c = 'D';
    } else {
        // A text (or a number FITS cannot hold bare, such as NaN): quoted, inner quotes doubled,
        // cut inside the quotes when the card has no room for all of it.
        text = "'";
        for (char c : value) {
            const char p = Printable(static_cast<unsigned char>(c));
            const size_t need = p == '\'' ? 2 : 1;
            if (text.size() + need + 1 > kMaxQuoted) break;
            text += p;
            if (p == '\'') text += '\'';
        }
        text += '\'';
    }
    std::string card = k;
    card.append(8 - card.size(), ' ');
    card += "= ";
    if (text.size() < 20) card.append(20 - text.size(), ' ');
    card += text;
    if (!comment.empty() && card.size() + 3 < kCard) {
        card += " / ";
        for (char c : comment) {
            if (card.size() >= kCard) break;
            card += Printable(static_cast<unsigned char>(c));
        }
    }
    return PadTo80(std::move(card));
}

std::string FitsWriter::HeaderBytes(size_t planeCount, int32_t width, int32_t height,
                                    std::span<const CardValue> cards, std::vector<std::string>* dropped) {
    std::string header;
    header += Card("SIMPLE", "T", "conforms to FITS standard");
    header += Card("BITPIX", "-32", "32-bit floating point");
    header += Card("NAXIS", planeCount > 1 ? "3" : "2");
    header += Card("NAXIS1", std::to_string(width));
    header += Card("NAXIS2", std::to_string(height));
    if (planeCount > 1) header += Card("NAXIS3", std::to_string(planeCount));
    std::set<std::string, std::less<>> written;
    for (const auto& [keyword, value] : cards) {
        const std::string k = core::ToUpperInvariant(keyword);
        if (k == "COMMENT" || k == "HISTORY") {
            header += CommentaryCard(k, value);
            continue;
        }
        std::string reason = RefusalOf(keyword);
        if (reason.empty() && !written.insert(k).second)
            reason = "The header keyword " + k + " was given more than once; the first value was kept.";
        if (!reason.empty()) {
            if (dropped) dropped->push_back(std::move(reason));
            continue;
        }
        header += Card(k, value);
    }
    header += PadTo80("END");
    if (header.size() % kBlock) header.append(kBlock - header.size() % kBlock, ' ');
    return header;
}

std::vector<std::string> FitsWriter::WritePlanes(const std::filesystem::path& path,
                                                 std::span<const std::vector<float>> planes, int32_t width,
                                                 int32_t height, std::span<const CardValue> cards,
                                                 core::Durability durability) {
    return WritePlanes(path, planes, width, height, cards, std::stop_token(), durability);
}

std::vector<std::string> FitsWriter::WritePlanes(const std::filesystem::path& path,
                                                 std::span<const std::vector<float>> planes, int32_t width,
                                                 int32_t height, std::span<const CardValue> cards,
                                                 std::stop_token cancel, core::Durability durability) {
    if (planes.empty()) throw ArgumentError("There are no planes to write.");
    if (width < 1 || height < 1) throw ArgumentError("A FITS picture needs a width and height of at least 1.");
    const auto length = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!length) throw ArgumentError("The picture is too large to write.");
    for (const auto& plane : planes)
        if (int64_t(plane.size()) != *length)
            throw ArgumentError("A plane holds " + std::to_string(plane.size()) + " values where " +
                                std::to_string(width) + "x" + std::to_string(height) + " were expected.");

    std::vector<std::string> dropped;
    const std::string header = HeaderBytes(planes.size(), width, height, cards, &dropped);

    core::AtomicFile file(path, core::TempNaming::Part, durability);
    file.Write(header);
    std::vector<unsigned char> buffer(kBufferBytes);
    size_t used = 0;
    uint64_t dataBytes = 0;
    for (const auto& plane : planes) {
        for (float v : plane) {
            if (used == buffer.size()) {
                file.Write(buffer.data(), used);
                used = 0;
            }
            AppendBigEndian(buffer, used, v);
            dataBytes += 4;
        }
    }
    if (used) file.Write(buffer.data(), used);
    if (dataBytes % kBlock) {
        const std::string zeros(kBlock - dataBytes % kBlock, '\0');
        file.Write(zeros);
    }
    if (cancel.stop_requested()) throw CancelledError();
    file.Commit();
    return dropped;
}

}  // namespace halvora::engine::stacking
