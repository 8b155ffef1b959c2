// Feeds arbitrary bytes to the scan cache's readers of what scans.db keeps per frame: the result
// and header texts and the star and background-map blobs, each read on its own and as one column
// of a stored row that the cache then looks up. Readers may refuse with their own error only; a
// look-up never throws. What a reader accepted is written and read back: a second write must give
// the same bytes, so a row written back from what was read never changes.
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/Error.h"
#include "stores/ScanCache.h"
#include "stores/ScanCacheJson.h"

using namespace halvora::app;
using halvora::engine::Error;
using orvella::fuzz::Check;

namespace {

// Holds two connections to one database file: the cache under test, and a plain one whose prepared
// insert can put bytes in a row that the cache itself would never write. Frame and Stamp describe
// one real file, so each row matches what is on disk.
struct Rig {
    std::unique_ptr<ScanCache> Cache;
    sqlite3* Db = nullptr;
    sqlite3_stmt* Insert = nullptr;
    std::string Frame;
    FileStamp Stamp;
    // A row as a real scan stores it; each input replaces one of its columns.
    std::string Result, Header;
    std::vector<uint8_t> Stars, Grid;
};

// Built on the first call and kept for the whole run. The pointer is never freed, so no destructor
// runs at exit while the folder is being removed.
Rig& R() {
    static Rig* rig = [] {
        auto* r = new Rig;
        const auto home = orvella::fuzz::PrivateHome();
        // The cache has to open first: the folder is fresh and nothing here creates the frames
        // table, so preparing the insert below succeeds only once the cache has made it.
        r->Cache = ScanCache::TryOpen(home / "scans.db");
        if (!r->Cache || sqlite3_open((home / "scans.db").c_str(), &r->Db) != SQLITE_OK) std::abort();
        // Two connections share the file, so a write may meet a lock held by the other. Waiting up
        // to five seconds keeps that from coming back as a busy error, which Look would turn into
        // an abort.
        sqlite3_busy_timeout(r->Db, 5000);
        // The rows are scratch: no waiting for the disk on every one.
        sqlite3_exec(r->Db, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        // Each look-up stores the same path again. With REPLACE a row with a repeated key takes
        // the old one's place, where a plain INSERT would fail on the constraint.
        const char* sql =
            "INSERT OR REPLACE INTO frames (path, name, size, mtime, version, complete, cnn, result, header, stars, "
            "bgmap, scanned) VALUES (?1, 'light.fits', ?2, ?3, ?4, 1, 0, ?5, ?6, ?7, ?8, 0)";
        if (sqlite3_prepare_v2(r->Db, sql, -1, &r->Insert, nullptr) != SQLITE_OK) std::abort();
        r->Frame = (home / "light.fits").string();
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the next line takes the stamp. The file is not written again, which keeps that
        // stamp true for every row.
        std::ofstream(r->Frame) << "SIMPLE  =                    T";
        r->Stamp = *FileStamp::Of(r->Frame);
        halvora::engine::FrameResult result;
        result.Measured = true;
        result.Width = 64;
        result.Height = 48;
        // Agrees with the two stars in the blob below, just as the grid's four values fill its 2 x
        // 2 cells, so the row is consistent until an input replaces a column.
        result.NStars = 2;
        r->Result = ScanCacheJsonContext::WriteResult(result);
        r->Header = R"({"OBJECT":"M31","EXPTIME":"120"})";
        halvora::engine::Star a, b;
        a.X = 10, a.Y = 12, a.Flux = 900, a.Fwhm = 2.5;
        b.X = 40, b.Y = 30, b.Flux = 400, b.Fwhm = 2.7;
        const halvora::engine::Star stars[] = {a, b};
        r->Stars = ScanCache::WriteStars(stars);
        halvora::engine::Grid grid;
        grid.Rows = 2, grid.Cols = 2, grid.Values = {1, 2, 3, 4};
        r->Grid = ScanCache::WriteGrid(grid);
        return r;
    }();
    return *rig;
}

// Stores one row and has the cache read it through its own connection. The look-up stands outside
// any try block, so an exception from it ends the run.
void Look(std::string_view result, std::string_view header, std::span<const uint8_t> stars,
          std::span<const uint8_t> grid) {
    Rig& r = R();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(r.Insert);
    sqlite3_bind_text(r.Insert, 1, r.Frame.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(r.Insert, 2, r.Stamp.Size);
    sqlite3_bind_int64(r.Insert, 3, r.Stamp.MtimeTicks);
    sqlite3_bind_int(r.Insert, 4, ScanCache::kVersion);
    // The length is passed because input bytes carry no terminator and may hold zero bytes, which
    // would otherwise cut the text short.
    sqlite3_bind_text(r.Insert, 5, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(r.Insert, 6, header.data(), static_cast<int>(header.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(r.Insert, 7, stars.data(), static_cast<int>(stars.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(r.Insert, 8, grid.data(), static_cast<int>(grid.size()), SQLITE_TRANSIENT);
    // Outside an explicit transaction, SQLITE_DONE also means the insert is committed, so the
    // other connection can see the row.
    if (sqlite3_step(r.Insert) != SQLITE_DONE) std::abort();
    r.Cache->TryGet(r.Frame, false, false, std::nullopt);
}

// The input itself is not compared, since it may differ in spacing or order from what the writer
// produces. Only the first written text is the reference.
void ResultText(std::string_view text) {
    std::optional<halvora::engine::FrameResult> read;
    try {
        read = ScanCacheJsonContext::ReadResult(text);
    } catch (const Error&) {
        return;
    }
    if (!read) return;
    const std::string first = ScanCacheJsonContext::WriteResult(*read);
    std::string second;
    try {
        second = ScanCacheJsonContext::WriteResult(*ScanCacheJsonContext::ReadResult(first));
    } catch (const Error& e) {
        // Check aborts here, so the comparison below never sees a second text left empty by a
        // failed read.
        Check(false, "scan result: a written result does not read back", first + "\n" + e.what());
    }
    Check(first == second, "scan result: writing what was read changes the text", first + "\n" + second);
}

void HeaderText(std::string_view text) {
    std::optional<halvora::engine::HeaderMap> read;
    try {
        read = ScanCacheJsonContext::ReadHeader(text);
    } catch (const Error&) {
        return;
    }
    if (!read) return;
    const std::string first = ScanCacheJsonContext::WriteHeader(&*read);
    std::string second;
    try {
        const auto again = ScanCacheJsonContext::ReadHeader(first);
        // The writer takes a null pointer for no header, so a first text that reads back as none
        // is still written and compared.
        second = ScanCacheJsonContext::WriteHeader(again ? &*again : nullptr);
    } catch (const Error& e) {
        Check(false, "scan header: a written header does not read back", first + "\n" + e.what());
    }
    Check(first == second, "scan header: writing what was read changes the text", first + "\n" + second);
}

void Blobs(std::span<const uint8_t> blob) {
    try {
        const std::vector<uint8_t> first = ScanCache::WriteStars(ScanCache::ReadStars(blob));
        Check(ScanCache::WriteStars(ScanCache::ReadStars(first)) == first,
              "star blob: writing what was read changes the bytes");
    } catch (const Error&) {
    }
    // Has its own try block, so bytes refused as stars are still tried as a grid.
    try {
        const std::vector<uint8_t> first = ScanCache::WriteGrid(*ScanCache::ReadGrid(blob));
        Check(ScanCache::WriteGrid(*ScanCache::ReadGrid(first)) == first,
              "background map: writing what was read changes the bytes");
    } catch (const Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Setting up here creates the private home before any input runs, and a failed set-up stops
    // the run at once.
    R();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const uint8_t> bytes(data, size);
    ResultText(text);
    HeaderText(text);
    Blobs(bytes);
    const Rig& r = R();
    // Text that ResultText saw refused is stored all the same: the look-up has to cope with a row
    // whose column cannot be read.
    Look(text, r.Header, r.Stars, r.Grid);
    Look(r.Result, text, r.Stars, r.Grid);
    Look(r.Result, r.Header, bytes, r.Grid);
    Look(r.Result, r.Header, r.Stars, bytes);
    return 0;
}
