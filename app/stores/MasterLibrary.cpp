#include "stores/MasterLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/NumberFormat.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "stores/ScanCache.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace stores_detail;
using engine::core::EqualsIgnoreCase;
using engine::core::NumberFormat;

namespace {

constexpr const char* kMastersTable =
    "CREATE TABLE IF NOT EXISTS masters (\n"
    "    path      TEXT PRIMARY KEY,\n"
    "    kind      TEXT NOT NULL,\n"
    "    camera    TEXT,\n"
    "    width     INTEGER NOT NULL,\n"
    "    height    INTEGER NOT NULL,\n"
    "    binning   INTEGER,\n"
    "    gain      REAL,\n"
    "    offs      REAL,\n"
    "    temp      REAL,\n"
    "    exposure  REAL,\n"
    "    filter    TEXT,\n"
    "    date_obs  TEXT,\n"
    "    size      INTEGER NOT NULL,\n"
    "    mtime     INTEGER NOT NULL,\n"
    "    added     INTEGER NOT NULL,\n"
    "    last_used INTEGER NOT NULL\n"
    ");";

const std::string kMasterUpsert =
    "INSERT INTO masters (path, kind, camera, width, height, binning, gain, offs, temp, exposure, filter, date_obs, "
    "size, mtime, added, last_used)\n"
    "VALUES ($path, $kind, $camera, $w, $h, $bin, $gain, $off, $temp, $exp, $filter, $date, $size, $mtime, $now, "
    "$now)\n"
    "ON CONFLICT(path) DO UPDATE SET kind=$kind, camera=$camera, width=$w, height=$h, binning=$bin, gain=$gain, "
    "offs=$off,\n"
    "    temp=$temp, exposure=$exp, filter=$filter, date_obs=$date, size=$size, mtime=$mtime, last_used=$now;";
const std::string kTouch = "UPDATE masters SET last_used=$now WHERE path=$path";
const std::string kKnows = "SELECT 1 FROM masters WHERE path=$path LIMIT 1";
const std::string kForget = "DELETE FROM masters WHERE path=$path";
const std::string kOfKind =
    "SELECT path, camera, width, height, binning, gain, offs, temp, exposure, filter, date_obs, size, mtime, "
    "last_used FROM masters WHERE kind=$kind";

int64_t MasterNowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsSeparator(char c) { return c == '_' || c == '-' || c == ' ' || c == '.' || c == '/' || c == '+'; }

std::vector<std::string> Pieces(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (IsSeparator(c)) {
            if (!piece.empty()) out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::string WithoutExtension(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string LettersAndDigits(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) out += engine::core::ToLowerAscii(static_cast<char>(c));
    }
    return out;
}

std::string F(double v, const char* pattern) { return NumberFormat::Format(v, pattern); }

}  // namespace

MasterLibrary::MasterLibrary(const std::string& databasePath) : pool_(databasePath, ConnectionPool::kBusyTimeout) {
    auto connection = pool_.Acquire();
    connection->Execute(kMastersTable);
}

MasterInfo MasterLibrary::Remember(const std::string& path, MasterKind kind) {
    const engine::FitsImage image = engine::FitsReader::ReadHeaderOnly(path);
    const int bin = engine::FitsReader::AnalysisBin(image);
    const engine::HeaderMap& h = image.Header;
    MasterInfo m;
    m.Path = fs::absolute(path).lexically_normal().string();
    m.Kind = kind;
    m.Camera = FirstText(h, {"INSTRUME"});
    m.Filter = FirstText(h, {"FILTER"});
    m.Width = image.Width * bin;
    m.Height = image.Height * bin;
    if (auto b = FirstNumber(h, {"XBINNING"}); b && std::isfinite(*b) && std::fabs(*b) < 2e9)
        m.Binning = static_cast<int32_t>(std::trunc(*b));
    m.Gain = FirstNumber(h, {"GAIN"});
    m.Offset = FirstNumber(h, {"OFFSET"});
    m.Temperature = FirstNumber(h, {"CCD-TEMP", "SET-TEMP"});
    m.Exposure = FirstNumber(h, {"EXPTIME", "EXPOSURE", "LIVETIME"});
    if (auto date = FirstText(h, {"DATE-OBS", "DATE"})) m.Date = ParseUtc(*date);
    const std::optional<FileStamp> stamp = FileStamp::Of(m.Path);
    if (stamp) {
        m.Size = stamp->Size;
        m.ModifiedTicks = stamp->MtimeTicks;
    }
    std::optional<std::string> date;
    if (m.Date) date = RoundTripText(*m.Date);
    auto connection = pool_.Acquire();
    connection->Cached(kMasterUpsert)
        .Bind("$path", m.Path)
        .Bind("$kind", MasterKindName(kind))
        .Bind("$camera", m.Camera)
        .Bind("$w", m.Width)
        .Bind("$h", m.Height)
        .Bind("$bin", m.Binning)
        .Bind("$gain", m.Gain)
        .Bind("$off", m.Offset)
        .Bind("$temp", m.Temperature)
        .Bind("$exp", m.Exposure)
        .Bind("$filter", m.Filter)
        .Bind("$date", date)
        .Bind("$size", m.Size)
        .Bind("$mtime", m.ModifiedTicks)
        .Bind("$now", MasterNowUnix())
        .Run();
    return m;
}

void MasterLibrary::Touch(const std::string& path) {
    auto connection = pool_.Acquire();
    connection->Cached(kTouch).Bind("$now", MasterNowUnix()).Bind("$path", path).Run();
}

bool MasterLibrary::Knows(const std::string& path) {
    auto connection = pool_.Acquire();
    Statement& q = connection->Cached(kKnows);
    q.Bind("$path", path);
    return q.Step();
}

void MasterLibrary::Forget(const std::string& path) {
    auto connection = pool_.Acquire();
    connection->Cached(kForget).Bind("$path", path).Run();
}

std::vector<MasterMatch> MasterLibrary::Candidates(MasterKind kind, const LightProfile& lights,
                                                   std::optional<double> flatsExposure) {
    struct Row {
        MasterInfo Master;
        int64_t LastUsed;
    };
    std::vector<Row> rows;
    {
        auto connection = pool_.Acquire();
        Statement& q = connection->Cached(kOfKind);
        q.Bind("$kind", MasterKindName(kind));
        while (q.Step()) {
            MasterInfo m;
            m.Path = q.Text(0);
            m.Kind = kind;
            m.Camera = q.OptionalText(1);
            m.Width = static_cast<int32_t>(q.Int64(2));
            m.Height = static_cast<int32_t>(q.Int64(3));
            if (auto b = q.OptionalInt64(4)) m.Binning = static_cast<int32_t>(*b);
            m.Gain = q.OptionalDouble(5);
            m.Offset = q.OptionalDouble(6);
            m.Temperature = q.OptionalDouble(7);
            m.Exposure = q.OptionalDouble(8);
            m.Filter = q.OptionalText(9);
            // A date this library did not write is read as well as it parses, else left out.
            if (auto d = q.OptionalText(10)) m.Date = ParseUtc(*d);
            m.Size = q.Int64(11);
            m.ModifiedTicks = q.Int64(12);
            rows.push_back({std::move(m), q.Int64(13)});
        }
    }
    struct Scored {
        MasterMatch Match;
        int64_t LastUsed;
        uint64_t Apart;  // ticks between the master's date and the lights', the largest when either is unknown
    };
    std::vector<Scored> scored;
    for (Row& r : rows) {
        if (!r.Master.Exists() || r.Master.Width != lights.Width || r.Master.Height != lights.Height) continue;
        uint64_t apart = std::numeric_limits<uint64_t>::max();
        if (r.Master.Date && lights.Date) {
            const int64_t d = lights.Date->Ticks - r.Master.Date->Ticks;
            apart = d < 0 ? uint64_t(0) - uint64_t(d) : uint64_t(d);
        }
        scored.push_back({Score(r.Master, lights, flatsExposure), r.LastUsed, apart});
    }
    // Masters of several nights score alike when each is recent: the one taken nearest the lights
    // is their own night's, so it goes before the one used last.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.Match.Score != b.Match.Score) return a.Match.Score > b.Match.Score;
        if (a.Apart != b.Apart) return a.Apart < b.Apart;
        return a.LastUsed > b.LastUsed;
    });
    std::vector<MasterMatch> out;
    out.reserve(scored.size());
    for (Scored& s : scored) out.push_back(std::move(s.Match));
    return out;
}

MasterMatch MasterLibrary::Score(const MasterInfo& m, const LightProfile& l, std::optional<double> flatsExposure) {
    MasterMatch match;
    match.Master = m;
    int score = 0;
    std::vector<std::string> why;
    if (m.Camera && l.Camera && EqualsIgnoreCase(*m.Camera, *l.Camera)) {
        score += 40;
        why.push_back("same camera");
    }
    if (m.Binning && l.Binning && *m.Binning == *l.Binning) {
        score += 20;
        why.push_back("bin " + std::to_string(*l.Binning));
    }
    if (m.Gain && l.Gain && std::fabs(*m.Gain - *l.Gain) <= 1) {
        score += 15;
        why.push_back("gain " + F(*l.Gain, "0"));
    }
    if (m.Temperature && l.Temperature && std::fabs(*m.Temperature - *l.Temperature) <= 5) {
        score += 10;
        why.push_back(F(*l.Temperature, "0") + " \u00B0C");
    }
    if (m.Offset && l.Offset && std::fabs(*m.Offset - *l.Offset) < 0.5) score += 5;
    if (m.Kind == MasterKind::Dark && m.Exposure && l.Exposure && *m.Exposure > 0) {
        const double rel = std::fabs(*m.Exposure - *l.Exposure) / std::max(*m.Exposure, 0.001);
        if (rel <= 0.1) {
            score += 25;
            why.push_back(F(*l.Exposure, "0.#") + " s");
        } else {
            score -= 20;
            match.ExposureMatches = false;
            why.push_back(F(*m.Exposure, "0.#") + " s dark for " + F(*l.Exposure, "0.#") + " s lights");
        }
    }
    if (m.Kind == MasterKind::DarkFlat && m.Exposure && *m.Exposure > 0) {
        if (flatsExposure && *flatsExposure > 0) {
            const double rel = std::fabs(*m.Exposure - *flatsExposure) / std::max(*m.Exposure, 0.001);
            if (rel <= 0.1) {
                score += 25;
                why.push_back(F(*m.Exposure, "0.##") + " s");
            } else {
                score -= 20;
                match.ExposureMatches = false;
                why.push_back(F(*m.Exposure, "0.##") + " s dark flat for " + F(*flatsExposure, "0.##") + " s flat");
            }
        } else {
            why.push_back(F(*m.Exposure, "0.##") + " s");
        }
    }
    const auto filtersAgree = [&] {
        if (m.Filter) return EqualsIgnoreCase(*m.Filter, *l.Filter);
        return NameHasToken(m.FileName(), *l.Filter);
    };
    if (m.Kind == MasterKind::Flat && l.Filter) {
        if (filtersAgree()) {
            score += 50;
            why.push_back("filter " + *l.Filter);
        } else {
            score -= 100;
            const std::optional<std::string> named = m.Filter ? m.Filter : FilterInName(m.FileName());
            if (named) {
                why.push_back("filter " + *named + ", not " + *l.Filter);
                match.FilterMatches = false;
            } else {
                why.push_back("filter not recognised");
            }
        }
    }
    if (m.Kind == MasterKind::DarkFlat && l.Filter && filtersAgree()) {
        score += 15;
        why.push_back("filter " + *l.Filter);
    }
    if (m.Date && l.Date) {
        const double days = std::fabs(static_cast<double>(l.Date->Ticks - m.Date->Ticks)) /
                            (86400.0 * static_cast<double>(DateTime::kTicksPerSecond));
        if (days <= 60) {
            score += 10;
            why.push_back("recent");
        } else if (days <= 180) {
            score += 5;
        }
    }
    match.Score = score;
    for (size_t i = 0; i < why.size(); ++i) {
        if (i) match.Why += ", ";
        match.Why += why[i];
    }
    return match;
}

bool MasterLibrary::NameHasToken(const std::string& fileName, const std::string& filter) {
    const std::string stem = WithoutExtension(fileName);
    const std::vector<std::string> name = Pieces(stem);
    const std::vector<std::string> want = Pieces(filter);
    if (want.empty()) return false;
    for (size_t start = 0; start + want.size() <= name.size(); ++start) {
        bool all = true;
        for (size_t k = 0; k < want.size() && all; ++k) all = EqualsIgnoreCase(name[start + k], want[k]);
        if (all) return true;
    }
    const std::string reducedFilter = LettersAndDigits(filter);
    return reducedFilter.size() >= 4 && LettersAndDigits(stem).find(reducedFilter) != std::string::npos;
}

std::optional<std::string> MasterLibrary::FilterInName(const std::string& fileName) {
    static const char* const kWords[] = {"L",   "R",  "G", "B",   "Lum", "Red", "Green", "Blue", "Ha", "H",
                                         "OIII", "O3", "O", "SII", "S2",  "S",   "UVIR",  "CLS",  "Hb"};
    for (std::string piece : Pieces(WithoutExtension(fileName))) {
        if (piece.size() > 6 && EqualsIgnoreCase(std::string_view(piece).substr(0, 6), "filter")) piece.erase(0, 6);
        for (const char* word : kWords) {
            if (EqualsIgnoreCase(piece, word)) return piece;
        }
    }
    return std::nullopt;
}

std::string MasterLibrary::ShortFolder(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return {};
    const std::string folderName = folder.filename().string();
    const fs::path parent = folder.parent_path();
    const std::string parentName = parent == folder ? std::string() : parent.filename().string();
    if (parentName.empty()) return folderName;
    return parentName + "/" + folderName;
}

}  // namespace halvora::app
