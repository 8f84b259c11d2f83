// libFuzzer target: any bytes as a configuration file, through the whole configuration build
// (reading, YAML loading, merging into the defaults, validation).
#include "core/config.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

QString configPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The build writes ~/.markorarc when it is missing: give it a home of its own.
    static QTemporaryDir home;
    if (!home.isValid())
        std::abort();
    qputenv("HOME", QFile::encodeName(home.path()));
    configPath = QDir(home.path()).filePath(QStringLiteral("input.yaml"));
    markora::logging::setLevel(markora::logging::Level::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        markora::get_config(configPath, markora::Json {{"logger_level", "info"}});
    } catch (const std::exception&) {
        // Refused configurations end start-up with their message; only crashes, hangs and leaks count.
    }
    return 0;
}
