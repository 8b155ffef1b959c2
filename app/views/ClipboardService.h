#pragma once
// The clipboard behind the main window's copy buttons, a seam so tests can record what was copied
// and make a copy fail. A failing copy throws with a one-line reason.
#include <QImage>
#include <QString>

namespace halvora::app::views {

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Whether the window offers a clipboard at all (without one, copying does nothing).
    virtual bool Available() const = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetImage(const QImage& image) = 0;

    // The system's clipboard of the running application.
    static ClipboardService& System();
};

}  // namespace halvora::app::views
