#pragma once
// The one-line reason of a caught failure, for the status line.
#include <exception>

#include <QString>

namespace halvora::app::views {

inline QString FailureReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

}  // namespace halvora::app::views
