#pragma once
// The contract between the main window's QML and its view models: each bound member is a property
// of the named type with a change signal, writable exactly where a binding writes back; and
// setting an input announces every member computed from it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QHash>
#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>

namespace halvora::app::views::testing {

struct MemberRow {
    const char* Member;
    const char* Type;  // as moc names it: "bool", "QString", "QColor", "double"...
    bool Writable;
};

inline void ExpectMembers(const QMetaObject& meta, const std::vector<MemberRow>& rows) {
    for (const MemberRow& row : rows) {
        SCOPED_TRACE(std::string(meta.className()) + "::" + row.Member);
        const int index = meta.indexOfProperty(row.Member);
        ASSERT_GE(index, 0) << "no such property";
        const QMetaProperty property = meta.property(index);
        EXPECT_STREQ(property.typeName(), row.Type);
        EXPECT_EQ(property.isWritable(), row.Writable);
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << "neither notified nor constant";
    }
}

// Setting `input` (through `set`) must announce each of `announced` at least once.
struct NotifyRow {
    const char* Input;
    std::function<void(QObject&)> Set;
    std::vector<const char*> Announced;
};

inline void ExpectNotifies(QObject& owner, const std::vector<NotifyRow>& rows) {
    const QMetaObject& meta = *owner.metaObject();
    for (const NotifyRow& row : rows) {
        SCOPED_TRACE(std::string("setting ") + row.Input);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* member : row.Announced) {
            const int index = meta.indexOfProperty(member);
            ASSERT_GE(index, 0) << member;
            const QMetaProperty property = meta.property(index);
            ASSERT_TRUE(property.hasNotifySignal()) << member;
            spies.push_back(std::make_unique<QSignalSpy>(&owner, property.notifySignal()));
        }
        row.Set(owner);
        for (size_t i = 0; i < spies.size(); ++i) EXPECT_GE(spies[i]->count(), 1) << row.Announced[i] << " was not announced";
    }
}

// Members of rows reach QML as a model's roles: each must be among its role names.
inline void ExpectRoles(const QHash<int, QByteArray>& names, const std::vector<const char*>& roles) {
    for (const char* role : roles) {
        bool found = false;
        for (const QByteArray& name : names) found = found || name == role;
        EXPECT_TRUE(found) << "no role " << role;
    }
}

}  // namespace halvora::app::views::testing
