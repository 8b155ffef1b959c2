#pragma once
// Error kinds the GPU engine raises besides the shared ones.
#include "core/Error.h"

namespace halvora::engine::gpu {

// A size computed from frame dimensions does not fit the 32-bit range the engine works in.
class OverflowError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "OverflowException"; }
};

// An index or count outside the range the call accepts.
class ArgumentOutOfRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
    const char* KindName() const noexcept override { return "ArgumentOutOfRangeException"; }
};

}  // namespace halvora::engine::gpu
