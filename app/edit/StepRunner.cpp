#include "app/edit/StepRunner.h"

#include <QException>

#include "core/Error.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"

namespace halvora::app {

StepOutcome StepFailureStatus(const QString& label, const std::exception_ptr& failure) {
    const auto failed = [&](const QString& message) {
        return StepOutcome{label + QStringLiteral(" failed: ") + message, true};
    };
    try {
        std::rethrow_exception(failure);
    } catch (const engine::CancelledError&) {
        return {QStringLiteral("Cancelled."), false};
    } catch (const engine::edit::RcAstroException& e) {
        return {QString::fromStdString(e.what()), true};
    } catch (const engine::edit::GraXpertException& e) {
        return {QString::fromStdString(e.what()), true};
    } catch (const std::exception& e) {
        return failed(QString::fromStdString(e.what()));
    } catch (...) {
        return failed(QStringLiteral("an unexpected error."));
    }
}

}  // namespace halvora::app
