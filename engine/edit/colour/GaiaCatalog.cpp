// The Gaia DR3 cone query: VizieR's tab-separated answers from the first mirror that gives enough
// stars, kept in a local cache file per query.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include "engine/edit/PrintedForm.h"
#include "engine/edit/colour/SpccCalibration.h"
#include "core/AtomicFile.h"
#include "core/HttpClient.h"
#include "core/Invariant.h"
#include "core/Rounding.h"
#include "core/Text.h"

namespace halvora::engine::edit {

namespace fs = std::filesystem;

namespace {

// A reply holds at most 1800 rows of six short columns; anything far larger is not one.
constexpr size_t kMaxReplyBytes = size_t(8) << 20;
// The two limits differ on purpose of use: a reply with 8 to 11 stars is returned and written to
// the cache, but the next call finds it too thin and asks the mirrors again.
constexpr size_t kFetchedEnough = 8;  // a mirror's reply is used from this many stars
constexpr size_t kCachedEnough = 12;  // a cached reply is trusted from this many

std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

// Callers must hold SettingsLock while they use the reference.
GaiaCatalogSettings& Settings() {
    static GaiaCatalogSettings settings;
    return settings;
}

double ClampRadius(double radiusDeg) { return std::clamp(radiusDeg, 0.15, 6.0); }

std::string Optional(const std::optional<double>& value) {
    return value ? CultureNumber(*value) : std::string();
}

// A blank, unreadable or non-finite field becomes no value, so a missing temperature is never
// taken for 0.
std::optional<double> Number(std::string_view field) {
    const std::optional<double> value = core::ParseDouble(core::Trim(field));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// substr shortens the prefix length to the text, so a line shorter than the prefix gives false and
// does not throw.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void ThrowIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

}  // namespace

std::string GaiaCatalogStar::ToString() const {
    return PrintedForm("GaiaCatalogStar")
        .Number("RaDeg", RaDeg)
        .Number("DecDeg", DecDeg)
        .Number("GMag", GMag)
        .Number("BpRp", BpRp)
        .Add("TeffK", Optional(TeffK))
        .Add("EbpRp", Optional(EbpRp))
        .Finish();
}

void SpccCalibration::ConfigureGaia(GaiaCatalogSettings settings) {
    std::lock_guard lock(SettingsLock());
    Settings() = std::move(settings);
}

// Returns a copy made under the lock, so a fetch already running keeps its mirrors and timeouts
// when ConfigureGaia replaces them.
GaiaCatalogSettings SpccCalibration::GaiaSettings() {
    std::lock_guard lock(SettingsLock());
    return Settings();
}

// Narrow cones reach fainter stars: a radius of 0.3 asks down to magnitude 16.5, 0.8 to 15.5 and 2
// to 14.5. Sorting by Gmag means the row limit cuts off the faintest stars. ParseVizieRTsv reads
// columns by position, so the order of the output columns here must match its indices.
std::string SpccCalibration::GaiaQuery(double raDeg, double decDeg, double radiusDeg) {
    const double limit = radiusDeg < 0.45 ? 16.5 : radiusDeg < 1.2 ? 15.5 : 14.5;
    return "?-source=I/355/gaiadr3&-c=" + core::FormatFixed(raDeg, 5) + "+" + core::FormatFixed(decDeg, 5) +
           "&-c.rd=" + core::FormatFixed(radiusDeg, 4) +
           "&-out.max=1800&-out=RA_ICRS,DE_ICRS,Gmag,BP-RP,Teff,E(BP-RP)&Gmag=6.5.." + core::FormatFixed(limit, 1) +
           "&-sort=Gmag";
}

// Failures of any kind give no path, which FetchGaiaCone treats as running without a cache.
std::optional<fs::path> SpccCalibration::GetCachePath(double raDeg, double decDeg, double radiusDeg) {
    try {
        const fs::path folder = GaiaSettings().CacheFolder;
        if (folder.empty()) return std::nullopt;
        const double radius = ClampRadius(radiusDeg);
        // The second fmod brings negative angles into range: -10 becomes 350, and 370 becomes 10.
        const double ra = std::fmod(std::fmod(raDeg, 360.0) + 360.0, 360.0);
        // The name counts quarter degrees. RA 83.82 gives 335.28 and rounds to 335, Dec -5.39
        // gives -21.56 and rounds to -22, and radius 1.1 gives 4.4 and rounds up to 5, so the file
        // is gaia_dr3_335_-22_r5.tsv.
        const double a = core::RoundHalfEven(ra * 4);
        const double d = core::RoundHalfEven(decDeg * 4);
        const double r = std::max(1.0, std::ceil(radius * 4));
        // Must come before the integer conversions below, which are undefined for NaN and
        // infinity.
        if (!std::isfinite(a) || !std::isfinite(d) || !std::isfinite(r)) return std::nullopt;
        // Cones whose centres agree to a quarter degree and whose radii round up alike share a file.
        const std::string name = "gaia_dr3_" + std::to_string(int64_t(a)) + "_" + std::to_string(int64_t(d)) + "_r" +
                                 std::to_string(int64_t(r)) + ".tsv";
        return folder / name;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<GaiaCatalogStar> SpccCalibration::ParseVizieRTsv(std::string_view text) {
    std::vector<GaiaCatalogStar> stars;
    stars.reserve(512);
    size_t start = 0;
    // A last line without a newline is still read: end becomes the text size and start then moves
    // past it, which ends the loop. A text that ends in a newline only yields one more blank line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Skips comments, the column names, the units and the dashed rule, leaving the data rows.
        if (core::Trim(line).empty() || StartsWith(line, "#") || StartsWith(line, "RA") || StartsWith(line, "deg") ||
            StartsWith(line, "---"))
            continue;
        std::vector<std::string_view> fields;
        size_t from = 0;
        // Empty fields are kept, so a blank column does not shift those after it.
        while (true) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (fields.size() < 4) continue;
        const std::optional<double> ra = Number(fields[0]), dec = Number(fields[1]), g = Number(fields[2]),
                                    bpRp = Number(fields[3]);
        // Position, magnitude and colour are required, and a row lacking one is dropped.
        // Temperature and reddening may be absent.
        if (!ra || !dec || !g || !bpRp) continue;
        GaiaCatalogStar star{*ra, *dec, *g, *bpRp, std::nullopt, std::nullopt};
        if (fields.size() > 4) star.TeffK = Number(fields[4]);
        if (fields.size() > 5) star.EbpRp = Number(fields[5]);
        stars.push_back(star);
    }
    return stars;
}

std::vector<GaiaCatalogStar> SpccCalibration::FetchGaiaCone(double raDeg, double decDeg, double radiusDeg,
                                                            std::stop_token stop) {
    // Clamped before anything else, so the query and the cache name rest on the same radius.
    const double radius = ClampRadius(radiusDeg);
    const GaiaCatalogSettings settings = GaiaSettings();
    const std::optional<fs::path> cache = GetCachePath(raDeg, decDeg, radius);
    if (cache) {
        std::error_code error;
        // The error_code form reports a missing or unreachable file as false instead of throwing.
        if (fs::is_regular_file(*cache, error)) {
            ThrowIfCancelled(stop);
            try {
                const std::vector<GaiaCatalogStar> cached = ParseVizieRTsv(core::ReadWholeFile(*cache));
                ThrowIfCancelled(stop);
                if (cached.size() >= kCachedEnough) return cached;
            } catch (const IoError&) {
                // An unreadable cache file is fetched again.
            }
        }
    }
    const std::string query = GaiaQuery(raDeg, decDeg, radius);
    core::HttpRequestOptions request;
    // The tighter limit wins; the defaults of 12000 and 15000 give 12000 ms for each mirror.
    request.TotalTimeoutMilliseconds = long(std::min(settings.MirrorTimeout, settings.RequestTimeout).count());
    for (const std::string& mirror : settings.Mirrors) {
        ThrowIfCancelled(stop);
        std::string reply;
        try {
            reply = core::HttpGetText(request, mirror + query, stop, kMaxReplyBytes);
        } catch (const core::HttpRequestError&) {
            continue;  // no connection, an error status, too slow: the next mirror
        }
        std::vector<GaiaCatalogStar> stars = ParseVizieRTsv(reply);
        // A reply that is not a star table parses to few or no stars and lands here too. Testing
        // before the write keeps such a reply from replacing a cache file.
        if (stars.size() < kFetchedEnough) continue;
        if (cache) {
            ThrowIfCancelled(stop);
            try {
                std::error_code error;
                fs::create_directories(cache->parent_path(), error);
                // The raw reply is stored, not the parsed stars, so a cached file goes through the
                // same parser as a fresh one.
                core::WriteFileAtomically(*cache, reply);
            } catch (const IoError&) {
                // A cache that cannot be written only means the next run fetches again.
            }
        }
        return stars;
    }
    // Reached when no mirror is configured or none gave enough stars; callers must test the size,
    // as no exception tells them.
    return {};
}

}  // namespace halvora::engine::edit
