#pragma once
// A read-only file handle with exact-read helpers, closed on every path out of its scope.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace halvora::engine::core {

class InputFile {
public:
    // Throws IoError "Could not open <path> (<reason>)." when the file cannot be opened.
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
