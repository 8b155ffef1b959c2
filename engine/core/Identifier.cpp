/*
 * Turns six random bytes from OpenSSL into twelve hex digits.
 */
#include "core/Identifier.h"

#include <openssl/rand.h>

#include "core/Error.h"

namespace halvora::engine::core {

std::string NewId12() {
    unsigned char bytes[6];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw IoError("The system random source is unavailable.");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(12);
    for (unsigned char b : bytes) {
        // High half first, so byte 0x3f becomes "3f" and leading zeros are kept.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

}  // namespace halvora::engine::core
