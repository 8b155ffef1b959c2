#pragma once
// What a pool worker threw: QtConcurrent wraps exceptions that are no QException in a
// QUnhandledException; this hands back the original.
#include <exception>

#include <QUnhandledException>

namespace halvora::app {

inline std::exception_ptr WorkerFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& e) {
        return e.exception() ? e.exception() : failure;
    } catch (...) {
        return failure;
    }
}

}  // namespace halvora::app
