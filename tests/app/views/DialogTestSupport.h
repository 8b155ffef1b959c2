#pragma once
// A headless window holding one QML scene (a dialog or list entry with its stand-ins), and the
// small probes the dialog tests share.
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlPropertyMap>
#include <QQuickWindow>
#include <QTest>

#include "shell/Command.h"

#include "support/QtTestMain.h"

namespace halvora::app::views::testing {

// A stand-in for a view model or list item: members named as the views bind them (QML itself
// cannot declare capitalised properties), and commands that count their runs.
class StandIn {
public:
    StandIn() : map_(std::make_unique<QQmlPropertyMap>()) {}
    StandIn(std::initializer_list<std::pair<const char*, QVariant>> members) : StandIn() {
        for (const auto& [name, value] : members) Set(name, value);
    }
    void Set(const char* name, const QVariant& value) { map_->insert(QString::fromLatin1(name), value); }
    QVariant Get(const char* name) const { return map_->value(QString::fromLatin1(name)); }
    // A command under `name`; it can run while `enabled` says so.
    Command* AddCommand(const char* name, bool enabled = true) {
        const std::string key = name;
        enabled_[key] = enabled;
        auto* command = new Command([this, key](const QVariant& p) { ++runs_[key]; last_[key] = p; },
                                    [this, key](const QVariant&) { return enabled_[key]; }, map_.get());
        Set(name, QVariant::fromValue<QObject*>(command));
        return command;
    }
    int Runs(const char* name) const {
        const auto at = runs_.find(name);
        return at == runs_.end() ? 0 : at->second;
    }
    QVariant LastParameter(const char* name) const {
        const auto at = last_.find(name);
        return at == last_.end() ? QVariant() : at->second;
    }
    QQmlPropertyMap* Object() const { return map_.get(); }
    QVariant Value() const { return QVariant::fromValue<QObject*>(map_.get()); }

private:
    std::unique_ptr<QQmlPropertyMap> map_;
    std::map<std::string, int> runs_;
    std::map<std::string, QVariant> last_;
    std::map<std::string, bool> enabled_;
};

// A list of stand-ins as a view gets it (a list of objects).
inline QVariant ListOf(const std::vector<StandIn*>& items) {
    QList<QObject*> list;
    for (StandIn* item : items) list << item->Object();
    return QVariant::fromValue(list);
}

class Scene {
public:
    Scene() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        engine_.addImportPath(QStringLiteral("qrc:/"));
    }
    ~Scene() { root_.reset(); }

    // Loads `qml` (the scene's root is an Item) into a window of `size`; false with the errors
    // reported when it cannot be made.
    bool Load(const QByteArray& qml, const QVariantMap& properties = {}, QSize size = {1200, 800}) {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/tests/DialogScene.qml")));
        if (component.status() != QQmlComponent::Ready) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!root_) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        window_.resize(size);
        root_->setSize(size);
        root_->setParentItem(window_.contentItem());
        window_.show();
        return QTest::qWaitForWindowExposed(&window_);
    }
    void Resize(QSize size) {
        window_.resize(size);
        root_->setSize(size);
        QTest::qWait(20);
    }

    QQuickWindow* Window() { return &window_; }
    QQuickItem* Root() { return root_.get(); }
    QQmlEngine& Engine() { return engine_; }

    // The item named `name` anywhere in the scene (repeater and loader items included).
    QQuickItem* Item(const char* name) {
        auto* found = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(window_.contentItem(), QString::fromLatin1(name)));
        if (!found) found = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(&window_, QString::fromLatin1(name)));
        return found;
    }
    // The item named `name` inside the item named `within`.
    QQuickItem* ItemIn(const char* within, const char* name) {
        return qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(Item(within), QString::fromLatin1(name)));
    }
    bool Visible(const char* name) {
        QQuickItem* item = Item(name);
        return item && item->isVisible();
    }
    QObject* Fake(const char* name = "fake") { return root_->property(name).value<QObject*>(); }

private:
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

// The scene point at the middle of an item.
inline QPoint Middle(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void ClickAt(QQuickWindow* window, QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, modifiers, Middle(item));
}

// Types `text` into whatever has the focus, key by key.
inline void Type(QQuickWindow* window, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

}  // namespace halvora::app::views::testing
