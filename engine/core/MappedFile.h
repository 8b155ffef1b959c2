#pragma once
// A whole file mapped read-only into memory, unmapped when the object goes away. Readers index
// the bytes directly, so they must bound-check every offset against Size() themselves.
#include <cstddef>
#include <filesystem>

namespace halvora::engine::core {

class MappedFile {
public:
    MappedFile() = default;
    // Throws IoError as OpenRegularFile does when the path is no regular file or cannot be opened,
    // and "Could not open <path> (<reason>)." when it cannot be sized or mapped. An empty file maps to no bytes (Data() is null, Size() 0).
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool IsOpen() const { return data_ != nullptr; }
    // Unmaps now; the object is then empty.
    void Close() noexcept;

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace halvora::engine::core
