// The shortcut editor on its own: Escape in a recorder leaves the dialog instead of becoming a
// shortcut, and a key recorded for one command shows in its row at once.
#include "widgets/key_recorder.h"
#include "widgets/shortcut_editor_dialog.h"
#include "widgets/shortcut_table.h"

#include <QTest>

#include <gtest/gtest.h>

namespace markora {
namespace {

QVector<ShortcutEntry> twoCommands()
{
    return {{QStringLiteral("save"), QStringLiteral("Save"), {QKeySequence(QStringLiteral("Ctrl+S"))},
                {QKeySequence(QStringLiteral("Ctrl+S"))}},
        {QStringLiteral("quit"), QStringLiteral("Quit"), {QKeySequence(QStringLiteral("Ctrl+Q"))},
            {QKeySequence(QStringLiteral("Ctrl+Q"))}}};
}

TEST(ShortcutEditorDialog, EscapeInARecorderLeavesTheDialogUnchanged)
{
    ShortcutEditorDialog dialog(twoCommands());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.keyEdit(0), Qt::LeftButton);
    QTest::keyClick(dialog.keyEdit(0), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.changedEntries().isEmpty());
    EXPECT_EQ(dialog.keyEdit(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+S")));
}

TEST(ShortcutEditorDialog, EachPressRecordsOneCombinationShownAtOnce)
{
    ShortcutEditorDialog dialog(twoCommands());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.keyEdit(1), Qt::LeftButton);
    QTest::keyClick(dialog.keyEdit(1), Qt::Key_F5);
    QTest::keyClick(dialog.keyEdit(1), Qt::Key_F6, Qt::ShiftModifier); // a new recording, not a second chord
    EXPECT_EQ(dialog.table()->topLevelItem(0)->text(1), QStringLiteral("Ctrl+S, Shift+F6"));
    ASSERT_EQ(dialog.changedEntries().size(), 1);
    EXPECT_EQ(dialog.changedEntries().front().keys,
        (QList<QKeySequence> {QKeySequence(QStringLiteral("Ctrl+S")), QKeySequence(QStringLiteral("Shift+F6"))}));
}

} // namespace
} // namespace markora
