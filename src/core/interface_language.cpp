#include "core/interface_language.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace markora {

namespace {

/// "en-US" (a UI language) -> "en_US" (a locale and file name).
QString localeName(const QString& uiLanguage)
{
    QString name = uiLanguage;
    return name.replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool isOwnLanguage(const QString& name)
{
    return name == QLatin1String("zh") || name.startsWith(QLatin1String("zh_"));
}

/// Loads NAME.qm, or the file of its language alone ("en_US" falls back to "en").
QString loadFile(QTranslator& translator, const QString& name, const QString& dir)
{
    // QTranslator::load would also try the bare name without ".qm" and cut at dots; only
    // NAME.qm and LANGUAGE.qm are translation files here.
    QStringList candidates {name};
    const int cut = name.indexOf(QLatin1Char('_'));
    if (cut > 0)
        candidates << name.left(cut);
    for (const QString& candidate : candidates) {
        const QString path = QDir(dir).filePath(candidate + QStringLiteral(".qm"));
        if (QFileInfo(path).isFile() && translator.load(path))
            return candidate;
    }
    return QString();
}

/// The program's own language: its Chinese file, or, without one, the texts as written.
QString loadOwnLanguage(QTranslator& translator, const QString& dir)
{
    const QString loaded = loadFile(translator, OWN_LANGUAGE, dir);
    if (loaded.isEmpty())
        LOG_DEBUG("Interface language: " + OWN_LANGUAGE.toStdString() + " (the program's own texts)");
    else
        LOG_DEBUG("Interface language: " + loaded.toStdString() + " (" + dir.toStdString() + ")");
    return loaded;
}

} // namespace

QString translationsDir()
{
    // A build tree keeps the translations beside the executable; an installation keeps only
    // programs in bin/ and the translations in the data folder.
    const QDir programDir(QCoreApplication::applicationDirPath());
    if (programDir.exists(QStringLiteral("translate")))
        return programDir.filePath(QStringLiteral("translate"));
    return QDir::cleanPath(programDir.filePath(QStringLiteral(MARKORA_INSTALLED_TRANSLATIONS)));
}

QStringList systemInterfaceLanguages()
{
    // Qt reports the C locale's language as English; a system set to C (or to nothing) has
    // asked for no language, so the program keeps its own texts there.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return {};
    return system.uiLanguages();
}

QString loadInterfaceTranslation(
    QTranslator& translator, const Json& language, const QString& dir, const QStringList& systemLanguages)
{
    const QString configured = language.is_string() ? QString::fromStdString(language.get<std::string>()) : QString();
    if (!configured.isEmpty()) {
        if (isOwnLanguage(configured))
            return loadOwnLanguage(translator, dir);
        const QString loaded = loadFile(translator, configured, dir);
        if (loaded.isEmpty())
            LOG_WARNING("No translation '" + configured.toStdString() + ".qm' in " + dir.toStdString()
                + "; the interface keeps its own texts");
        else
            LOG_DEBUG("Interface language: " + loaded.toStdString() + " (" + dir.toStdString() + ")");
        return loaded;
    }

    // The first preferred language that the program speaks wins: a user who prefers Chinese
    // over English keeps the program's own texts even though an English file is there.
    for (const QString& uiLanguage : systemLanguages) {
        const QString name = localeName(uiLanguage);
        if (isOwnLanguage(name))
            return loadOwnLanguage(translator, dir);
        const QString loaded = loadFile(translator, name, dir);
        if (!loaded.isEmpty()) {
            LOG_DEBUG("Interface language: " + loaded.toStdString() + " (" + dir.toStdString() + ")");
            return loaded;
        }
    }
    return loadOwnLanguage(translator, dir);
}

bool loadQtTranslation(QTranslator& translator, const QString& language)
{
    if (language.isEmpty() || language == QLatin1String("en"))
        return false;
    const QString dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (translator.load(QStringLiteral("qtbase_") + language, dir)) {
        LOG_DEBUG("Qt's own texts: qtbase_" + language.toStdString() + ".qm (" + dir.toStdString() + ")");
        return true;
    }
    LOG_DEBUG("No Qt translation qtbase_" + language.toStdString() + ".qm in " + dir.toStdString());
    return false;
}

} // namespace markora
