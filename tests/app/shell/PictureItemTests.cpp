// The picture item draws its picture in its box: fitted inside it with the aspect kept, or, for a
// tile's thumbnail, filling the box with the overflow cut. Painted into a picture and probed.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "shell/PictureItem.h"

namespace halvora::app {
namespace {

struct Case {
    const char* what;
    QSize picture, box;
    bool fill;
    QPoint inside, outside;  // a pixel of the box the picture covers, and one it leaves dark (or none)
};

const Case kCases[] = {
    {"a square fitted into a wide box leaves both sides dark", {100, 100}, {200, 100}, false, {100, 50}, {10, 50}},
    {"a square filling a wide box covers its sides", {100, 100}, {200, 100}, true, {10, 50}, {-1, -1}},
    {"a tall picture fitted into a square leaves both sides dark", {50, 200}, {100, 100}, false, {50, 50}, {5, 50}},
    {"a tall picture filling a square covers its corners", {50, 200}, {100, 100}, true, {2, 2}, {-1, -1}},
    {"a wide picture fitted into a tall box leaves top and bottom dark", {300, 100}, {100, 200}, false, {50, 100}, {50, 10}},
    {"a wide picture filling a tall box covers its top", {300, 100}, {100, 200}, true, {50, 2}, {-1, -1}},
};

TEST(PictureItem, FitsOrFillsItsBoxAndNeverDrawsOutsideIt) {
    for (const Case& c : kCases) {
        PictureItem item;
        item.setSize(QSizeF(c.box));
        item.SetFill(c.fill);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::white);
        item.SetImage(picture);
        // A canvas larger than the box: whatever lands beyond the box's right or bottom edge shows.
        QImage canvas(c.box + QSize(40, 40), QImage::Format_RGB32);
        canvas.fill(Qt::black);
        {
            QPainter painter(&canvas);
            item.paint(&painter);
        }
        EXPECT_EQ(canvas.pixel(c.inside), qRgb(255, 255, 255)) << c.what;
        if (c.outside.x() >= 0) {
            EXPECT_EQ(canvas.pixel(c.outside), qRgb(0, 0, 0)) << c.what;
        }
        EXPECT_EQ(canvas.pixel(c.box.width() + 10, c.box.height() / 2), qRgb(0, 0, 0)) << c.what << ": right of the box";
        EXPECT_EQ(canvas.pixel(c.box.width() / 2, c.box.height() + 10), qRgb(0, 0, 0)) << c.what << ": below the box";
    }
}

}  // namespace
}  // namespace halvora::app
