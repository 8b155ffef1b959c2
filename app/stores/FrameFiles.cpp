#include "stores/FrameFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <openssl/evp.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Text.h"
#include "frames/raw/RawReader.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::ToLowerInvariant;

std::atomic<bool> FrameFiles::includeRaw_{false};

bool FrameFiles::IncludeRaw() { return includeRaw_.load(std::memory_order_relaxed); }
void FrameFiles::SetIncludeRaw(bool on) { includeRaw_.store(on, std::memory_order_relaxed); }

namespace {

std::string_view NameOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(std::string_view path) {
    const std::string_view name = NameOf(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : ToLowerInvariant(name.substr(dot));
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The stacks this program keeps beside the frames ("M42_Ha_2025-01-20_stack.fits", a second one of
// that name "…_stack_2.fits"): a rescan of the night must not read them back as frames.
bool IsKeptStackName(std::string_view lowerName) {
    const size_t dot = lowerName.find_last_of('.');
    std::string_view stem = lowerName.substr(0, dot);
    const size_t underscore = stem.find_last_of('_');
    if (underscore != std::string_view::npos && underscore + 1 < stem.size() &&
        std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, stem.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        stem = stem.substr(0, underscore);
    constexpr std::string_view kSuffix = "_stack";
    return stem.size() >= kSuffix.size() && stem.substr(stem.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

bool FrameFiles::IsFitsFile(std::string_view path) {
    const std::string ext = ExtensionOf(path);
    for (std::string_view frame : kFrameExtensions)
        if (ext == frame) return true;
    return IncludeRaw() && engine::raw::RawReader::IsRaw(fs::path(std::string(path)));
}

bool FrameFiles::IsProcessingProduct(std::string_view path) {
    const std::string name = ToLowerInvariant(NameOf(path));
    if (StartsWith(name, "pp_") || StartsWith(name, "r_") || StartsWith(name, "bkg_")) return true;
    if (name.find("stacked") != std::string::npos || name.find("master") != std::string::npos) return true;
    for (std::string_view word : {"bpm-", "mb-", "md-", "mf-", "mdf-"}) {
        if (StartsWith(name, word)) return true;
    }
    if (name.find("-session_") != std::string::npos) return true;
    return IsKeptStackName(name);
}

bool FrameFiles::IsScannableFrame(std::string_view path) { return IsFitsFile(path) && !IsProcessingProduct(path); }

// ---------------------------------------------------------------------------------------------
// Listing

std::vector<std::string> FrameFiles::List(const std::vector<std::string>& folders, bool subfolders,
                                          std::stop_token cancel, const Exclusion& exclude,
                                          std::vector<ListProblem>* problems) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    struct Walked {
        dev_t dev;
        ino_t ino;
        bool operator<(const Walked& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    };

    // Folders already walked, by identity: a link back up, or a folder reached again through
    // another given folder, is not walked twice.
    std::set<Walked> walked;
    for (const std::string& given : folders) {
        if (cancel.stop_requested()) break;
        const std::string root = fs::absolute(given).lexically_normal().string();
        std::vector<std::string> pending{root};
        bool top = true;
        while (!pending.empty()) {
            if (cancel.stop_requested()) return out;
            std::string folder = std::move(pending.back());
            pending.pop_back();
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            struct stat st {};
            if (::stat(folder.c_str(), &st) == 0 && !walked.insert(Walked{st.st_dev, st.st_ino}).second) continue;
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            if (ec) {
                if (top) {
                    throw engine::IoError("The folder " + folder + " could not be read (" + ec.message() + ").");
                }
                if (problems) problems->push_back({folder, ec.message()});
                continue;
            }
            top = false;
            std::vector<std::string> children;
            const std::string base = folder == "/" ? folder : folder + "/";
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (cancel.stop_requested()) return out;
                const fs::directory_entry& entry = *it;
                std::error_code typeError;
                const std::string path = base + entry.path().filename().string();
                if (entry.is_directory(typeError)) {
                    if (subfolders) children.push_back(path);
                    continue;
                }
                if (exclude && exclude(path, root)) continue;
                if (!IsFitsFile(path)) continue;
                if (seen.insert(path).second) out.push_back(path);
            }
            if (ec && problems) problems->push_back({folder, ec.message()});
            // Depth first, in the order the file system gave the folders.
            for (auto c = children.rbegin(); c != children.rend(); ++c) pending.push_back(std::move(*c));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Copies

namespace {

struct Probe {
    int64_t Length = 0;
    std::string Head;
    std::array<unsigned char, 32> TailDigest{};
};

size_t ReadAt(int fd, char* buffer, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw engine::IoError(std::string("Read failed (") + std::strerror(errno) + ").");
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::optional<Probe> ProbeFile(const std::string& path) {
    int fd = -1;
    try {
        fd = engine::core::OpenRegularFile(path);
    } catch (const engine::IoError&) {
        return std::nullopt;  // no file to compare: the scan says why when it reads the name
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        Probe p;
        p.Length = st.st_size;
        p.Head.resize(std::min<int64_t>(st.st_size, FrameFiles::kHeadBytes));
        p.Head.resize(ReadAt(fd, p.Head.data(), p.Head.size(), 0));
        const int64_t tailSize = std::min<int64_t>(st.st_size, FrameFiles::kTailBytes);
        std::string tail(static_cast<size_t>(tailSize), '\0');
        tail.resize(ReadAt(fd, tail.data(), tail.size(), static_cast<off_t>(st.st_size - tailSize)));
        unsigned int len = 0;
        if (!EVP_Digest(tail.data(), tail.size(), p.TailDigest.data(), &len, EVP_sha256(), nullptr))
            return std::nullopt;
        return p;
    } catch (const engine::IoError&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> FrameFiles::DropCopies(const std::vector<std::string>& paths,
                                                std::vector<std::pair<std::string, std::string>>& copies) {
    copies.clear();
    std::unordered_map<std::string, std::vector<std::string>> byName;
    std::vector<std::string> nameOrder;
    for (const std::string& p : paths) {
        const std::string name(NameOf(p));
        auto [it, inserted] = byName.try_emplace(name);
        if (inserted) nameOrder.push_back(name);
        it->second.push_back(p);
    }
    std::vector<std::vector<std::string>> groups;
    for (const std::string& name : nameOrder) {
        auto& g = byName[name];
        if (g.size() < 2) continue;
        std::sort(g.begin(), g.end());
        g.erase(std::unique(g.begin(), g.end()), g.end());
        if (g.size() >= 2) groups.push_back(g);
    }
    if (groups.empty()) return paths;

    std::vector<std::string> toRead;
    for (const auto& g : groups) toRead.insert(toRead.end(), g.begin(), g.end());
    std::vector<std::optional<Probe>> probes(toRead.size());
    tbb::task_arena arena(kReaders);
    arena.execute([&] {
        tbb::parallel_for(size_t(0), toRead.size(), [&](size_t i) { probes[i] = ProbeFile(toRead[i]); });
    });
    std::unordered_map<std::string, const Probe*> probeOf;
    for (size_t i = 0; i < toRead.size(); ++i) {
        if (probes[i]) probeOf[toRead[i]] = &*probes[i];
    }

    std::unordered_set<std::string> dropped;
    for (const auto& g : groups) {
        std::vector<std::pair<const std::string*, const Probe*>> kept;
        for (const std::string& p : g) {
            auto it = probeOf.find(p);
            if (it == probeOf.end()) continue;
            const Probe* probe = it->second;
            const auto match = std::find_if(kept.begin(), kept.end(), [&](const auto& k) {
                return k.second->Length == probe->Length && k.second->Head == probe->Head &&
                       k.second->TailDigest == probe->TailDigest;
            });
            if (match != kept.end()) {
                copies.emplace_back(p, *match->first);
                dropped.insert(p);
            } else {
                kept.emplace_back(&p, probe);
            }
        }
    }
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) {
        if (!dropped.contains(p)) out.push_back(p);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Folder lists and recent folders

std::vector<std::string> FrameFiles::Distinct(const std::vector<std::string>& paths) {
    struct Hash {
        size_t operator()(std::string_view p) const { return PathComparer::Hash(p); }
    };
    struct Equal {
        bool operator()(std::string_view a, std::string_view b) const { return PathComparer::Equal(a, b); }
    };
    std::vector<std::string> out;
    std::unordered_set<std::string_view, Hash, Equal> seen;
    for (const std::string& p : paths)
        if (seen.insert(p).second) out.push_back(p);
    return out;
}

std::vector<std::string> FrameFiles::SplitFolders(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ';' && text[i] != '\n' && text[i] != '\r') continue;
        std::string piece(engine::core::Trim(text.substr(start, i - start)));
        start = i + 1;
        if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    return Distinct(pieces);
}

bool FrameFiles::SameFolders(std::string_view a, std::string_view b) {
    auto prepare = [](std::string_view text) {
        std::vector<std::string> list = SplitFolders(text);
        for (std::string& s : list) {
            if (s.size() > 1 && s.back() == '/') s.pop_back();
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    return prepare(a) == prepare(b);
}

void FrameFiles::RememberRecent(std::vector<std::shared_ptr<RecentFolder>>& list, const std::string& folders,
                                bool subfolders, int32_t frames) {
    std::erase_if(list, [&](const std::shared_ptr<RecentFolder>& r) {
        return r && r->Path && SameFolders(*r->Path, folders);
    });
    auto entry = std::make_shared<RecentFolder>();
    entry->Path = folders;
    entry->Subfolders = subfolders;
    entry->Frames = frames;
    entry->Scanned = DateTime::LocalNow();
    list.insert(list.begin(), std::move(entry));
    if (list.size() > kRecentFolders) list.resize(kRecentFolders);
}

}  // namespace halvora::app
