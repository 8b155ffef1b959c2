/*
 * Gives an exception a stable kind name for stored failure texts: engine errors answer through
 * KindName(), three standard types have fixed names, and the rest become "Exception".
 */
#include "core/Error.h"

#include <new>

namespace halvora::engine {

std::string KindNameOf(const std::exception& error) {
    if (auto* own = dynamic_cast<const Error*>(&error)) return own->KindName();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "OutOfMemoryException";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "ArgumentException";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "ArgumentOutOfRangeException";
    return "Exception";
}

std::string DescribeFailure(const std::exception& error) {
    return KindNameOf(error) + ": " + error.what();
}

}  // namespace halvora::engine
