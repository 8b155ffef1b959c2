#pragma once
// signin.log in the local data folder: what the sign-in and the service client did, so a failed
// sign-in can be understood afterwards. Never holds a secret in the clear, never grows past about
// 256 KiB, and writing to it never fails.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvora::app::sync {

class SyncLog {
public:
    static constexpr uint64_t kSizeLimit = 262144;

    // Appends "yyyy-MM-dd HH:mm:ss.fff  <message>\n" (local time) after masking its secrets;
    // a log already past the limit is deleted first. Errors are swallowed.
    static void Write(std::string_view message);

    // The text with the value of every secret replaced by its length ("<12 chars>"): query and
    // form keys and JSON members named state, code, or ending in "token" or "verifier" (any
    // letter case), and the credential after "Bearer". JSON escapes are honoured, so an escaped
    // quote does not end a value early.
    static std::string Redact(std::string_view text);
};

}  // namespace halvora::app::sync
