// Help > Keyboard Shortcuts, Preferences > Keyboard Shortcuts and Help > About in the real
// window: the list shows the keys in force and narrows as one types, the editor shows shared
// keys before anything is saved, and a change is written into ~/.markorarc as a hand edit
// would write it, read back at the next start and in force at once.
#include "document_helpers.h"
#include "window_fixture.h"

#include "core/config.h"
#include "core/library_versions.h"
#include "widgets/canvas/canvas.h"
#include "widgets/key_recorder.h"
#include "widgets/shortcut_editor_dialog.h"
#include "widgets/shortcut_table.h"
#include "widgets/shortcuts_dialog.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <opencv2/core/version.hpp>

namespace markora::test {
namespace {

/// The row of the table whose command reads `command`; null when there is none.
QTreeWidgetItem* rowNamed(const ShortcutTable& table, const QString& command)
{
    // The text must match exactly and the first match wins, so a label holding a line break is not
    // found under its joined name.
    for (int i = 0; i < table.topLevelItemCount(); ++i)
        if (table.topLevelItem(i)->text(0) == command)
            return table.topLevelItem(i);
    return nullptr;
}

// Maps the indexes the table reports as shown to their command names, in the order reported.
// Comparing the result with an expected list therefore checks order as well as content.
QStringList shownCommands(const ShortcutTable& table)
{
    QStringList shown;
    for (int index : table.shownIndexes())
        shown << table.topLevelItem(index)->text(0);
    return shown;
}

/// Clicks the row of `command`, as the user picks the command to change.
void chooseRow(ShortcutTable& table, const QString& command)
{
    QTreeWidgetItem* row = rowNamed(table, command);
    // A fatal assertion returns from this helper only, so the calling test carries on with its
    // next line.
    ASSERT_NE(row, nullptr) << command.toStdString();
    // visualItemRect() gives viewport coordinates and is empty for a row that cannot be seen, so
    // the row is scrolled into view before its centre is clicked. The click goes to the viewport
    // because that is the widget which receives an item view's mouse events.
    table.scrollToItem(row);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, table.visualItemRect(row).center());
    ASSERT_EQ(table.currentItem(), row);
}

/// Records `key` with `modifiers` as the chosen command's shortcut (slot 0) or its
/// alternative (1), pressed in the recorder.
void record(ShortcutEditorDialog& dialog, int slot, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The key goes to whichever command is current in the table, so chooseRow() has to come first.
    QTest::mouseClick(dialog.keyEdit(slot), Qt::LeftButton);
    QTest::keyClick(dialog.keyEdit(slot), key, modifiers);
}

class ShortcutsTest : public WindowTest
{
protected:
    // Lies in the test's isolated home. The tests compare this file's raw bytes as well as its
    // parsed values.
    QString rcPath() const { return isolatedHome.home() + QStringLiteral("/.markorarc"); }
};

TEST_F(ShortcutsTest, TheListShowsTheKeysInForceAndNarrowsAsOneTypes)
{
    Json config = defaultConfig();
    // An array gives one command two keys, which the table shows joined by a comma and a space.
    config["shortcuts"]["save"] = Json::array({"Ctrl+Alt+S", "F12"});
    auto w = makeWindow(config);

    // Set only once the dialog has turned out to be the expected type. Assertions in the lambda
    // leave just the lambda, so the check after the trigger is what shows that the answer really
    // ran.
    bool seen = false;
    answerDialog([&](QDialog* modal) {
        auto* dialog = qobject_cast<ShortcutsDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        ShortcutTable& table = *dialog->table();
        QTreeWidgetItem* save = rowNamed(table, QStringLiteral("保存"));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->text(1), QStringLiteral("Ctrl+Alt+S, F12"));
        // Commands without keys are listed too (so one can see what is free), and the video's
        // fixed keys.
        ASSERT_NE(rowNamed(table, QStringLiteral("创建圆")), nullptr);
        EXPECT_EQ(rowNamed(table, QStringLiteral("创建圆"))->text(1), QString());
        ASSERT_NE(rowNamed(table, QStringLiteral("插值轨迹")), nullptr);
        EXPECT_EQ(rowNamed(table, QStringLiteral("插值轨迹"))->text(1), QStringLiteral("Ctrl+I"));
        EXPECT_EQ(rowNamed(table, QStringLiteral("创建\n多边形")), nullptr) << "menu line breaks are joined";
        ASSERT_NE(rowNamed(table, QStringLiteral("创建多边形")), nullptr);

        // Save now holds Ctrl+Alt+S and F12, so "f12" finds it whatever the case and "ctrl+alt"
        // finds it by part of a key. "Ctrl+Shift+S" must leave Save As alone, without Save.
        const struct
        {
            const char* typed;
            QStringList shown;
        } searches[] = {
            {"f12", {"保存"}}, {"ctrl+alt", {"保存"}}, {"Ctrl+Shift+S", {"保存为"}},
            {"zoom_to", {"原始大小"}}, // the setting name finds its command too
        };
        for (const auto& s : searches) {
            // Typed keys add to what the box already holds: without clearing, the second search
            // would read "f12ctrl+alt".
            dialog->searchBox()->clear();
            QTest::keyClicks(dialog->searchBox(), QString::fromUtf8(s.typed));
            EXPECT_EQ(shownCommands(table), s.shown) << s.typed;
        }
        dialog->searchBox()->clear();
        // An empty search hides nothing.
        EXPECT_EQ(table.shownIndexes().size(), table.topLevelItemCount());
        dialog->reject();
    });
    trigger(w, "shortcutList");
    EXPECT_TRUE(seen);
}

TEST_F(ShortcutsTest, KeysTwoCommandsWouldShareShowBeforeAnythingIsSaved)
{
    auto w = makeWindow();
    const QByteArray before = readAll(rcPath());
    // An empty result here would let the comparison at the end pass without a file to compare.
    ASSERT_FALSE(before.isEmpty());

    answerDialog([&](QDialog* modal) {
        auto* dialog = qobject_cast<ShortcutEditorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->conflictText().isEmpty());
        chooseRow(*dialog->table(), QStringLiteral("保存"));
        record(*dialog, 0, Qt::Key_O, Qt::ControlModifier); // Open's key

        // The message names the key and both commands, although only Save was edited.
        EXPECT_EQ(dialog->conflictText(), QStringLiteral("Ctrl+O 同时是“打开”和“保存”的快捷键"));
        // The command that already had the key is marked as well, in its key column.
        EXPECT_EQ(rowNamed(*dialog->table(), QStringLiteral("打开"))->foreground(1).color(), QColor(Qt::red));
        EXPECT_FALSE(dialog->okButton()->isEnabled());
        // Calling accept() directly bypasses the disabled button, so the dialog itself has to
        // refuse while keys are shared.
        dialog->accept(); // as Return would
        EXPECT_TRUE(dialog->isVisible());

        // Recording again replaces the slot's key: Ctrl+O gives way to Ctrl+Alt+Q, which ends the
        // conflict and enables OK.
        record(*dialog, 0, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(dialog->conflictText().isEmpty());
        EXPECT_TRUE(dialog->okButton()->isEnabled());
        // The edit is valid by now, so the checks below show that cancelling drops even a change
        // that could have been saved.
        dialog->reject();
    });
    trigger(w, "editShortcuts");
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_EQ(readAll(rcPath()), before);
    EXPECT_EQ(action(w, "save")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

TEST_F(ShortcutsTest, AChangeIsWrittenAsAHandEditReadBackAndInForceAtOnce)
{
    const QString image = writeImage(workDir() + QStringLiteral("/a.png"), 60, 40);
    auto w = makeWindow();
    ASSERT_TRUE(openAndWait(*w, image));
    // Read after the window is up and the image is open, so the only difference left to find is
    // the dialog's own.
    const QByteArray before = readAll(rcPath());

    answerDialog([&](QDialog* modal) {
        auto* dialog = qobject_cast<ShortcutEditorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        chooseRow(*dialog->table(), QStringLiteral("创建圆"));
        record(*dialog, 0, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(rowNamed(*dialog->table(), QStringLiteral("创建圆"))->text(1), QStringLiteral("Ctrl+Alt+C"));
        // Picking another row and back shows the recorded key.
        chooseRow(*dialog->table(), QStringLiteral("保存"));
        chooseRow(*dialog->table(), QStringLiteral("创建圆"));
        EXPECT_EQ(dialog->keyEdit(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+C")));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    trigger(w, "editShortcuts");
    ASSERT_TRUE(lastModalAnswered());

    // Only one line of the old bytes is swapped, so equality proves that comments, order and
    // spacing elsewhere survive. If the replacement found nothing, expected would still equal
    // before, which the assertion rules out.
    QByteArray expected = before;
    expected.replace("\n  create_circle: null\n", "\n  create_circle: Ctrl+Alt+C\n");
    ASSERT_NE(expected, before);
    EXPECT_EQ(readAll(rcPath()), expected);
    const Json next = get_config(rcPath());
    EXPECT_EQ(next["shortcuts"]["create_circle"], "Ctrl+Alt+C");
    EXPECT_EQ(next["shortcuts"]["save"], "Ctrl+S");

    // The window is active again once the dialog has gone, as under a window manager.
    QApplication::setActiveWindow(w.get());
    // Qt's window shortcuts fire only in the active window, and activation may arrive later
    // through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 5000);
    QTest::keyClick(canvasOf(w), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(canvasOf(w)->editing());
    EXPECT_EQ(canvasOf(w)->createMode(), QStringLiteral("circle"));
}

TEST_F(ShortcutsTest, RestoringTheDefaultWritesIt)
{
    Json config = defaultConfig();
    // A key other than the default gives the restore something to change.
    config["shortcuts"]["undo"] = "F9";
    auto w = makeWindow(config);
    answerDialog([&](QDialog* modal) {
        auto* dialog = qobject_cast<ShortcutEditorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        chooseRow(*dialog->table(), QStringLiteral("撤销"));
        QTest::mouseClick(dialog->restoreDefaultButton(), Qt::LeftButton);
        // The recorder shows the default before OK is pressed.
        EXPECT_EQ(dialog->keyEdit(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    trigger(w, "editShortcuts");
    EXPECT_EQ(action(w, "undo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(get_config(rcPath())["shortcuts"]["undo"], "Ctrl+Z");
}

TEST_F(ShortcutsTest, AFileThatCannotBeChangedIsLeftAndSaysWhy)
{
    auto w = makeWindow();
    const QByteArray listForm("shortcuts: [save, Ctrl+S]\n");
    // The window has already started with its usual keys; only now does the file hold a list under
    // shortcuts instead of named entries.
    writeText(rcPath(), listForm);
    QString said;
    answerDialog([&](QDialog* modal) {
        auto* dialog = qobject_cast<ShortcutEditorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        chooseRow(*dialog->table(), QStringLiteral("保存"));
        record(*dialog, 0, Qt::Key_F2, Qt::NoModifier);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        // The error box follows once this dialog has closed.
        answerNextModal([&](QWidget* box) {
            // Any other kind of modal leaves the text empty, and the wait below then fails.
            if (auto* message = qobject_cast<QMessageBox*>(box)) {
                said = message->text();
                message->accept();
            }
        });
    });
    trigger(w, "editShortcuts");
    // The box may appear after the trigger has returned, so its text is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 5000);
    EXPECT_TRUE(said.contains(QStringLiteral(".markorarc"))) << said.toStdString();
    EXPECT_EQ(readAll(rcPath()), listForm);
    // A change that could not be written is not put in force either.
    EXPECT_EQ(action(w, "save")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

TEST_F(ShortcutsTest, AboutNamesTheVersionAndTheLibrariesWithTheirs)
{
    const QString text = MainWindow::aboutText();
    EXPECT_TRUE(text.contains(QStringLiteral("Markora " MARKORA_VERSION))) << text.toStdString();
    // Versions as the libraries report them, read here on their own.
    EXPECT_TRUE(text.contains(QStringLiteral("<td>Qt</td><td>&nbsp;&nbsp;%1</td>").arg(qVersion())));
    // CV_VERSION is a string literal macro joined in at compile time, while qVersion() above is
    // asked at run time.
    EXPECT_TRUE(text.contains(QStringLiteral("<td>OpenCV</td><td>&nbsp;&nbsp;" CV_VERSION "</td>")));
    const QStringList expected {"Qt", "OpenCV", "libvips", "TurboJPEG", "libpng", "Boost", "simdjson", "yaml-cpp"};
    QStringList named;
    for (const auto& [name, version] : library_versions()) {
        named << name;
        // The version must begin with two dotted numbers: "4.5.1" passes, while "v4.5" or an empty
        // string fails.
        EXPECT_TRUE(version.contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+"))))
            << name.toStdString() << " " << version.toStdString();
    }
    // Checked one way only, so further libraries and any order are accepted.
    for (const QString& name : expected)
        EXPECT_TRUE(named.contains(name)) << name.toStdString();
}

} // namespace
} // namespace markora::test
