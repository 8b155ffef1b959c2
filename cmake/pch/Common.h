// Headers nearly every application and test file reads, parsed once per target instead of once
// per file. Each Qt block is guarded by the define the target gets when it links that module.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include "TbbFirst.h"
#ifdef QT_CORE_LIB
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#endif
#ifdef QT_GUI_LIB
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#endif
#ifdef QT_QML_LIB
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlregistration.h>
#endif
#ifdef QT_QUICK_LIB
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickPaintedItem>
#include <QtQuick/QQuickWindow>
#endif
#ifdef QT_CONCURRENT_LIB
#include <QtConcurrent/QtConcurrentRun>
#endif
#ifdef QT_TESTLIB_LIB
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#endif
