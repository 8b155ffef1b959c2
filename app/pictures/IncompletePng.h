#pragma once
// A PNG file that ends early, made whole so that Qt's PNG reader, which refuses such files, shows
// what arrived: the rows that the surviving pixel data holds, and black below them.
#include <optional>

#include <QByteArray>

namespace halvora::app {

class IncompletePng {
public:
    // The same picture as a complete PNG when `file` is a PNG whose data ends before its end
    // chunk; none when it is no PNG, is complete, or its header is missing or unusable.
    static std::optional<QByteArray> Complete(const QByteArray& file);
};

}  // namespace halvora::app
