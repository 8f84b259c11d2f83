// libFuzzer target: any bytes as a label file, read by LabelFile::load.
#include "core/label_file.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QString labelFilePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv); // image format plugins need an application
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    labelFilePath = QDir(dir.path()).filePath(QStringLiteral("input.json"));
    markora::logging::setLevel(markora::logging::Level::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(labelFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        markora::LabelFile labelFile(labelFilePath);
    } catch (const markora::LabelFileError&) {
        // A refused file is the expected outcome for most inputs; only crashes, hangs and leaks count.
    }
    return 0;
}
