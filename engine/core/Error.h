#pragma once
// The error hierarchy every engine module throws. what() is the complete sentence shown to the
// user; KindName() is a stable name used where a failure is stored as text ("kind: message").
#include <stdexcept>
#include <string>

namespace halvora::engine {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    virtual const char* KindName() const noexcept { return "Exception"; }
    // "KindName: message", the form stored for a frame that failed.
    std::string Describe() const { return std::string(KindName()) + ": " + what(); }
};

// The file cannot be opened, read or written, or ends early.
class IoError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "IOException"; }
};

// The data are damaged or not what their name says.
class InvalidDataError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "InvalidDataException"; }
};

// Valid data using something the program does not handle.
class NotSupportedError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "NotSupportedException"; }
};

class CancelledError : public Error {
public:
    CancelledError() : Error("The operation was canceled.") {}
    explicit CancelledError(const std::string& message) : Error(message) {}
    const char* KindName() const noexcept override { return "OperationCanceledException"; }
};

class ArgumentError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "ArgumentException"; }
};

// A required key (a header keyword, a JSON member) is absent.
class MissingKeyError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "KeyNotFoundException"; }
};

// A value is present but not in the expected number format.
class FormatError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "FormatException"; }
};

// Kind name for any exception, including ones from the standard library.
std::string KindNameOf(const std::exception& error);
// "KindName: message" for any exception.
std::string DescribeFailure(const std::exception& error);

}  // namespace halvora::engine
