#pragma once
// The colours that mark a stack's frame set everywhere (tabs, badges, bars, split captions): the
// set's own accent from the set table (the matched set has a fifth), its soft fill, and the two
// neutral colours, the second being the accent while no stack is shown. All pass night vision.
#include <QColor>

namespace halvora::app {

class StackSetStyle {
public:
    static QColor Accent(int set);
    // The accent at alpha 0x26.
    static QColor Soft(int set);
    static QColor Neutral();      // 83766B
    static QColor NoStackAccent();  // C0B4A9
};

}  // namespace halvora::app
