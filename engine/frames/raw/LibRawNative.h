#pragma once
// The binding to LibRaw, loaded at run time. Only LibRaw 0.21 and 0.22 are used: the fields read
// directly from its data structure are laid out for those versions (see RawLayout).
#include <cstdint>
#include <optional>
#include <string>

namespace halvora::engine::raw {

class LibRawNative {
public:
    // Null when a usable LibRaw is present, else why not. Worked out once per process.
    static const std::optional<std::string>& Unavailable();
    // LibRaw's text for a result code, or "error <code>".
    static std::string Error(int32_t code);

    // Entry points; callable only when Unavailable() is null.
    static void* libraw_init(uint32_t flags);
    static int32_t libraw_open_file(void* handle, const char* path);
    static int32_t libraw_unpack(void* handle);
    static void libraw_close(void* handle);
    static const char* libraw_strerror(int32_t code);
    static int32_t libraw_versionNumber();
    static int32_t libraw_get_raw_height(void* handle);
    static int32_t libraw_get_raw_width(void* handle);
    static int32_t libraw_get_color_maximum(void* handle);
    static void* libraw_get_iparams(void* handle);
    static void* libraw_get_imgother(void* handle);

    // The library file that was loaded, or null when none: tried beside the executable first, then
    // in the project's own LibRaw folder (ORVELLA_LIBRAW_DIR, else the one the build knows), then
    // through the system's library search.
    static void* Resolve();
};

}  // namespace halvora::engine::raw
