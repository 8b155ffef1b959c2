#pragma once
// What an editor step is given and how its end is reported. A step's work only computes: it gets
// a fraction reporter, a status reporter (both delivered on the UI thread whoever calls them) and
// the step's stop token, and returns a future that ends when the step has finished.
#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

namespace halvora::app {

struct StepReports {
    std::function<void(double)> Fraction;
    std::function<void(const QString&)> Status;
};

using StepWork = std::function<QFuture<void>(const StepReports& reports, std::stop_token stop)>;

// The status line a failed or cancelled step leaves.
struct StepOutcome {
    QString Status;
    bool IsError = false;
};

// Maps the exception a step ended with to its status: cancellation is not an error; the outside
// tools' exceptions carry their own sentence; input/output, damaged or unsupported data, exhausted
// memory and refused operations read "<label> failed: <message>". Any other exception is a fault
// of the program, not a sentence for the user: none, and the runner hands it on.
std::optional<StepOutcome> StepFailureStatus(const QString& label, const std::exception_ptr& failure);

}  // namespace halvora::app
