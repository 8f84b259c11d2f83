// The interface language of the real window: the English translation built beside the program
// replaces the program's own (Chinese) texts for an English system or `language: en`; any other
// system gets the Chinese one, which also puts the texts written in English into Chinese.
#include "window_fixture.h"

#include "core/interface_language.h"
#include "support/stderr_capture.h"
#include "widgets/label_dialog.h"
#include "widgets/tool_bar.h"

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QTranslator>

#include <string>

namespace markora::test {
namespace {

struct LanguageCase
{
    Json language; ///< the configuration value
    QStringList systemLanguages; ///< as QLocale::uiLanguages gives them, most preferred first
    bool english;
};

class LanguageTest : public WindowTest
{
};

/// The label dialog's hints: the label field's, then the group ID field's.
QStringList labelDialogPlaceholders(const std::unique_ptr<MainWindow>& w)
{
    const LabelDialog& dialog = *labelDialogOf(w);
    return {dialog.edit->placeholderText(), dialog.edit_group_id->placeholderText()};
}

TEST_F(LanguageTest, EnglishCountsTakeTheSingularForOne)
{
    InstalledTranslator installed;
    ASSERT_EQ(loadInterfaceTranslation(installed.translator, "en", MARKORA_TRANSLATE_DIR, {}), QStringLiteral("en"));
    const struct
    {
        int count;
        const char* text;
    } cases[] = {
        {1, "You are about to permanently delete 1 polygon, proceed anyway?"},
        {2, "You are about to permanently delete 2 polygons, proceed anyway?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::tr("You are about to permanently delete %n polygons, proceed anyway?", nullptr, c.count),
            QString::fromUtf8(c.text));
}

TEST_F(LanguageTest, EnglishForAnEnglishSystemOrOnRequestTheProgramsOwnTextsOtherwise)
{
    const LanguageCase cases[] = {
        {"", {"en-US"}, true},
        {nullptr, {"en-GB", "en"}, true},
        {"", {"en"}, true},
        // English as a later preference, after a language without translation.
        {"", {"de-DE", "en-US"}, true},
        {"en", {"zh-CN"}, true},
        {"en", {"de-DE"}, true},
        {"en", {}, true},
        {"", {"zh-CN"}, false},
        {"", {"zh-TW"}, false},
        {"", {"de-DE"}, false},
        {"", {"fr-FR", "de-DE"}, false},
        {"", {"C"}, false},
        {"", {}, false},
        // Chinese preferred to English keeps the program's own texts.
        {"", {"zh-CN", "en-US"}, false},
        {"zh_CN", {"en-US"}, false},
    };
    for (const LanguageCase& c : cases) {
        const std::string what
            = "language " + c.language.dump() + ", system " + c.systemLanguages.join(QLatin1Char(',')).toStdString();
        InstalledTranslator installed;
        const QString loaded
            = loadInterfaceTranslation(installed.translator, c.language, MARKORA_TRANSLATE_DIR, c.systemLanguages);
        EXPECT_EQ(loaded, c.english ? QStringLiteral("en") : QStringLiteral("zh_CN")) << what;

        Json config = defaultConfig();
        config["language"] = c.language;
        auto w = makeWindow(config, QString(), QString(), QString(), false);
        if (c.english) {
            EXPECT_EQ(w->menus.file->title(), QStringLiteral("&File")) << what;
            EXPECT_EQ(w->menus.edit->title(), QStringLiteral("&Edit")) << what;
            EXPECT_EQ(dockOf(w, "Files")->windowTitle(), QStringLiteral("File List")) << what;
            EXPECT_EQ(dockOf(w, "Labels")->windowTitle(), QStringLiteral("Polygon Labels")) << what;
            EXPECT_EQ(action(w, "createMode")->text(), QStringLiteral("Create\nPolygons")) << what;
            EXPECT_EQ(fileSearchOf(w)->placeholderText(), QStringLiteral("Search file names")) << what;
            EXPECT_EQ(labelDialogPlaceholders(w), QStringList({"Enter object label", "Group ID"})) << what;
            EXPECT_EQ(dockOf(w, "Flags")->windowTitle(), QStringLiteral("Flags")) << what;
        } else {
            EXPECT_EQ(w->menus.file->title(), QStringLiteral("&文件")) << what;
            EXPECT_EQ(w->menus.edit->title(), QStringLiteral("&编辑")) << what;
            EXPECT_EQ(dockOf(w, "Files")->windowTitle(), QStringLiteral("文件列表")) << what;
            EXPECT_EQ(dockOf(w, "Labels")->windowTitle(), QStringLiteral("多边形标签")) << what;
            EXPECT_EQ(action(w, "createMode")->text(), QStringLiteral("创建\n多边形")) << what;
            EXPECT_EQ(fileSearchOf(w)->placeholderText(), QStringLiteral("查找文件名")) << what;
            EXPECT_EQ(labelDialogPlaceholders(w), QStringList({"输入物体标签", "组 ID"})) << what;
            EXPECT_EQ(dockOf(w, "Flags")->windowTitle(), QStringLiteral("标记")) << what;
        }
    }
}

TEST_F(LanguageTest, MissingTranslationKeepsTheOwnTextsAndSaysSoWhenOneWasAskedFor)
{
    QTemporaryDir empty;
    for (const bool asked : {true, false}) {
        InstalledTranslator installed;
        StderrCapture log;
        const QString loaded = loadInterfaceTranslation(
            installed.translator, asked ? Json("en") : Json(""), empty.path(), {QStringLiteral("en-US")});
        const std::string text = log.text();
        EXPECT_TRUE(loaded.isEmpty());
        EXPECT_TRUE(installed.translator.isEmpty());
        // Only a request in the configuration deserves a warning; an English system without
        // the file is normal for a program run from elsewhere.
        EXPECT_EQ(text.find("No translation 'en.qm' in " + empty.path().toStdString()) != std::string::npos, asked)
            << text;
        auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
        EXPECT_EQ(w->menus.file->title(), QStringLiteral("&文件"));
    }
}

} // namespace
} // namespace markora::test
