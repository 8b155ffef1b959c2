// orvella-stardb: makes the plate-solving star database from star lists.
//
//   orvella-stardb --out DIR [--csv FILE]... [--tycho INDEX.fits]... [options]
//
// writes DIR/starsolve.ovdb, DIR/starsolve.ovdb.zst and the listing DIR/starsolve.json that the
// application's download reads (version, url, compressedBytes, sha256, bytes).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zstd.h>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "solve/StarDatabase.h"
#include "solve/StarDatabaseBuilder.h"
#include "solve/StarDatabaseSources.h"

using namespace halvora::engine;
using namespace halvora::engine::solve;
namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: orvella-stardb --out DIR [--csv FILE]... [--tycho INDEX.fits]... [options]\n"
    "  --csv FILE          stars as lines ra,dec,magnitude (degrees)\n"
    "  --tycho FILE        an astrometry.net index file (e.g. index-tycho2-07.littleendian.fits)\n"
    "  --max-mag M         leave out stars fainter than M (default 99)\n"
    "  --bands A,B,...     field sizes (diagonal, degrees) of the bands (default 0.5,1.5,4.5,13.5)\n"
    "  --list-stars N      checking stars per field of a band's size (default 160)\n"
    "  --pattern-stars N   pattern stars per field of a band's size (default 24); a list N,N,... gives\n"
    "                      one value per band, in the order of --bands\n"
    "  --neighbours N      neighbours each pattern star forms patterns with (default 6); also a list\n"
    "  --max-edge F        longest pattern edge over the band's field size (default 0.6)\n"
    "  --max-depth N       deepest HEALPix order of a band (default 10)\n"
    "  --wide              write version 1 records even when compact ones would do\n"
    "  --epoch Y           epoch of the positions in years (default 2000)\n"
    "  --version TEXT      version text of the listing (default: the file's date)\n"
    "  --url TEXT          address of the compressed file in the listing (default starsolve.ovdb.zst)\n"
    "  --level N           zstd level (default 12)\n";

// Turns an option's text into a number for the option branches in Run, and names the option in the
// error so the user can see which argument was bad. Options that need whole numbers cast the
// result afterwards, which cuts off the fraction: 6.9 becomes 6.
double NumberArgument(const std::string& option, const std::string& text) {
    const auto value = core::ParseDouble(text);
    if (!value) throw ArgumentError("The value of " + option + " is not a number: " + text);
    return *value;
}

// Cuts the text at its commas and parses each piece with NumberArgument, so one bad piece rejects
// the whole list. The result holds at least one value, which PerBand relies on.
std::vector<double> NumberList(const std::string& option, const std::string& text) {
    std::vector<double> values;
    size_t start = 0;
    // The comparison is <= so that the piece after a trailing comma is still parsed, as an empty
    // text, instead of being dropped. With "0.5,1.5" (7 characters) start goes 0, 4, 8, and 8 ends
    // the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        values.push_back(NumberArgument(option, text.substr(start, comma - start)));
        start = comma + 1;
    }
    return values;
}

// One number for every band, or a comma list with one number per band.
void PerBand(const std::string& option, const std::string& text, int& all, std::vector<int>& perBand) {
    // Cleared first so that the last use of an option wins: "4,5,6,7" followed by a second use
    // with "6" leaves no list behind, only the single number in all.
    perBand.clear();
    const std::vector<double> values = NumberList(option, text);
    if (values.size() == 1) {
        all = static_cast<int>(values[0]);
        return;
    }
    // A list leaves all at its earlier value; its length is not compared with the number of bands
    // here.
    for (double v : values) perBand.push_back(static_cast<int>(v));
}

// Hashes the bytes in one call and writes each digest byte as two lowercase digits, high half
// first: 0xa7 becomes "a7". The 32 bytes of SHA-256 give 64 characters.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Compresses in a single pass into a buffer of the worst-case size, then trims it to what was
// used.
std::string Compress(const std::string& bytes, int level) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    // zstd returns either a size or an error code in the same size_t, so this test has to come
    // before the value is used as a length.
    if (ZSTD_isError(size)) throw IoError(std::string("zstd compression failed: ") + ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

// The current date in UTC, not local time, as year-month-day with leading zeros; Run uses it as
// the default version text.
std::string Today() {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{now};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

// Works in stages: parse the options, gather the stars, build and serialize in memory, then write.
// Returns 0 on success or after the help text and 2 when required options are missing; other
// failures leave as exceptions, which main turns into 1.
int Run(int argc, char** argv) {
    fs::path out;
    std::vector<fs::path> csvFiles;
    std::vector<fs::path> tychoFiles;
    double maxMagnitude = 99;
    StarDatabaseBuildOptions options;
    std::string version = Today();
    std::string url = "starsolve.ovdb.zst";
    int level = 12;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Guards each argv[++i] below, so those branches need no bounds check of their own. A new
        // option that takes no value must be exempted here as --wide is.
        if (i + 1 >= argc && option != "--wide") throw ArgumentError("Missing value after " + option + ".");
        // Stepping i past the value keeps the loop from reading it as the next option. Repeated
        // --csv and --tycho add files, while a repeated single-value option replaces the earlier
        // value.
        if (option == "--out") out = argv[++i];
        else if (option == "--csv") csvFiles.emplace_back(argv[++i]);
        else if (option == "--tycho") tychoFiles.emplace_back(argv[++i]);
        else if (option == "--max-mag") maxMagnitude = NumberArgument(option, argv[++i]);
        else if (option == "--bands") options.BandFovDeg = NumberList(option, argv[++i]);
        else if (option == "--list-stars") options.ListStarsPerField = static_cast<int>(NumberArgument(option, argv[++i]));
        else if (option == "--pattern-stars") PerBand(option, argv[++i], options.PatternStarsPerField, options.BandPatternStars);
        else if (option == "--neighbours") PerBand(option, argv[++i], options.Neighbours, options.BandNeighbours);
        else if (option == "--max-edge") options.MaxEdgeFraction = NumberArgument(option, argv[++i]);
        else if (option == "--max-depth") options.MaxDepth = static_cast<int>(NumberArgument(option, argv[++i]));
        else if (option == "--epoch") options.Epoch = NumberArgument(option, argv[++i]);
        else if (option == "--version") version = argv[++i];
        else if (option == "--url") url = argv[++i];
        else if (option == "--level") level = static_cast<int>(NumberArgument(option, argv[++i]));
        else if (option == "--wide") options.Compact = false;
        else throw ArgumentError("Unknown option " + option + ".");
    }
    if (out.empty() || (csvFiles.empty() && tychoFiles.empty())) {
        std::cerr << kUsage;
        return 2;
    }

    // Stars from all the lists are simply appended, CSV files first; a star found in two lists is
    // in here twice.
    std::vector<CatalogueStar> stars;
    for (const auto& path : csvFiles) {
        auto list = ReadStarCsv(path);
        std::cout << path.string() << ": " << list.size() << " stars\n";
        for (const auto& star : list) {
            // The magnitude limit is applied here for CSV stars, whereas ReadTychoIndex is handed
            // it as an argument. The count printed above is therefore taken before this cut. A
            // star exactly at the limit stays.
            if (star.Magnitude <= maxMagnitude) stars.push_back(star);
        }
    }
    for (const auto& path : tychoFiles) {
        auto list = ReadTychoIndex(path, maxMagnitude);
        std::cout << path.string() << ": " << list.size() << " stars\n";
        stars.insert(stars.end(), list.begin(), list.end());
    }

    const StarDatabaseContent content =
        BuildStarDatabase(stars, options, [](const std::string& line) { std::cout << line << '\n'; });
    const std::string bytes = SerializeStarDatabase(content);
    // 400 × 1024 × 1024 bytes, compared with the uncompressed size. Testing before compression and
    // before any write means an oversized database leaves the output folder untouched.
    if (bytes.size() > 419430400) {
        throw ArgumentError("The database is larger than the 400 MiB the application accepts: use fewer stars or bands.");
    }
    const std::string packed = Compress(bytes, level);

    fs::create_directories(out);
    core::WriteFileAtomically(out / "starsolve.ovdb", bytes);
    core::WriteFileAtomically(out / "starsolve.ovdb.zst", packed);
    // Re-open what was written: the file must pass the application's own checks.
    if (!StarDatabase::Open(out / "starsolve.ovdb")->VerifyChecksum()) throw InvalidDataError("The written database fails its checksum.");

    // Written last, after the checksum test, so a database that fails it gets no new listing. The
    // ordered type keeps the keys in the order they are set here.
    nlohmann::ordered_json listing;
    listing["version"] = version;
    listing["url"] = url;
    // This size and the hash describe the compressed file, the one url points to; "bytes" below is
    // the size after unpacking.
    listing["compressedBytes"] = static_cast<int64_t>(packed.size());
    listing["sha256"] = Sha256Hex(packed);
    listing["bytes"] = static_cast<int64_t>(bytes.size());
    core::WriteFileAtomically(out / "starsolve.json", listing.dump(2) + "\n");
    std::cout << "wrote " << (out / "starsolve.ovdb").string() << " (" << bytes.size() << " bytes, "
              << packed.size() << " compressed)\n";
    return 0;
}

}  // namespace

// Reports a failure as one line on stderr and exit status 1, distinct from the 2 that Run returns
// for missing options.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "orvella-stardb: " << error.what() << '\n';
        return 1;
    }
}
