#pragma once
// A read-only file handle with exact-read helpers, closed on every path out of its scope.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace halvora::engine::core {

// Opens `path` read-only, refusing anything that is not a regular file before a read could wait on
// it: a named pipe, socket or device named like a frame would otherwise hold the opening thread
// for good. Returns the descriptor (close-on-exec, blocking reads). Throws IoError with one
// sentence saying what the path is instead ("x.fits is a named pipe, not a file.").
int OpenRegularFile(const std::filesystem::path& path);
// The same check for a library that opens the path itself; the descriptor is closed again.
void RequireRegularFile(const std::filesystem::path& path);

class InputFile {
public:
    // Throws IoError as OpenRegularFile does when the path is no regular file or cannot be opened.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int64_t Size() const;
    int64_t Position() const { return position_; }
    void Seek(int64_t position);
    // Reads up to `size` bytes, repeating short reads; returns fewer only at the end of the file.
    size_t Read(void* buffer, size_t size);
    // The same at an absolute position, leaving Position() alone; safe to call from several
    // threads at once.
    size_t ReadAt(void* buffer, size_t size, int64_t position) const;
    const std::filesystem::path& Path() const { return path_; }
    // Asks the system to start reading the whole file into its cache in the background, so a read
    // soon after finds it there. Does nothing when the file cannot be opened.
    static void ReadAhead(const std::filesystem::path& path) noexcept;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int64_t position_ = 0;
};

}  // namespace halvora::engine::core
