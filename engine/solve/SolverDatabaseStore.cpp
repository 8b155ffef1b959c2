/*
 * Brings a star database into the store's folder, from the web or from a local file, in stages
 * that end in one common commit. FetchManifestAsync reads and checks the listing; InstallAsync
 * then downloads to one temporary file while hashing, unpacks it to a second, and commits.
 * InstallFromFileAsync fills that second file directly and joins at the same commit, which checks
 * the database before renaming it over the installed one. Failures travel as exceptions: errors of
 * the store's own files carry their errno, so that InstallAsync can turn a full disk into its own
 * failure kind. Cancelling is polled between blocks and once more just before the commit.
 */
#include "solve/SolverDatabaseStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zstd.h>

#include "core/AtomicFile.h"
#include "core/HttpClient.h"
#include "core/InputFile.h"
#include "solve/StarDatabase.h"

namespace halvora::engine::solve {

namespace fs = std::filesystem;

namespace {

using core::HttpRequestError;

// A failed write or move of one of the store's own files, with its errno so a full disk can be
// told apart.
class FileError : public IoError {
public:
    // The code is kept next to the message because InstallAsync decides by number, through
    // IsDiskFull, whether to report DiskSpace or to pass the error on.
    FileError(const std::string& message, int code) : IoError(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The code is a parameter rather than read from errno here, as callers may have to save it before
// a clean-up call overwrites it, and CreateFolder has its code from std::error_code instead.
[[noreturn]] void ThrowFileError(const char* verb, const fs::path& path, int code) {
    throw FileError(std::string("Could not ") + verb + " " + path.string() + " (" + std::strerror(code) + ").", code);
}

[[noreturn]] void Fail(SolverDatabaseFailure kind, const char* sentence) {
    throw SolverDatabaseException(kind, sentence);
}

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// A file created (or truncated) for this process's exclusive read-write use.
class OutputFile {
public:
    explicit OutputFile(fs::path path) : path_(std::move(path)) {
        fd_ = core::CreateExclusive(path_, O_RDWR, 0644);
        if (fd_ < 0) ThrowFileError("create", path_, errno);
        ::flock(fd_, LOCK_EX | LOCK_NB);  // advisory: another installer sees the file busy
    }
    // Closes without flushing, for the paths where an exception cut the work short. A finished
    // file must go through Close, or a late write error would go unnoticed.
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A single write may accept fewer bytes than asked, so the loop moves on by what was taken: of
    // 1000 bytes with 600 written, the next call offers the last 400. A call interrupted by a
    // signal is repeated.
    void Write(const void* data, size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                ThrowFileError("write", path_, errno);
            }
            bytes += written;
            size -= static_cast<size_t>(written);
        }
    }
    // Flushes to disk and closes; a full disk may only show up here.
    void Close() {
        if (fd_ < 0) return;
        const int fd = fd_;
        // Forgotten before anything can throw, so that the destructor does not close the same
        // descriptor number a second time, when another thread may already have been given it.
        fd_ = -1;
        // EINVAL means that this kind of file cannot be synchronised, which is no write failure.
        // For other errors the code is saved first, because close may change errno.
        if (::fsync(fd) != 0 && errno != EINVAL) {
            const int code = errno;
            ::close(fd);
            ThrowFileError("write", path_, code);
        }
        if (::close(fd) != 0) ThrowFileError("write", path_, errno);
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// GETs `url` with the store's time-outs and hands the body to `sink` as it streams.
void HttpGet(const SolverDatabaseHttpClient& client, const std::string& url, const std::stop_token& stop,
             const std::function<void(const char*, size_t)>& sink) {
    core::HttpRequestOptions options;
    options.ConnectTimeoutSeconds = client.ConnectTimeoutSeconds;
    options.LowSpeedBytesPerSecond = client.LowSpeedBytesPerSecond;
    options.LowSpeedTimeSeconds = client.LowSpeedTimeSeconds;
    core::HttpGet(options, client.Headers, url, stop, sink);
}

// An empty text counts as blank too, so a member missing from the listing and one of bare white
// space are refused alike. The unsigned char matters: isspace is undefined for negative char
// values.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Indent -1 gives a single line, and the ordered type keeps the members in the order they were
// set. Invalid UTF-8 is replaced instead of making dump throw.
std::string DumpCompact(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Reads member `name` as text: absent or null leaves an empty text, any other type is an error.
std::string TextMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw FormatError(std::string("The listing's \"") + name + "\" is not a text.");
    return it->get<std::string>();
}

// Reads member `name` as a 64-bit integer: absent leaves 0; null, fractions, other types and
// values outside the int64 range are errors.
int64_t IntegerMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return 0;
    // The unsigned test has to come first: the parser stores non-negative numbers as unsigned, and
    // is_number_integer is true for those as well, so a huge value would otherwise skip the range
    // check. Negative numbers pass here and are refused by the size checks of the callers. A
    // number written 5.0 is a fraction type and fails.
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT64_MAX)) throw FormatError(std::string("The listing's \"") + name + "\" is too large.");
        return static_cast<int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    throw FormatError(std::string("The listing's \"") + name + "\" is not a whole number.");
}

// Removes both temporary files when an install ends, however it ends.
class TemporaryFiles {
public:
    // Declare this before the work that fills the files, so that it is destroyed after their
    // writers. A file already renamed away or never created is simply not found, and removal
    // errors are ignored because a destructor must not throw.
    explicit TemporaryFiles(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
    ~TemporaryFiles() {
        for (const auto& path : paths_) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

private:
    std::vector<fs::path> paths_;
};

void CreateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) ThrowFileError("create", folder, error.value());
}

// Copies the zstd stream in `source` to `target` while counting the unpacked bytes against
// `limit`. A stream that ends inside a frame is damaged.
int64_t CopyLimitedFromZstd(core::InputFile& source, OutputFile& target, int64_t limit,
                            const std::function<void(double)>& progress, const std::stop_token& stop, double start) {
    // The decoder keeps its state between calls, so frames may straddle input blocks and several
    // frames may follow one another. The limit must be above zero when progress is given, since it
    // is the divisor there.
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!context) throw std::bad_alloc();
    std::vector<char> input(SolverDatabaseStore::kBlockBytes);
    std::vector<char> output(SolverDatabaseStore::kBlockBytes);
    int64_t total = 0;
    // The decoder's latest return value: 0 means that a frame is complete and fully flushed,
    // anything else that more input or output is due.
    size_t lastResult = 0;
    bool sawInput = false;
    for (;;) {
        ThrowIfStopped(stop);
        const size_t read = source.Read(input.data(), input.size());
        if (read == 0) break;
        sawInput = true;
        ZSTD_inBuffer in{input.data(), read, 0};
        while (in.pos < in.size) {
            ThrowIfStopped(stop);
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            lastResult = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(lastResult)) throw InvalidDataError("The compressed star database is damaged.");
            // The decoder may take in input, such as a frame header, without yielding bytes yet.
            if (out.pos == 0) continue;
            total += static_cast<int64_t>(out.pos);
            // Checked before the write, so no more than the limit ever reaches the disk, however
            // far a small stream would expand.
            if (total > limit) Fail(SolverDatabaseFailure::Size, "The star database is larger than announced.");
            target.Write(output.data(), out.pos);
            // Unpacking fills 90 % of what is left after start: from 0.7 it runs to 0.7 + 0.3 ×
            // 0.9 = 0.97. The rest is left for the commit.
            if (progress) progress(start + (1 - start) * 0.9 * static_cast<double>(total) / static_cast<double>(limit));
        }
    }
    // Flush what the decoder still holds once the input is used up.
    while (sawInput && lastResult != 0) {
        ThrowIfStopped(stop);
        ZSTD_inBuffer in{nullptr, 0, 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        lastResult = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(lastResult)) throw InvalidDataError("The compressed star database is damaged.");
        // No output without input means that the frame is cut short; the non-zero result then
        // fails the test below. Without this exit the loop would not end.
        if (out.pos == 0) break;
        total += static_cast<int64_t>(out.pos);
        if (total > limit) Fail(SolverDatabaseFailure::Size, "The star database is larger than announced.");
        target.Write(output.data(), out.pos);
        if (progress) progress(start + (1 - start) * 0.9 * static_cast<double>(total) / static_cast<double>(limit));
    }
    if (!sawInput || lastResult != 0) throw InvalidDataError("The compressed star database is damaged.");
    return total;
}

}  // namespace

std::string SolverDatabaseManifest::ToJson() const {
    nlohmann::ordered_json json;
    json["version"] = Version;
    json["url"] = Url;
    json["compressedBytes"] = CompressedBytes;
    json["sha256"] = Sha256;
    json["bytes"] = Bytes;
    return DumpCompact(json);
}

std::string InstalledInfo::ToJson() const {
    nlohmann::ordered_json json;
    json["version"] = Version;
    return DumpCompact(json);
}

// Checks form, not meaning: missing members stay empty or 0 and unknown ones are ignored.
// FetchManifestAsync judges the values afterwards.
std::optional<SolverDatabaseManifest> SolverDatabaseStore::ParseManifest(const std::string& text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw FormatError("The listing is not valid JSON.");
    }
    if (json.is_null()) return std::nullopt;
    if (!json.is_object()) throw FormatError("The listing is not a JSON object.");
    SolverDatabaseManifest manifest;
    manifest.Version = TextMember(json, "version");
    manifest.Url = TextMember(json, "url");
    manifest.CompressedBytes = IntegerMember(json, "compressedBytes");
    manifest.Sha256 = TextMember(json, "sha256");
    manifest.Bytes = IntegerMember(json, "bytes");
    return manifest;
}

std::string SolverDatabaseStore::ResolveUrl(const std::string& listingUrl, const std::string& url) {
    return core::ResolveUrl(listingUrl, url);
}

std::optional<std::string> SolverDatabaseStore::InstalledVersion() const {
    const fs::path path = folder_ / kVersionFile;
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    std::string text;
    try {
        core::InputFile file(path);
        const int64_t size = file.Size();
        if (size > (1 << 16)) return std::nullopt;  // a version file is a few bytes
        text.resize(static_cast<size_t>(size));
        // Shrinks the text to what was really read, in case the file came up shorter than its
        // reported size.
        text.resize(file.Read(text.data(), text.size()));
    } catch (const IoError&) {
        return std::nullopt;
    }
    // With exceptions switched off, bad JSON gives a discarded value, so a damaged version file
    // reads as no known version.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("version");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

SolverDatabaseManifest SolverDatabaseStore::FetchManifestAsync(const SolverDatabaseHttpClient& client,
                                                               const std::string& listingUrl, std::stop_token stop) {
    std::optional<SolverDatabaseManifest> manifest;
    try {
        std::string body;
        HttpGet(client, listingUrl, stop, [&](const char* data, size_t size) {
            // Tested before appending, so a server that keeps sending cannot grow the buffer past
            // the limit. The error is of the type caught below and so surfaces as a Transfer
            // failure.
            if (body.size() + size > static_cast<size_t>(client.MaxListingBytes)) {
                throw HttpRequestError("The listing is longer than any star database listing.");
            }
            body.append(data, size);
        });
        manifest = ParseManifest(body);
    } catch (const HttpRequestError&) {
        throw SolverDatabaseException(SolverDatabaseFailure::Transfer, "Could not read the star database listing.",
                                      std::current_exception());
    } catch (const FormatError&) {
        throw SolverDatabaseException(SolverDatabaseFailure::Transfer, "Could not read the star database listing.",
                                      std::current_exception());
    }
    // The hash is not looked at here; one that is missing or malformed makes the comparison in
    // Download fail.
    if (!manifest || IsBlank(manifest->Version) || IsBlank(manifest->Url)) {
        Fail(SolverDatabaseFailure::Content, "The star database listing is incomplete.");
    }
    if (manifest->CompressedBytes < 1 || manifest->CompressedBytes > kMaxBytes || manifest->Bytes < 1 ||
        manifest->Bytes > kMaxBytes) {
        Fail(SolverDatabaseFailure::Size, "The star database listing has an implausible size.");
    }
    return *manifest;
}

void SolverDatabaseStore::InstallAsync(const SolverDatabaseHttpClient& client, const std::string& listingUrl,
                                       const SolverDatabaseManifest& manifest,
                                       const std::function<void(double)>& progress, std::stop_token stop) const {
    // The limits below divide by these sizes and bound the unpacked file: a manifest that did not
    // come through FetchManifestAsync is held to the same range.
    if (manifest.CompressedBytes < 1 || manifest.CompressedBytes > kMaxBytes || manifest.Bytes < 1 ||
        manifest.Bytes > kMaxBytes) {
        Fail(SolverDatabaseFailure::Size, "The star database listing has an implausible size.");
    }
    CreateFolder(folder_);
    const fs::path download = folder_ / kDownloadFile;
    const fs::path part = folder_ / kPartFile;
    TemporaryFiles cleanup({download, part});
    try {
        // The order matters: the hash covers the compressed bytes, so Download has proved them to
        // match the listing before Unpack hands them to the decoder, and Commit comes last as the
        // step that touches the installed files.
        Download(client, ResolveUrl(listingUrl, manifest.Url), download, manifest, progress, stop);
        Unpack(download, part, manifest, progress, stop);
        ThrowIfStopped(stop);  // the last moment a cancel can still keep the installed database
        Commit(part, manifest.Version);
        if (progress) progress(1.0);
    } catch (const HttpRequestError&) {
        throw SolverDatabaseException(SolverDatabaseFailure::Transfer, "The star database download failed.",
                                      std::current_exception());
    } catch (const FileError& error) {
        if (IsDiskFull(error.Code())) {
            throw SolverDatabaseException(SolverDatabaseFailure::DiskSpace,
                                          "There is not enough disk space for the star database.",
                                          std::current_exception());
        }
        throw;
    }
}

void SolverDatabaseStore::Download(const SolverDatabaseHttpClient& client, const std::string& url,
                                   const fs::path& path, const SolverDatabaseManifest& manifest,
                                   const std::function<void(double)>& progress, std::stop_token stop) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    OutputFile file(path);
    int64_t total = 0;
    // Hashing and writing share one pass over the body, so the file need not be read again. The
    // running total stops an oversized transfer at the first block beyond the announced size.
    // Downloading takes the first 0.7 of the progress: half the bytes give 0.35.
    HttpGet(client, url, stop, [&](const char* data, size_t size) {
        total += static_cast<int64_t>(size);
        if (total > manifest.CompressedBytes) {
            Fail(SolverDatabaseFailure::Content, "The star database download is larger than announced.");
        }
        EVP_DigestUpdate(hash.get(), data, size);
        file.Write(data, size);
        if (progress) progress(static_cast<double>(total) * 0.7 / static_cast<double>(manifest.CompressedBytes));
    });
    file.Close();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &digestLength);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first, then low half: a byte of 0xA5 becomes "a5".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    if (total != manifest.CompressedBytes || !EqualsIgnoringCase(hex, Trim(manifest.Sha256))) {
        Fail(SolverDatabaseFailure::Content, "The star database download is damaged.");
    }
}

void SolverDatabaseStore::Unpack(const fs::path& source, const fs::path& target,
                                 const SolverDatabaseManifest& manifest, const std::function<void(double)>& progress,
                                 std::stop_token stop) const {
    core::InputFile input(source);
    OutputFile output(target);
    const int64_t unpacked = CopyLimitedFromZstd(input, output, manifest.Bytes, progress, stop, 0.7);
    output.Close();
    // The copy bounds the size from above only; this catches a stream that is intact but shorter
    // than announced.
    if (unpacked != manifest.Bytes) Fail(SolverDatabaseFailure::Content, "The star database unpacked to an unexpected size.");
}

// Expects a part file that is complete, closed and in the store's folder, so that the rename stays
// within one file system and replaces the old database in a single step. The database moves before
// the version file is written, so a new version is not recorded ahead of its data.
void SolverDatabaseStore::Commit(const fs::path& part, const std::string& version) const {
    {
        std::shared_ptr<const StarDatabase> database;
        try {
            database = StarDatabase::Open(part);
        } catch (const InvalidDataError&) {
            throw SolverDatabaseException(SolverDatabaseFailure::Content, "The star database is not in a supported format.",
                                          std::current_exception());
        }
        if (!database->VerifyChecksum()) Fail(SolverDatabaseFailure::Content, "The star database failed its integrity check.");
    }  // unmapped again: it was opened only for the checks
    const fs::path installed = folder_ / kDatabaseFile;
    // A database mapped by running solves keeps its old inode: rename never disturbs it.
    if (::rename(part.c_str(), installed.c_str()) != 0) ThrowFileError("move", installed, errno);
    // The version file is replaced whole, through the store's own writer so that a full disk is
    // told apart here too.
    const fs::path versionFile = folder_ / kVersionFile;
    const fs::path versionPart = folder_ / (std::string(kVersionFile) + ".part");
    try {
        OutputFile output(versionPart);
        const std::string json = InstalledInfo{version}.ToJson();
        output.Write(json.data(), json.size());
        output.Close();
        if (::rename(versionPart.c_str(), versionFile.c_str()) != 0) ThrowFileError("move", versionFile, errno);
    } catch (...) {
        // This temporary file is not on the callers' clean-up lists, so it is removed here.
        // TryDelete cannot throw, which keeps the original error for the rethrow.
        TryDelete(versionPart);
        throw;
    }
}

// A local file comes with no listing, so there is no announced size or hash to compare; the format
// and checksum tests in Commit decide whether it is accepted. The version is recorded as the
// caller gives it.
void SolverDatabaseStore::InstallFromFileAsync(const fs::path& path, const std::string& version,
                                               std::stop_token stop) const {
    CreateFolder(folder_);
    const fs::path part = folder_ / kPartFile;
    TemporaryFiles cleanup({part});
    {
        core::InputFile input(path);
        OutputFile output(part);
        const std::string extension = path.extension().string();
        // Only the last extension counts, in any case: "stars.ovdb.ZST" is unpacked, while other
        // names are copied byte for byte.
        if (EqualsIgnoringCase(extension, ".zst")) {
            CopyLimitedFromZstd(input, output, kMaxBytes, {}, stop, 0);
        } else {
            std::vector<char> buffer(kBlockBytes);
            for (;;) {
                ThrowIfStopped(stop);
                const size_t read = input.Read(buffer.data(), buffer.size());
                if (read == 0) break;
                output.Write(buffer.data(), read);
            }
        }
        // Closing here reports late write errors before Commit opens the part file.
        output.Close();
    }
    ThrowIfStopped(stop);
    Commit(part, version);
}

void SolverDatabaseStore::TryDelete(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace halvora::engine::solve
