/*
 * Turns the exception that ended an editor step into the status line it leaves. The stored
 * exception is thrown again inside the function so that the catch clauses can sort it by type, and
 * the clause that matches picks the wording and the error flag. The function keeps no state.
 */
#include "app/edit/StepRunner.h"

#include <filesystem>
#include <ios>
#include <new>

#include <QException>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"

namespace halvora::app {

std::optional<StepOutcome> StepFailureStatus(const QString& label, const std::exception_ptr& failure) {
    const auto failed = [&](const char* message) {
        return StepOutcome{label + QStringLiteral(" failed: ") + QString::fromUtf8(message), true};
    };
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const engine::CancelledError&) {
        return StepOutcome{QStringLiteral("Cancelled."), false};
    } catch (const engine::edit::RcAstroException& e) {
        return StepOutcome{QString::fromUtf8(e.what()), true};
    } catch (const engine::edit::GraXpertException& e) {
        return StepOutcome{QString::fromUtf8(e.what()), true};
    } catch (const engine::IoError& e) {
        return failed(e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        return failed(e.what());
    } catch (const std::ios_base::failure& e) {
        return failed(e.what());
    } catch (const engine::InvalidDataError& e) {
        return failed(e.what());
    } catch (const engine::NotSupportedError& e) {
        // A file the program does not read (bad input) gets its sentence like damaged data.
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        // A fixed sentence replaces what(), whose text for this type is set by the standard
        // library and tells a user little.
        return failed("there is not enough memory for it.");
    } catch (const engine::InvalidOperationError& e) {
        return failed(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace halvora::app
