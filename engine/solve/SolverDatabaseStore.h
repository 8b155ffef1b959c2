#pragma once
// The folder the star database is installed in: the installed version, the listing (manifest)
// that announces the current database, and installing from the web or from a local file. The
// installed database changes only after a new file has passed every check, so a failed or
// cancelled install leaves the previous one usable.
//
// The operations run synchronously on the caller's worker thread; `stop` cancels them (the
// waiting read, write or request then throws CancelledError).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"

namespace halvora::engine::solve {

enum class SolverDatabaseFailure {
    Transfer = 0,   // the listing or the download could not be fetched or read
    Content = 1,    // incomplete listing, damaged download, unsupported or corrupt database
    Size = 2,       // implausible announced size, more data than announced
    DiskSpace = 3,  // not enough disk space
};

class SolverDatabaseException : public Error {
public:
    SolverDatabaseException(SolverDatabaseFailure kind, const std::string& message,
                            std::exception_ptr cause = nullptr)
        : Error(message), kind_(kind), cause_(std::move(cause)) {}
    const char* KindName() const noexcept override { return "SolverDatabaseException"; }
    SolverDatabaseFailure Kind() const { return kind_; }
    // The error this failure was made from, when there is one.
    std::exception_ptr Cause() const { return cause_; }

private:
    SolverDatabaseFailure kind_;
    std::exception_ptr cause_;
};

// The listing served at the manifest address.
struct SolverDatabaseManifest {
    std::string Version;
    std::string Url;  // absolute, or relative to the listing's address
    int64_t CompressedBytes = 0;
    std::string Sha256;  // hexadecimal, any case, white space around it ignored
    int64_t Bytes = 0;

    bool operator==(const SolverDatabaseManifest&) const = default;
    // Compact JSON with the properties "version", "url", "compressedBytes", "sha256", "bytes".
    std::string ToJson() const;
};

struct InstalledInfo {
    std::string Version;

    bool operator==(const InstalledInfo&) const = default;
    std::string ToJson() const;  // {"version":"..."}
};

// The HTTP client settings of one download. A stalled server must not hang an install: the
// connection and every stretch of slow transfer are timed out.
struct SolverDatabaseHttpClient {
    long ConnectTimeoutSeconds = 20;
    long LowSpeedBytesPerSecond = 1;  // a transfer slower than this …
    long LowSpeedTimeSeconds = 60;    // … for this long is abandoned
    long MaxListingBytes = 1 << 20;   // a listing is a few hundred bytes
    // Sent with every request (the client's identity).
    std::vector<std::pair<std::string, std::string>> Headers;
};

class SolverDatabaseStore {
public:
    static constexpr const char* kDatabaseFile = "starsolve.ovdb";
    static constexpr const char* kVersionFile = "starsolve.version.json";
    static constexpr const char* kDownloadFile = "starsolve.ovdb.download";
    static constexpr const char* kPartFile = "starsolve.ovdb.part";
    // Announced sizes and a local ".zst" file's unpacked size stay within 400 MiB.
    static constexpr int64_t kMaxBytes = 419430400;
    static constexpr size_t kBlockBytes = 1048576;

    explicit SolverDatabaseStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path DatabasePath() const { return folder_ / kDatabaseFile; }

    // The installed version, or nullopt when there is no version file or it cannot be read or
    // parsed.
    std::optional<std::string> InstalledVersion() const;

    // Fetches and checks the listing. Throws SolverDatabaseException (Transfer, Content, Size)
    // and CancelledError.
    static SolverDatabaseManifest FetchManifestAsync(const SolverDatabaseHttpClient& client,
                                                     const std::string& listingUrl, std::stop_token stop = {});

    // Downloads, checks, unpacks and installs the database the listing announces. `progress`
    // receives fractions 0 … 1.
    void InstallAsync(const SolverDatabaseHttpClient& client, const std::string& listingUrl,
                      const SolverDatabaseManifest& manifest, const std::function<void(double)>& progress = {},
                      std::stop_token stop = {}) const;

    // Installs a database file, unpacking it first when its name ends in ".zst".
    void InstallFromFileAsync(const std::filesystem::path& path, const std::string& version,
                              std::stop_token stop = {}) const;

    // The listing's JSON form read as the platform's JSON reader would: nullopt for the JSON null;
    // throws FormatError for invalid JSON or a property of the wrong type.
    static std::optional<SolverDatabaseManifest> ParseManifest(const std::string& json);

    // The manifest's address resolved against the listing's address.
    static std::string ResolveUrl(const std::string& listingUrl, const std::string& url);

    // The error code of a failed file operation is "no space left" (POSIX 28, Windows 112).
    static bool IsDiskFull(int errorCode) { return (errorCode & 0xFFFF) == 28 || (errorCode & 0xFFFF) == 112; }

private:
    void Download(const SolverDatabaseHttpClient& client, const std::string& url, const std::filesystem::path& path,
                  const SolverDatabaseManifest& manifest, const std::function<void(double)>& progress,
                  std::stop_token stop) const;
    void Unpack(const std::filesystem::path& source, const std::filesystem::path& target,
                const SolverDatabaseManifest& manifest, const std::function<void(double)>& progress,
                std::stop_token stop) const;
    void Commit(const std::filesystem::path& part, const std::string& version) const;
    static void TryDelete(const std::filesystem::path& path) noexcept;

    std::filesystem::path folder_;
};

}  // namespace halvora::engine::solve
