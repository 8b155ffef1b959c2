/*
 * Implements the clipboard interface on Qt's application clipboard, which is fetched anew on every
 * call; a copy without one throws.
 */
#include "views/ClipboardService.h"

#include <stdexcept>

#include <QClipboard>
#include <QGuiApplication>

namespace halvora::app::views {

namespace {

class SystemClipboard final : public ClipboardService {
public:
    bool Available() const override { return QGuiApplication::clipboard() != nullptr; }
    void SetText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard is available");
        clipboard->setText(text);
    }
    void SetImage(const QImage& image) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard is available");
        clipboard->setImage(image);
    }
};

}  // namespace

ClipboardService& ClipboardService::System() {
    // Created on the first call and shared by all callers, who get a reference and must not delete
    // it.
    static SystemClipboard clipboard;
    return clipboard;
}

}  // namespace halvora::app::views
