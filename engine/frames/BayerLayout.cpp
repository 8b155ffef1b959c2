/*
 * Reads from header text where red and blue sit in a 2×2 mosaic cell, then tests that claim
 * against the pixels. From turns a four-letter pattern into cell positions and applies the row
 * order and offsets as flips. Validate passes the layout to CheckRows, which samples the central
 * part of the mosaic, and mirrors the rows if the measurement asks for it. No state is kept
 * between calls, and the caller's layout is left unchanged.
 */
#include "frames/BayerLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Invariant.h"
#include "core/Text.h"

namespace halvora::engine {

namespace {

// Trims outside the quotes and again inside them, so 'rggb ' in quotes becomes RGGB. Only length
// and letters are tested here; From turns away a pattern without red or blue.
std::optional<std::string> CleanPattern(const std::string* raw) {
    if (!raw) return std::nullopt;
    std::string_view v = core::Trim(*raw);
    if (!v.empty() && (v.front() == '\'' || v.back() == '\'')) {
        while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
        while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
        v = core::Trim(v);
    }
    std::string up = core::ToUpperInvariant(v);
    if (up.size() != 4) return std::nullopt;
    for (char c : up)
        if (c != 'R' && c != 'G' && c != 'B') return std::nullopt;
    return up;
}

// The cell repeats every two pixels, so only the parity of an offset matters. The absolute value
// lets -1 count as odd, and a missing or unreadable offset counts as even.
bool OddOffset(const HeaderMap& header, std::string_view key) {
    const std::string* text = header.Find(key);
    if (!text) return false;
    const auto v = core::ParseDouble(*text);
    if (!v || !std::isfinite(*v)) return false;
    const double r = std::nearbyint(*v);
    return std::fmod(std::fabs(r), 2.0) == 1.0;
}

}  // namespace

std::string BayerLayout::Describe() const {
    return "red at (" + std::to_string(RedRow) + ", " + std::to_string(RedCol) + "), blue at (" +
           std::to_string(BlueRow) + ", " + std::to_string(BlueCol) + ")";
}

std::optional<BayerLayout> BayerLayout::From(const HeaderMap& header) {
    std::optional<std::string> pattern = CleanPattern(header.Find("BAYERPAT"));
    if (!pattern) pattern = CleanPattern(header.Find("COLORTYP"));
    if (!pattern) return std::nullopt;
    const size_t r = pattern->find('R'), b = pattern->find('B');
    if (r == std::string::npos || b == std::string::npos) return std::nullopt;
    // The letters run row by row, so index / 2 is the row and index % 2 the column: in GBRG, R at
    // 2 gives (1, 0) and B at 1 gives (0, 1).
    BayerLayout layout{int32_t(r / 2), int32_t(r % 2), int32_t(b / 2), int32_t(b % 2)};
    bool flipRows = false, flipCols = false;
    if (const std::string* order = header.Find("ROWORDER"))
        if (core::ToUpperInvariant(*order).find("BOTTOM") != std::string::npos) flipRows = !flipRows;
    if (OddOffset(header, "XBAYROFF")) flipCols = !flipCols;
    // The flips toggle, so bottom-up rows and an odd Y offset cancel out.
    if (OddOffset(header, "YBAYROFF")) flipRows = !flipRows;
    if (flipRows) {
        layout.RedRow = 1 - layout.RedRow;
        layout.BlueRow = 1 - layout.BlueRow;
    }
    if (flipCols) {
        layout.RedCol = 1 - layout.RedCol;
        layout.BlueCol = 1 - layout.BlueCol;
    }
    return layout;
}

BayerLayout::RowCheck BayerLayout::CheckRows(const BayerLayout& layout, std::span<const float> mosaic, int32_t width,
                                             int32_t height) {
    RowCheck check;
    if (width < 2 || height < 2 || mosaic.size() < size_t(width) * size_t(height)) return check;
    // An even step and even starts keep each sample list on one cell position; a shorter side of
    // 1024 gives a step of 16.
    const int64_t step = 2 * std::max<int64_t>(1, std::min(width, height) / 128);
    std::vector<double> samples[4];
    for (int64_t y = 2 * (height / 8); y + 1 < int64_t(height) * 3 / 4; y += step) {
        for (int64_t x = 2 * (width / 8); x + 1 < int64_t(width) * 3 / 4; x += step) {
            const size_t top = size_t(y) * size_t(width) + size_t(x);
            samples[0].push_back(mosaic[top]);
            samples[1].push_back(mosaic[top + 1]);
            samples[2].push_back(mosaic[top + size_t(width)]);
            samples[3].push_back(mosaic[top + size_t(width) + 1]);
        }
    }
    if (samples[0].size() < 50) return check;
    double m[4], sigma[4];
    for (int k = 0; k < 4; ++k) {
        std::vector<double>& s = samples[k];
        std::sort(s.begin(), s.end());
        // The median must be taken before the next loop overwrites the samples with their
        // deviations.
        m[k] = s[s.size() / 2];
        for (double& v : s) v = std::fabs(v - m[k]);
        std::sort(s.begin(), s.end());
        sigma[k] = 1.4826 * s[s.size() / 2];
    }
    double sortedSigma[4] = {sigma[0], sigma[1], sigma[2], sigma[3]};
    std::sort(sortedSigma, sortedSigma + 4);
    // The third smallest of the four spreads, so one unusually noisy position does not set the
    // noise.
    const double noise = sortedSigma[2];
    auto d = [&](int i, int j) { return std::fabs(m[i] - m[j]) / std::max(std::max(m[i], m[j]), 1e-6); };
    // With red and blue on the main diagonal the greens are samples 1 and 2, otherwise 0 and 3.
    const bool diagonal = layout.RedRow == layout.RedCol && layout.BlueRow == layout.BlueCol;
    const int g1 = diagonal ? 1 : 0, g2 = diagonal ? 2 : 3;
    const int o1 = diagonal ? 0 : 1, o2 = diagonal ? 3 : 2;
    const double declared = d(g1, g2), other = d(o1, o2);
    const double largest = *std::max_element(m, m + 4), smallest = *std::min_element(m, m + 4);
    const bool contrast = std::fabs(m[g1] - m[g2]) > 3 * noise && largest - smallest > 5 * noise;
    // With declared 0.30 and other 0.02, 0.02 is below 0.12, so the rows flip if the contrast also
    // stands clear of the noise.
    check.FlipRows = declared > 0.05 && other < 0.4 * declared && contrast;
    check.DeclaredPercent = declared * 100;
    check.OtherPercent = other * 100;
    return check;
}

BayerLayout::Checked BayerLayout::Validate(const BayerLayout& layout, std::span<const float> mosaic, int32_t width,
                                           int32_t height) {
    Checked result{layout, ""};
    const RowCheck check = CheckRows(layout, mosaic, width, height);
    if (check.FlipRows) {
        // Mirroring the rows moves the greens to the other diagonal: RGGB becomes GBRG.
        result.Layout.RedRow = 1 - layout.RedRow;
        result.Layout.BlueRow = 1 - layout.BlueRow;
        result.Note = "the pattern is stored the other way up from what the header says (green positions differ by " +
                      core::FormatTrimmed(std::nearbyint(check.DeclaredPercent), 0) + "% as declared, " +
                      core::FormatTrimmed(check.OtherPercent, 1) + "% on the other diagonal): rows flipped";
    }
    return result;
}

}  // namespace halvora::engine
