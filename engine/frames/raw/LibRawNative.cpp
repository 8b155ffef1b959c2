/*
 * Finds LibRaw at run time with dlopen and forwards calls to it through a table of function
 * pointers, so the program starts without the library. The first use of any member loads the
 * library, checks its version and binds the functions; the outcome, success or a reason text, is
 * kept for the rest of the process. Unavailable reports that reason without throwing, whereas the
 * forwarding functions throw it as NotSupportedError.
 */
#include "frames/raw/LibRawNative.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/Error.h"

namespace halvora::engine::raw {

namespace {

constexpr const char* kNotInstalled =
    "the LibRaw library is not installed next to Orvella (libraw.so.25 or .23, libraw.25.dylib or libraw.dll)";

// The pointers stay usable because the library is never unloaded. Their signatures must match
// LibRaw's C interface by hand, since dlsym knows no types.
struct Api {
    void* library = nullptr;
    void* (*init)(unsigned) = nullptr;
    int (*openFile)(void*, const char*) = nullptr;
    int (*unpack)(void*) = nullptr;
    void (*close)(void*) = nullptr;
    const char* (*strerror)(int) = nullptr;
    int (*versionNumber)() = nullptr;
    int (*rawHeight)(void*) = nullptr;
    int (*rawWidth)(void*) = nullptr;
    int (*colorMaximum)(void*) = nullptr;
    void* (*iparams)(void*) = nullptr;
    void* (*imgother)(void*) = nullptr;
};

// Gives an empty path where /proc/self/exe cannot be read; LoadLibrary then passes over the
// folders derived from it.
std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// The project's own LibRaw build (scripts/build-libraw.sh), for systems whose LibRaw is too old.
// ORVELLA_LIBRAW_DIR names another folder, or none when empty; else the folder the build was
// configured with, when it has one.
std::filesystem::path PrivateFolder() {
    if (const char* folder = std::getenv("ORVELLA_LIBRAW_DIR")) return folder;
#ifdef ORVELLA_LIBRAW_CACHE
    return ORVELLA_LIBRAW_CACHE;
#else
    return {};
#endif
}

void* LoadLibrary() {
    // Thread-safe reentrant builds first; the so-versions of 0.22 (25) and 0.21 (23).
    static const char* const kNames[] = {"libraw_r.so.25", "libraw.so.25", "libraw_r.so.23", "libraw.so.23"};
    // Beside the program, then the installed program's own library folder (<prefix>/lib/orvella
    // for <prefix>/bin/orvella, where the package puts its LibRaw), then the build's cache.
    const std::filesystem::path program = ExecutableFolder();
    const std::filesystem::path own = program.empty() ? program : program.parent_path() / "lib" / "orvella";
    for (const auto& folder : {program, own, PrivateFolder()}) {
        // An empty folder joined with a name is the bare name, which dlopen would look up in the
        // system's paths ahead of the folders still to come.
        if (folder.empty()) continue;
        for (const char* name : kNames)
            if (void* h = dlopen((folder / name).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    // Bare names go through the system's own library search. RTLD_NOW makes a library with
    // unresolved symbols fail here, where the next candidate can be tried, and not in the middle
    // of a later call.
    for (const char* name : kNames)
        if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
    // Names without a version come last, as they may lead to any release; Loaded checks which one
    // it is.
    for (const char* name : {"libraw_r.so", "libraw.so"})
        if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
    return nullptr;
}

template <typename F>
bool Bind(void* library, const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

// When unavailable is empty, every pointer in api is bound. When it holds a reason, some may be
// null, though library and versionNumber can still be set.
struct State {
    Api api;
    std::optional<std::string> unavailable;
};

const State& Loaded() {
    // The static local runs this once, even when several threads arrive together. A failure is
    // kept as well, so a library installed later is noticed only after a restart.
    static const State state = [] {
        State s;
        s.api.library = LoadLibrary();
        void* l = s.api.library;
        if (!l || !Bind(l, "libraw_versionNumber", s.api.versionNumber)) {
            s.unavailable = kNotInstalled;
            return s;
        }
        const int number = s.api.versionNumber();
        // The number packs major, minor and patch into one byte each: 0x1500 is 0.21.0 and 0x16FF
        // is 0.22.255. A library reporting 0x1401 is refused as version 0.20.1.
        if (number < 0x1500 || number > 0x16FF) {
            s.unavailable = "the LibRaw library found is version " + std::to_string(number / 65536) + "." +
                            std::to_string((number / 256) % 256) + "." + std::to_string(number % 256) +
                            "; Orvella needs 0.21 or 0.22";
            return s;
        }
        const bool all = Bind(l, "libraw_init", s.api.init) && Bind(l, "libraw_open_file", s.api.openFile) &&
                         Bind(l, "libraw_unpack", s.api.unpack) && Bind(l, "libraw_close", s.api.close) &&
                         Bind(l, "libraw_strerror", s.api.strerror) &&
                         Bind(l, "libraw_get_raw_height", s.api.rawHeight) &&
                         Bind(l, "libraw_get_raw_width", s.api.rawWidth) &&
                         Bind(l, "libraw_get_color_maximum", s.api.colorMaximum) &&
                         Bind(l, "libraw_get_iparams", s.api.iparams) &&
                         Bind(l, "libraw_get_imgother", s.api.imgother);
        if (!all) s.unavailable = kNotInstalled;
        return s;
    }();
    return state;
}

// The gate for the forwarding functions: past it, all pointers are bound and need no null check.
const Api& Use() {
    const State& s = Loaded();
    if (s.unavailable) throw NotSupportedError("RAW files need LibRaw: " + *s.unavailable + ".");
    return s.api;
}

}  // namespace

const std::optional<std::string>& LibRawNative::Unavailable() { return Loaded().unavailable; }

// Can be non-null for a library that was refused, so test Unavailable to learn whether LibRaw can
// be used.
void* LibRawNative::Resolve() { return Loaded().api.library; }

// Falls back to the number, as in "error -5", when LibRaw has no text for the code. It goes
// through libraw_strerror and so throws when LibRaw is unavailable.
std::string LibRawNative::Error(int32_t code) {
    const char* text = libraw_strerror(code);
    return text && *text ? std::string(text) : "error " + std::to_string(code);
}

void* LibRawNative::libraw_init(uint32_t flags) { return Use().init(flags); }
int32_t LibRawNative::libraw_open_file(void* h, const char* path) { return Use().openFile(h, path); }
int32_t LibRawNative::libraw_unpack(void* h) { return Use().unpack(h); }
void LibRawNative::libraw_close(void* h) { Use().close(h); }
const char* LibRawNative::libraw_strerror(int32_t code) { return Use().strerror(code); }
int32_t LibRawNative::libraw_versionNumber() {
    // Asks Loaded and not Use, so that the version of a refused library can still be read.
    const State& s = Loaded();
    if (!s.api.versionNumber) throw NotSupportedError("RAW files need LibRaw: " + std::string(kNotInstalled) + ".");
    return s.api.versionNumber();
}
int32_t LibRawNative::libraw_get_raw_height(void* h) { return Use().rawHeight(h); }
int32_t LibRawNative::libraw_get_raw_width(void* h) { return Use().rawWidth(h); }
int32_t LibRawNative::libraw_get_color_maximum(void* h) { return Use().colorMaximum(h); }
void* LibRawNative::libraw_get_iparams(void* h) { return Use().iparams(h); }
void* LibRawNative::libraw_get_imgother(void* h) { return Use().imgother(h); }

}  // namespace halvora::engine::raw
