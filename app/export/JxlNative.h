#pragma once
// The binding to libjxl and its thread-pool runner, both found at run time: first beside the
// program, then by versioned names on the system. Entry points are bound by name into a table of
// function pointers, so the encoder runs against any library whose image description it can
// verify, and tests hand it a table of their own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvora::app {

// libjxl's entry points as plain C function pointers; structures are passed as opaque blocks.
// A null member means the library lacks that export.
struct JxlApi {
    uint32_t (*EncoderVersion)() = nullptr;
    void* (*EncoderCreate)(const void* memoryManager) = nullptr;
    void (*EncoderDestroy)(void* encoder) = nullptr;
    int (*EncoderSetParallelRunner)(void* encoder, void* runner, void* runnerOpaque) = nullptr;
    void (*EncoderInitBasicInfo)(void* info) = nullptr;
    int (*EncoderSetBasicInfo)(void* encoder, const void* info) = nullptr;
    void (*ColorEncodingSetToSRGB)(void* colour, int isGrey) = nullptr;
    int (*EncoderSetColorEncoding)(void* encoder, const void* colour) = nullptr;
    void* (*EncoderFrameSettingsCreate)(void* encoder, const void* source) = nullptr;
    int (*EncoderSetFrameDistance)(void* settings, float distance) = nullptr;
    int (*EncoderAddImageFrame)(const void* settings, const void* pixelFormat, const void* buffer,
                                size_t size) = nullptr;
    void (*EncoderCloseInput)(void* encoder) = nullptr;
    int (*EncoderProcessOutput)(void* encoder, uint8_t** next, size_t* available) = nullptr;
    // From the thread library; all null when it did not load.
    void* (*ThreadRunnerCreate)(const void* memoryManager, size_t workers) = nullptr;
    void (*ThreadRunnerDestroy)(void* runner) = nullptr;
    size_t (*ThreadRunnerDefaultNumWorkerThreads)() = nullptr;
    // The address of the export JxlThreadParallelRunner (the runner function itself).
    void* ThreadParallelRunner = nullptr;
};

// How libraries are opened and searched. The default opens with dlopen and looks beside the
// running executable; tests give stand-ins that record what was tried.
struct JxlLoader {
    std::function<void*(const std::string& fileOrPath)> Open;
    std::function<void*(void* handle, const char* symbol)> Symbol;
    std::filesystem::path AppFolder;

    static JxlLoader System();
};

class JxlNative {
public:
    // Pixel layout handed to libjxl (JxlPixelFormat).
    struct PixelFormat {
        uint32_t Channels = 0;
        int32_t DataType = 3;    // unsigned 16-bit
        int32_t Endianness = 0;  // native
        size_t Align = 0;        // rows packed
    };
    static constexpr size_t kBlockBytes = 1024;

    // The complete JPEG XL stream of a 16-bit picture (samples interleaved per pixel).
    static std::vector<uint8_t> Encode(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
                                       int32_t channels, float distance);
    // "major.minor.patch" of the loaded libjxl, or nothing when it cannot be loaded.
    static std::optional<std::string> Version();

    // The same against a given table (null: no library).
    static std::vector<uint8_t> EncodeWith(const JxlApi* api, const std::vector<uint16_t>& samples, int32_t width,
                                           int32_t height, int32_t channels, float distance);
    static std::optional<std::string> VersionOf(const JxlApi* api);
    static std::string VersionText(uint32_t packed);

    // Library lookup for "jxl" and "jxl_threads"; null for any other name or when nothing loads.
    static void* Resolve(const std::string& name, const JxlLoader& loader);
    // Candidate files in the program's folder: "lib<name>.so", then "lib<name>.so.*", each group
    // sorted by ordinal path.
    static std::vector<std::filesystem::path> Beside(const std::string& name, const std::filesystem::path& folder);
    static void LoadDependenciesBeside(const JxlLoader& loader);
    // Binds every entry point of the two libraries (either handle may be null).
    static JxlApi Bind(void* jxl, void* threads, const JxlLoader& loader);
    // Looks both libraries up with `loader` and binds them; nullopt when libjxl did not load.
    static std::optional<JxlApi> Load(const JxlLoader& loader);

    // Throws IoError "libjxl refused the <what>." on any status but 0.
    static void Check(int status, const char* what);

    // Replaces the process-wide table (tests: a stand-in library, or nullopt for none); Reset
    // returns to the real lookup.
    static void OverrideForTesting(std::optional<JxlApi> api);
    static void ResetForTesting();
};

}  // namespace halvora::app
