// The translations as shipped: every interface text of the program has a finished translation
// that keeps its placeholders, and the real program picks the English one from the system's
// language or the `language` key.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <string>

namespace markora {
namespace {

struct Entry
{
    QString context;
    QString source;
    QStringList translations; ///< one, or one per plural form
    QString type; ///< "unfinished", "vanished", "obsolete" or empty for a finished one
};

/// The messages of a translation source, in file order.
QList<Entry> readEntries(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QList<Entry> entries;
    QString context;
    bool numerus = false;
    while (!xml.atEnd()) {
        // readNextStartElement() would read on past the end of the document and call that an error.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            entries.append(Entry {context, {}, {}, {}});
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source") && !entries.isEmpty()) {
            entries.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !entries.isEmpty()) {
            entries.last().type = xml.attributes().value(QLatin1String("type")).toString();
            // A plural text holds its forms as <numerusform> children, read next.
            if (!numerus)
                entries.last().translations << xml.readElementText();
        } else if (xml.name() == QLatin1String("numerusform") && !entries.isEmpty()) {
            entries.last().translations << xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return entries;
}

/// The placeholders a text carries, sorted: %1, %n, %s and {} must all survive translation.
QStringList placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(%\d+|%n|%s|\{\})"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

TEST(Translations, EveryInterfaceTextHasAFinishedTranslationKeepingItsPlaceholders)
{
    const QDir sources(QStringLiteral(MARKORA_SOURCE_DIR "/resources/translations"));
    const QStringList files = sources.entryList({QStringLiteral("*.ts")}, QDir::Files);
    ASSERT_TRUE(files.contains(QStringLiteral("en.ts")));

    for (const QString& name : files) {
        // A copy brought up to date with the program's texts: a text added to the program
        // but not to the file shows up as unfinished, just as an untranslated one does.
        QTemporaryDir work;
        const QString copy = work.filePath(name);
        ASSERT_TRUE(QFile::copy(sources.filePath(name), copy));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(MARKORA_LUPDATE),
            {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                QStringLiteral("none"), QStringLiteral(MARKORA_SOURCE_DIR "/src"), QStringLiteral("-ts"), copy});
        ASSERT_TRUE(lupdate.waitForFinished(120000));
        ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

        const QList<Entry> entries = readEntries(copy);
        EXPECT_GT(entries.size(), 100) << name.toStdString();
        QStringList untranslated;
        QStringList brokenPlaceholders;
        for (const Entry& e : entries) {
            const QString where = e.context + QStringLiteral(": \"") + e.source + QLatin1Char('"');
            // The program's own texts are Chinese: the Chinese file needs only those written in
            // English, and shows the others as they are.
            static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
            const bool ownText = name == QLatin1String("zh_CN.ts") && han.match(e.source).hasMatch();
            if (!ownText && (!e.type.isEmpty() || e.translations.isEmpty() || e.translations.contains(QString())))
                untranslated << where;
            for (const QString& translation : e.translations)
                if (!translation.isEmpty() && placeholders(e.source) != placeholders(translation))
                    brokenPlaceholders << where + QStringLiteral(" -> \"") + translation + QLatin1Char('"');
        }
        EXPECT_TRUE(untranslated.isEmpty())
            << name.toStdString() << " lacks translations (run scripts/update-translations.sh, then translate):\n"
            << untranslated.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(brokenPlaceholders.isEmpty())
            << name.toStdString() << ": translations that lose or add placeholders:\n"
            << brokenPlaceholders.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Translations, CompiledTranslationsLieBesideTheProgram)
{
    for (const char* name : {"translate/en.qm", "translate/zh_CN.qm"})
        EXPECT_TRUE(
            QFileInfo(QFileInfo(QStringLiteral(MARKORA_EXE)).dir().filePath(QString::fromLatin1(name))).isFile())
            << name;
}

// ---- The real program's choice ----

struct LocaleCase
{
    const char* lang; ///< LANG (LANGUAGE, LC_ALL and LC_MESSAGES unset)
    const char* config; ///< --config text, or null for none
    const char* expected; ///< the language the program reports
};

/// What the program logs once it has loaded Qt's own Chinese texts (buttons, standard dialogs).
const char* const QT_CHINESE = "Qt's own texts: qtbase_zh_CN.qm";

TEST(Translations, RealProgramFollowsTheSystemLanguageUnlessConfigured)
{
    const LocaleCase cases[] = {
        {"en_US.UTF-8", nullptr, "Interface language: en ("},
        {"en_GB.UTF-8", nullptr, "Interface language: en ("},
        {"zh_CN.UTF-8", nullptr, "Interface language: zh_CN ("},
        {"de_DE.UTF-8", nullptr, "Interface language: zh_CN ("},
        {"C", nullptr, "Interface language: zh_CN ("},
        {"C", "{language: en}", "Interface language: en ("},
        {"de_DE.UTF-8", "{language: en}", "Interface language: en ("},
        {"en_US.UTF-8", "{language: zh_CN}", "Interface language: zh_CN ("},
        {"en_US.UTF-8", "{language: ''}", "Interface language: en ("},
    };
    for (const LocaleCase& c : cases) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "XDG_CONFIG_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // --reset-config builds the whole window and ends without showing it.
        QStringList arguments {
            QStringLiteral("--logger-level"), QStringLiteral("debug"), QStringLiteral("--reset-config")};
        if (c.config)
            arguments << QStringLiteral("--config") << QString::fromLatin1(c.config);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(QStringLiteral(MARKORA_EXE), arguments);
        ASSERT_TRUE(process.waitForFinished(120000));
        const std::string err = process.readAllStandardError().toStdString();
        const std::string what
            = std::string("LANG=") + c.lang + " --config " + (c.config ? c.config : "-") + "\n" + err;
        EXPECT_EQ(process.exitCode(), 0) << what;
        EXPECT_NE(err.find(c.expected), std::string::npos) << what;
        const bool chinese = std::string(c.expected).find("zh_CN") != std::string::npos;
        EXPECT_EQ(err.find(QT_CHINESE) != std::string::npos, chinese) << what;
    }
}

TEST(Translations, UnknownLanguageIsRefusedAtStartUp)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MARKORA_EXE), {QStringLiteral("--config"), QStringLiteral("{language: fr}")});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(process.readAllStandardError().indexOf("Unexpected value for config key 'language': fr"), -1);
}

} // namespace
} // namespace markora
