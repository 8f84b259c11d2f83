// libFuzzer target: any bytes as an edit journal, read as the recovery offer reads it.
#include "core/edit_journal.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QString journalPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    journalPath = QDir(dir.path()).filePath(QStringLiteral("input.journal"));
    markora::logging::setLevel(markora::logging::Level::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(journalPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // A damaged journal reads as nothing or as its records before the damage, and its changes
    // replay or are refused as a whole; neither throws.
    if (const std::optional<markora::JournalFound> found = markora::EditJournal::read(journalPath))
        found->replay(markora::JournalState {});
    return 0;
}
