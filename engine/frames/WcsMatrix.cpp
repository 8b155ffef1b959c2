/*
 * Builds the 2×2 matrix of a FITS header's linear world coordinates from whichever convention its
 * cards follow. PC cards come first, then CD, then CDELT with the CROTA2 rotation. The result is
 * empty when none of these cards exist or when one that is needed cannot be parsed.
 */
#include "frames/WcsMatrix.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include "core/Invariant.h"

namespace halvora::engine {

namespace {

// The card's number, the fallback when the card is absent, none when it is there but unreadable.
std::optional<double> Card(const HeaderMap& header, std::string_view key, double fallback) {
    const std::string* text = header.Find(key);
    if (!text) return fallback;
    return core::ParseDouble(*text);
}

bool AnyOf(const HeaderMap& header, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys)
        if (header.Contains(key)) return true;
    return false;
}

}  // namespace

std::optional<WcsMatrix> WcsMatrix::FromHeader(const HeaderMap& header) {
    static constexpr std::string_view kCd[2][2] = {{"CD1_1", "CD1_2"}, {"CD2_1", "CD2_2"}};
    static constexpr std::string_view kPc[2][2] = {{"PC1_1", "PC1_2"}, {"PC2_1", "PC2_2"}};
    static constexpr std::string_view kCdelt[2] = {"CDELT1", "CDELT2"};
    const bool pc = AnyOf(header, {kPc[0][0], kPc[0][1], kPc[1][0], kPc[1][1]});
    const bool cd = AnyOf(header, {kCd[0][0], kCd[0][1], kCd[1][0], kCd[1][1]});
    const bool scaled = AnyOf(header, {kCdelt[0], kCdelt[1], "CROTA2"});
    if (!pc && !cd && !scaled) return std::nullopt;

    WcsMatrix m;
    // CD cards already contain the scale, so CDELT is not read. A missing CD element counts as 0,
    // not as part of an identity matrix.
    if (cd && !pc) {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const auto v = Card(header, kCd[i][j], 0);
                if (!v) return std::nullopt;
                m.Cd[i][j] = *v;
            }
        return m;
    }
    double cdelt[2];
    for (int i = 0; i < 2; ++i) {
        const auto v = Card(header, kCdelt[i], 1);
        if (!v) return std::nullopt;
        cdelt[i] = *v;
    }
    if (pc) {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                // Missing PC elements come from the identity matrix. CDELT scales by row: CDELT1 =
                // 2 and PC1_2 = 0.5 give Cd[0][1] = 1.
                const auto v = Card(header, kPc[i][j], i == j ? 1 : 0);
                if (!v) return std::nullopt;
                m.Cd[i][j] = cdelt[i] * *v;
            }
        return m;
    }
    // The rotation of the latitude axis, the older convention's form.
    const auto degrees = Card(header, "CROTA2", 0);
    if (!degrees) return std::nullopt;
    double c = 0, s = 0;
    if (const double quarter = std::fmod(*degrees, 90.0); quarter == 0) {
        // Whole quarter turns exactly, as WCSLIB takes them.
        const int turns = int(std::fmod(*degrees / 90.0, 4.0) + 4) % 4;
        c = turns == 0 ? 1 : turns == 2 ? -1 : 0;
        s = turns == 1 ? 1 : turns == 3 ? -1 : 0;
    } else {
        const double rho = *degrees * std::numbers::pi / 180;
        c = std::cos(rho);
        s = std::sin(rho);
    }
    // Here CDELT scales by column, unlike the PC form.
    m.Cd = {{{cdelt[0] * c, -cdelt[1] * s}, {cdelt[0] * s, cdelt[1] * c}}};
    return m;
}

}  // namespace halvora::engine
