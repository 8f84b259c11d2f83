#pragma once
// The start of a window benchmark program: a home of its own, the scene files, the real window.
#include "core/config.h"
#include "window/main_window.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace markora::bench {

/// Runs the program's benchmarks against the real window (shipped defaults, 1600 x 1000, shown),
/// which `window` points to meanwhile; `writeScene` first writes the files they open into a
/// folder that lives as long as the run. HOME and the XDG data, config and cache folders are
/// fresh for each run: an edit journal left by an earlier run would ask to be recovered when a
/// scene opens.
inline int runWindowBenchmarks(
    int argc, char** argv, const std::function<void(const QString& folder)>& writeScene, MainWindow*& window)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir scene;
    writeScene(scene.path());

    auto shown = std::make_unique<MainWindow>(get_config());
    shown->resize(1600, 1000);
    shown->show();
    QCoreApplication::processEvents();
    window = shown.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window = nullptr;
    return 0;
}

} // namespace markora::bench
