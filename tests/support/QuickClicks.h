// Pointer clicks on QML items in a test window.
#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

namespace orvella::testsupport {

// A left click in the middle of the item, as a user would give it.
inline void Click(QQuickWindow* window, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    ASSERT_TRUE(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The first item under the root, itself included, that passes the test (depth first).
inline QQuickItem* FindItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& test) {
    if (!root) return nullptr;
    if (test(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = FindItem(child, test)) return found;
    return nullptr;
}

}  // namespace orvella::testsupport
