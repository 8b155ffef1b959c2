/*
 * Finds libjxl at run time, binds its functions by name and encodes 16-bit pictures to JPEG XL
 * through them. Encode and Version share one process-wide table, filled on first use under a lock,
 * while EncodeWith and VersionOf take a table as an argument. Control runs from Resolve through
 * Bind to the table, then through a fixed libjxl sequence: runner, image description, colour
 * encoding, frame settings, pixels, close, output. Refusals by libjxl surface as IoError; a
 * library that is not found is just an empty result until something is encoded.
 */
#include "export/JxlNative.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/Error.h"

namespace halvora::app {
namespace fs = std::filesystem;
using engine::IoError;

namespace {

// Byte offsets of the basic image description (JxlBasicInfo) shared by libjxl 0.7 to 0.12.
constexpr size_t kWidthAt = 4, kHeightAt = 8, kBitsAt = 12, kExponentBitsAt = 16, kOwnProfileAt = 36,
                 kOrientationAt = 48, kColourChannelsAt = 52;

// libjxl's versioned names, newest first; the unversioned development link comes last.
constexpr std::array<const char*, 6> kVersions = {"0.12", "0.11", "0.10", "0.9", "0.8", "0.7"};
// brotlicommon stands before the two other brotli libraries because they depend on it; once
// loaded, it satisfies them even when the system's search path does not cover the program's
// folder.
constexpr std::array<const char*, 6> kCompanions = {"brotlicommon", "brotlidec", "brotlienc", "hwy", "lcms2",
                                                    "jxl_cms"};

int32_t ReadInt(const std::vector<uint8_t>& block, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, block.data() + at, sizeof v);
    return v;
}
void WriteInt(std::vector<uint8_t>& block, size_t at, int32_t v) { std::memcpy(block.data() + at, &v, sizeof v); }

// Empty when the link cannot be read; Beside then yields no candidates and only the system names
// are tried.
fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// lock guards the other members. lookedUp records that a search was made, not that it succeeded,
// so a failed search is not repeated on every call; overridden keeps the search from replacing a
// table set by a test.
struct ProcessState {
    std::mutex lock;
    bool lookedUp = false;
    std::optional<JxlApi> api;
    bool overridden = false;
};
ProcessState& State() {
    static ProcessState state;
    return state;
}

const JxlApi* ProcessApi() {
    ProcessState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.overridden && !s.lookedUp) {
        s.api = JxlNative::Load(JxlLoader::System());
        s.lookedUp = true;
    }
    return s.api ? &*s.api : nullptr;
}

template <class F>
void BindOne(F& slot, void* handle, const char* name, const JxlLoader& loader) {
    slot = handle ? reinterpret_cast<F>(loader.Symbol(handle, name)) : nullptr;
}

}  // namespace

JxlLoader JxlLoader::System() {
    JxlLoader loader;
    // Loaded libraries stay loaded for the life of the process: handles are never closed.
    loader.Open = [](const std::string& file) -> void* { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); };
    loader.Symbol = [](void* handle, const char* symbol) -> void* { return ::dlsym(handle, symbol); };
    loader.AppFolder = ExecutableFolder();
    return loader;
}

std::vector<fs::path> JxlNative::Beside(const std::string& name, const fs::path& folder) {
    std::vector<fs::path> exact, versioned;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    const std::string plain = "lib" + name + ".so";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // For "jxl" the prefix is "libjxl.so.", so libjxl.so.0.11 matches while
        // libjxl_threads.so.0.11 does not; a name that ends at that dot is left out.
        if (file == plain) exact.push_back(it->path());
        else if (file.size() > plain.size() + 1 && file.compare(0, plain.size() + 1, plain + ".") == 0)
            versioned.push_back(it->path());
    }
    auto ordinal = [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); };
    std::sort(exact.begin(), exact.end(), ordinal);
    std::sort(versioned.begin(), versioned.end(), ordinal);
    exact.insert(exact.end(), versioned.begin(), versioned.end());
    return exact;
}

// The handles are not kept: having the libraries in the process is enough for the dynamic loader
// to meet libjxl's own dependencies by name. A companion that does not load is skipped, since
// libjxl may still find it on the system.
void JxlNative::LoadDependenciesBeside(const JxlLoader& loader) {
    for (const char* companion : kCompanions)
        for (const fs::path& candidate : Beside(companion, loader.AppFolder))
            if (loader.Open(candidate.string())) break;
}

void* JxlNative::Resolve(const std::string& name, const JxlLoader& loader) {
    if (name != "jxl" && name != "jxl_threads") return nullptr;
    for (const fs::path& candidate : Beside(name, loader.AppFolder)) {
        // Companions must be in place before libjxl itself is opened, or the open may fail where
        // they exist only beside the program. With dlopen, opening them again for a further
        // candidate returns the library already loaded.
        if (name == "jxl") LoadDependenciesBeside(loader);
        if (void* handle = loader.Open(candidate.string())) return handle;
    }
    for (const char* version : kVersions)
        if (void* handle = loader.Open("lib" + name + ".so." + version)) return handle;
    return loader.Open("lib" + name + ".so");
}

JxlApi JxlNative::Bind(void* jxl, void* threads, const JxlLoader& loader) {
    JxlApi api;
    BindOne(api.EncoderVersion, jxl, "JxlEncoderVersion", loader);
    BindOne(api.EncoderCreate, jxl, "JxlEncoderCreate", loader);
    BindOne(api.EncoderDestroy, jxl, "JxlEncoderDestroy", loader);
    BindOne(api.EncoderSetParallelRunner, jxl, "JxlEncoderSetParallelRunner", loader);
    BindOne(api.EncoderInitBasicInfo, jxl, "JxlEncoderInitBasicInfo", loader);
    BindOne(api.EncoderSetBasicInfo, jxl, "JxlEncoderSetBasicInfo", loader);
    BindOne(api.ColorEncodingSetToSRGB, jxl, "JxlColorEncodingSetToSRGB", loader);
    BindOne(api.EncoderSetColorEncoding, jxl, "JxlEncoderSetColorEncoding", loader);
    BindOne(api.EncoderFrameSettingsCreate, jxl, "JxlEncoderFrameSettingsCreate", loader);
    BindOne(api.EncoderSetFrameDistance, jxl, "JxlEncoderSetFrameDistance", loader);
    BindOne(api.EncoderAddImageFrame, jxl, "JxlEncoderAddImageFrame", loader);
    BindOne(api.EncoderCloseInput, jxl, "JxlEncoderCloseInput", loader);
    BindOne(api.EncoderProcessOutput, jxl, "JxlEncoderProcessOutput", loader);
    BindOne(api.ThreadRunnerCreate, threads, "JxlThreadParallelRunnerCreate", loader);
    BindOne(api.ThreadRunnerDestroy, threads, "JxlThreadParallelRunnerDestroy", loader);
    BindOne(api.ThreadRunnerDefaultNumWorkerThreads, threads, "JxlThreadParallelRunnerDefaultNumWorkerThreads",
            loader);
    api.ThreadParallelRunner = threads ? loader.Symbol(threads, "JxlThreadParallelRunner") : nullptr;
    return api;
}

// Only libjxl is required: without the thread library Bind leaves the runner slots null and
// EncodeWith goes on without a runner.
std::optional<JxlApi> JxlNative::Load(const JxlLoader& loader) {
    void* jxl = Resolve("jxl", loader);
    if (!jxl) return std::nullopt;
    return Bind(jxl, Resolve("jxl_threads", loader), loader);
}

// The version is packed in decimal as major * 1000000 + minor * 1000 + patch: 11001 gives 0, 11
// and 1, so "0.11.1".
std::string JxlNative::VersionText(uint32_t v) {
    return std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." + std::to_string(v % 1000);
}

std::optional<std::string> JxlNative::VersionOf(const JxlApi* api) {
    if (!api || !api->EncoderVersion) return std::nullopt;
    return VersionText(api->EncoderVersion());
}

std::optional<std::string> JxlNative::Version() { return VersionOf(ProcessApi()); }

void JxlNative::Check(int status, const char* what) {
    if (status != 0) throw IoError(std::string("libjxl refused the ") + what + ".");
}

std::vector<uint8_t> JxlNative::Encode(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
                                       int32_t channels, float distance) {
    return EncodeWith(ProcessApi(), samples, width, height, channels, distance);
}

std::vector<uint8_t> JxlNative::EncodeWith(const JxlApi* api, const std::vector<uint16_t>& samples, int32_t width,
                                           int32_t height, int32_t channels, float distance) {
    // Also serves as the null check for api: once the next line has passed, the table is present
    // and its members can be read.
    const std::optional<std::string> version = VersionOf(api);
    if (!version) throw IoError("JPEG XL needs libjxl, which was not found beside the app or on this system.");
    // A library that lacks an entry point the encoder needs cannot encode at all.
    if (!api->EncoderCreate || !api->EncoderDestroy || !api->EncoderInitBasicInfo || !api->EncoderSetBasicInfo ||
        !api->ColorEncodingSetToSRGB || !api->EncoderSetColorEncoding || !api->EncoderFrameSettingsCreate ||
        !api->EncoderSetFrameDistance || !api->EncoderAddImageFrame || !api->EncoderCloseInput ||
        !api->EncoderProcessOutput)
        throw IoError("libjxl could not start an encoder.");
    void* encoder = api->EncoderCreate(nullptr);
    if (!encoder) throw IoError("libjxl could not start an encoder.");
    void* runner = nullptr;
    // Runs on every exit from here on, throws included. runner is held by reference because it is
    // created after this object, and the encoder is destroyed first as it may still refer to the
    // runner.
    struct Cleanup {
        const JxlApi* api;
        void* encoder;
        void*& runner;
        ~Cleanup() {
            api->EncoderDestroy(encoder);
            if (runner && api->ThreadRunnerDestroy) api->ThreadRunnerDestroy(runner);
        }
    } cleanup{api, encoder, runner};

    if (api->ThreadRunnerCreate && api->ThreadRunnerDefaultNumWorkerThreads) {
        runner = api->ThreadRunnerCreate(nullptr, api->ThreadRunnerDefaultNumWorkerThreads());
        if (runner && api->ThreadParallelRunner && api->EncoderSetParallelRunner)
            Check(api->EncoderSetParallelRunner(encoder, api->ThreadParallelRunner, runner), "threads");
    }

    std::vector<uint8_t> info(kBlockBytes, 0);
    api->EncoderInitBasicInfo(info.data());
    // libjxl's defaults serve as a probe: 8 bits, orientation 1 and 3 colour channels at the
    // expected offsets show that the layout matches before anything is written there.
    if (ReadInt(info, kBitsAt) != 8 || ReadInt(info, kOrientationAt) != 1 || ReadInt(info, kColourChannelsAt) != 3)
        throw IoError("This libjxl (" + *version +
                      ") lays out its image description differently; JPEG XL is not available with it.");
    WriteInt(info, kWidthAt, width);
    WriteInt(info, kHeightAt, height);
    WriteInt(info, kBitsAt, 16);
    WriteInt(info, kExponentBitsAt, 0);
    WriteInt(info, kColourChannelsAt, channels);
    WriteInt(info, kOwnProfileAt, 0);
    Check(api->EncoderSetBasicInfo(encoder, info.data()), "image description");

    std::vector<uint8_t> colour(kBlockBytes, 0);
    // The grey flag has to agree with the channel count set above: 1 channel gives grey, 3 give
    // RGB.
    api->ColorEncodingSetToSRGB(colour.data(), channels == 1 ? 1 : 0);
    Check(api->EncoderSetColorEncoding(encoder, colour.data()), "color space");

    void* settings = api->EncoderFrameSettingsCreate(encoder, nullptr);
    if (!settings) throw IoError("libjxl could not make the frame settings.");
    Check(api->EncoderSetFrameDistance(settings, distance), "quality");

    PixelFormat format;
    format.Channels = uint32_t(channels);
    // The size is in bytes, two per sample: 100 x 50 with 3 channels is 15000 samples and 30000
    // bytes.
    Check(api->EncoderAddImageFrame(settings, &format, samples.empty() ? nullptr : samples.data(),
                                    samples.size() * 2),
          "image");
    // Says that no frame follows; without it the loop below could not reach the finished status.
    api->EncoderCloseInput(encoder);

    // The first guess is a quarter byte per sample, but at least 64 KiB: 72,000,000 samples start
    // with 18,000,000 bytes.
    std::vector<uint8_t> out(std::max<size_t>(65536, samples.size() >> 2));
    size_t written = 0;
    for (;;) {
        // Taken afresh on each pass, since resize may move the buffer; written is an offset and so
        // survives the move.
        uint8_t* next = out.data() + written;
        size_t available = out.size() - written;
        const int status = api->EncoderProcessOutput(encoder, &next, &available);
        written = size_t(next - out.data());
        if (status == 0) break;
        // Status 2 asks for more room: the buffer doubles and encoding goes on after the bytes
        // already written.
        if (status != 2) throw IoError("libjxl could not encode the picture.");
        out.resize(out.size() * 2);
    }
    out.resize(written);
    out.shrink_to_fit();
    return out;
}

void JxlNative::OverrideForTesting(std::optional<JxlApi> api) {
    ProcessState& s = State();
    std::lock_guard guard(s.lock);
    s.api = std::move(api);
    s.overridden = true;
}

void JxlNative::ResetForTesting() {
    ProcessState& s = State();
    std::lock_guard guard(s.lock);
    s.overridden = false;
    // Both flags must fall: with lookedUp left true, ProcessApi would return the emptied table
    // without searching again.
    s.lookedUp = false;
    s.api.reset();
}

}  // namespace halvora::app
