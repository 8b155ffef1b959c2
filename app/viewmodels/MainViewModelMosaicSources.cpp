// The main view model's offer to the Mosaic Stitcher: the scan's targets, filters, colour
// pictures and stored stacks as panel sources. The stitcher resolves a choice on its own worker;
// the stack or colour picture is then made by the main window's stacking road, on the UI thread,
// while that worker waits.
#include <QCoreApplication>
#include <QFuture>

#include <exception>
#include <filesystem>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "app/stacking/ColourPlans.h"

namespace halvora::app {

namespace {

using StatusSink = std::function<void(const std::string&)>;

// Starts `road` on the UI thread and waits here, on a worker, until it ends; its failure is
// thrown here.
void RunOnUiAndWait(const std::function<QFuture<void>()>& road) {
    // The posted lambda may capture these locals by reference because the blocking queued call
    // keeps this frame alive until the lambda has returned. Called on the UI thread itself, that
    // same call would deadlock, so this belongs on a worker only.
    QFuture<void> done;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // An exception must not escape into Qt's event loop, so it is carried back to the
            // worker as a pointer and thrown again there.
            try {
                done = road();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    // Only the start of the road runs inside the blocking call. The long wait happens here on the
    // worker, which leaves the UI thread free to carry the road forward.
    done.waitForFinished();
}

std::function<void(const QString&)> StatusRelay(const StatusSink& status) {
    // The sink is copied into the relay, so the relay does not depend on the caller's reference,
    // and an empty sink is simply skipped.
    return [status](const QString& text) {
        if (status) status(text.toStdString());
    };
}

}  // namespace

std::vector<MosaicSourceChoice> MainViewModel::GetMosaicSourceChoices() {
    return MosaicSourceChoicesOf(sessionGroups_, Stacks(), WorkflowRules(), MosaicChoiceRoads());
}

MosaicChoiceMakers MainViewModel::MosaicChoiceRoads() {
    // The resolvers made below can run long after this call, so they hold a guarded pointer. It is
    // tested inside the lambdas that run on the UI thread, just before it is used.
    QPointer<MainViewModel> self(this);
    MosaicChoiceMakers makers;
    makers.FilterStack = [self](std::shared_ptr<SessionGroup> session, char role) -> MosaicSourceChoice::PathResolver {
        return [self, session, role](const StatusSink& status, std::stop_token stop,
                                     const std::optional<MosaicSourceChoice::FrameCaps>& caps) {
            // Stopped already: the stack slot and the dialog are left alone.
            if (stop.stop_requested()) throw engine::CancelledError();
            // The cap stays 0 when no caps are given or the role is not among them. With caps of
            // R=40, role 'R' gets 40 and role 'G' gets 0.
            int cap = 0;
            if (caps) {
                const auto it = caps->find(std::string(1, role));
                if (it != caps->end()) cap = it->second;
            }
            // The result slot is shared with the road, which fills it; it is read here only after
            // the road has ended.
            auto result = std::make_shared<std::optional<StackEntry>>();
            RunOnUiAndWait([&] {
                if (!self) throw engine::InvalidOperationError("The main window has closed.");
                return self->EnsureFilterStackAsync(session, role, StatusRelay(status), stop, nullptr, std::nullopt, cap, result)
                    .Future;
            });
            // Tested before the result, so that a stop during stacking ends as a cancellation and
            // not as a failed stack.
            if (stop.stop_requested()) throw engine::CancelledError();
            if (!*result) throw engine::InvalidOperationError("Could not stack " + session->Filter + ".");
            return (*result)->Path;
        };
    };
    makers.ColourPicture = [self](ColourPictureOption option,
                                  std::shared_ptr<const std::map<std::string, int32_t>> goodByRole)
        -> MosaicSourceChoice::PathResolver {
        return [self, option, goodByRole](const StatusSink& status, std::stop_token stop,
                                          const std::optional<MosaicSourceChoice::FrameCaps>& caps) {
            if (stop.stop_requested()) throw engine::CancelledError();
            const std::string palette(engine::stacking::ColourCombine::Name(option.Palette));
            // Holds only the roles capped below their good frames. With good counts R=50, G=40 and
            // caps R=30, G=40, it becomes R=30 alone. Counts of zero or less and role names longer
            // than one letter are passed over.
            std::map<char, int> matched;
            if (caps)
                for (const auto& [role, count] : *caps)
                    if (role.size() == 1 && count > 0 && goodByRole && goodByRole->count(role) &&
                        count < goodByRole->at(role))
                        matched[role[0]] = count;
            const bool fullDepth = !goodByRole || FullDepthColourServes(*goodByRole, caps);
            const std::string key = ColourStoreKey(option.Target, option.Palette, option.AllFrames);
            std::optional<std::string> stored;
            // Sets the path only if the store has an entry for the key and its file still exists
            // on disk. A closed window or a missing store leaves it empty, which counts as not
            // found.
            const auto lookUp = [&] {
                RunOnUiAndWait([&] {
                    if (self)
                        if (StackStore* store = self->Stacks())
                            if (auto entry = store->Find(key); entry && std::filesystem::exists(entry->Path))
                                stored = entry->Path;
                    return QtFuture::makeReadyFuture();
                });
            };
            // Capped below the good frames, the stored picture is made again to those counts.
            if (fullDepth) lookUp();
            if (stored) return *stored;
            if (status) status("Building " + palette + " picture for " + option.Target + "\u2026");
            auto picture = std::make_shared<std::shared_ptr<const ColourPicture>>();
            RunOnUiAndWait([&] {
                if (!self) throw engine::InvalidOperationError("The main window has closed.");
                return self->BuildColourPictureAsync(option, false, stop, nullptr, std::nullopt,
                                                     fullDepth ? std::map<char, int>{} : matched, StatusRelay(status),
                                                     std::nullopt, picture)
                    .Future;
            });
            if (stop.stop_requested()) throw engine::CancelledError();
            // The path returned is the one the store gives under the same key, so a build that
            // leaves no such entry is reported as a failure.
            lookUp();
            if (!stored) throw engine::InvalidOperationError("Could not build " + palette + " for " + option.Target + ".");
            return *stored;
        };
    };
    return makers;
}

}  // namespace halvora::app
