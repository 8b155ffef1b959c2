#pragma once
// IEEE half-precision storage with round-to-nearest-even conversion from float. Written by hand
// because _Float16 is not available on every compiler we build with (clang 14 on x86-64).
#include <cstdint>
#include <cstring>

namespace halvora::engine::core {

inline uint16_t FloatToHalfBits(float value) {
    uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t magnitude = x & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) {  // infinity or NaN (NaN stays NaN: keep a payload bit set)
        return static_cast<uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u | ((magnitude >> 13) & 0x3FFu) : 0u));
    }
    if (magnitude >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // 65520 and up round to infinity
    if (magnitude < 0x38800000u) {                                                // below the smallest normal half
        const uint32_t exponent = magnitude >> 23;
        if (exponent < 102) return static_cast<uint16_t>(sign);  // below 2^-25: rounds to zero
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126 - exponent;
        uint32_t result = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (result & 1u))) ++result;
        return static_cast<uint16_t>(sign | result);
    }
    uint32_t result = (magnitude >> 13) - (112u << 10);  // exponent bias 127 → 15
    const uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u))) ++result;  // a carry may step the exponent: correct
    return static_cast<uint16_t>(sign | result);
}

inline float HalfBitsToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        const float value = static_cast<float>(mantissa) * 5.9604644775390625e-08f;  // mantissa × 2^-24
        std::memcpy(&bits, &value, sizeof bits);
        bits |= sign;
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// A half-precision value: converts from float with rounding to nearest even, reads back as float.
struct Half {
    uint16_t Bits = 0;
    Half() = default;
    explicit Half(float value) : Bits(FloatToHalfBits(value)) {}
    operator float() const { return HalfBitsToFloat(Bits); }
};
static_assert(sizeof(Half) == 2);

}  // namespace halvora::engine::core
