#pragma once
// A dataset folder for the import fuzzers: made once per process with a small image, the input
// written into it for every run, and the imports' output folder beside it.
#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace fuzz {

class Folder
{
public:
    /// Creates the folder with `image` (a 16x12 PNG) at the given relative path.
    void init(int* argc, char*** argv, const QString& image)
    {
        static QCoreApplication app(*argc, *argv); // image format plugins need an application
        if (!_dir.isValid())
            std::abort();
        markora::logging::setLevel(markora::logging::Level::Critical);
        QImage pixels(16, 12, QImage::Format_RGB32);
        pixels.fill(Qt::gray);
        QDir().mkpath(QFileInfo(path(image)).path());
        if (!pixels.save(path(image)))
            std::abort();
    }

    QString path(const QString& relative) const { return QDir(_dir.path()).filePath(relative); }

    void write(const QString& relative, const char* data, std::size_t size) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(data, static_cast<qint64>(size));
    }

    /// The imports' output folder, emptied so that every run starts alike.
    QString out() const
    {
        QDir(path(QStringLiteral("out"))).removeRecursively();
        return path(QStringLiteral("out"));
    }

private:
    QTemporaryDir _dir;
};

} // namespace fuzz
