#pragma once
// An operation that cannot go on in the state it found: for example a stacking run in which no
// frame could be used, or whose reference frame is unusable.
#include "core/Error.h"

namespace halvora::engine {

class InvalidOperationError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "InvalidOperationException"; }
};

}  // namespace halvora::engine
