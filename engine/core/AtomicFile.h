#pragma once
// Writing a file so that readers see either the old or the complete new content: the bytes go to a
// temporary sibling, are flushed to disk, and the temporary is renamed over the target.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace halvora::engine::core {

// Scratch files (an outside program's input in a folder deleted after the run) skip the flush to
// disk; they still appear complete or not at all.
enum class Durability { Synced, Scratch };

enum class TempNaming {
    Part,          // "<file>.part"
    ProcessTmp,    // "<file>.<pid>.tmp" (settings files that several processes may write)
};

class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, TempNaming naming = TempNaming::Part,
                        Durability durability = Durability::Synced);
    ~AtomicFile();  // discards the temporary unless Commit succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const void* data, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Starts writing the bytes written since the last call to disk without waiting for them, so
    // that a long file's Commit has only its end left to sync. Nothing for scratch files.
    void StartFlush();
    // Waits until the bytes written so far are on disk, so that Commit's own sync has little left
    // to wait for (it may then run while other work goes on). Throws IoError as Commit would.
    void SyncSoFar();
    // Flushes, syncs and renames over the target. Throws IoError; the target is untouched then.
    void Commit();

    const std::filesystem::path& TempPath() const { return temp_; }
    const std::filesystem::path& Target() const { return target_; }

    static std::filesystem::path TempPathFor(const std::filesystem::path& target, TempNaming naming);

private:
    void Discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    uint64_t written_ = 0, flushed_ = 0;
    bool committed_ = false;
    Durability durability_ = Durability::Synced;
    TempNaming naming_ = TempNaming::Part;
};

// Opens a new file of this process's own at `path` (O_CREAT|O_EXCL|O_NOFOLLOW plus `flags`). A name
// already there is a leftover of ours or planted: it is unlinked (which removes a symlink itself,
// never what it points to) and the exclusive create tried again. Returns -1 with errno set.
int CreateExclusive(const std::filesystem::path& path, int flags, unsigned mode);

// Copies `source` into a new file at `destination` created as CreateExclusive does, keeping the
// source's modification time. IoError naming the file on failure; no partial copy stays.
void CopyToNewFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whole-file helpers built on AtomicFile.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         TempNaming naming = TempNaming::Part);

// Reads a whole file; IoError with a sentence naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace halvora::engine::core
