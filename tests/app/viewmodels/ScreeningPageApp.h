#pragma once
// The program started on the screening page alone, for the page tests: the page runs over a real
// main view model, which the tests see as the page does, a QObject whose properties, commands and
// parts they reach by name. Only ScreeningPageApp.cpp knows the main view model's class.
#include <gtest/gtest.h>
#include <QObject>
#include <QVariant>

#include "shell/Command.h"

namespace halvora::app::page_app {

// From now on App starts the screening page over a new main view model.
void UseScreeningPage();
// App starts no page again.
void UseNoPage();

// A property of the view model as the page's bindings read it.
template <class T>
T Read(const QObject* model, const char* name) {
    const QVariant value = model->property(name);
    EXPECT_TRUE(value.isValid()) << "no property " << name;
    return value.value<T>();
}

// A part of the view model (a list model, a command, a feature's view model) read through its
// constant property; null, with a failure, when the property holds no such object.
template <class T>
T* Part(const QObject* model, const char* name) {
    auto* part = qobject_cast<T*>(Read<QObject*>(model, name));
    EXPECT_NE(part, nullptr) << name << " holds no " << T::staticMetaObject.className();
    return part;
}

// Runs a command of the view model, as a button bound to it does.
inline void Execute(const QObject* model, const char* name) {
    if (Command* command = Part<Command>(model, name)) command->execute();
}

}  // namespace halvora::app::page_app
