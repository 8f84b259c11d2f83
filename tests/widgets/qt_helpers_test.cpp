/*
 * Builds icons, buttons, actions, menus, a label validator and shortcut texts through the helper
 * functions, then reads the results back or drives them with simulated keys and clicks. Buttons
 * and the validator come without a parent, so the tests hold them in unique_ptr; actions get a
 * parent on the stack and are deleted with it. Counters captured by a slot are declared before the
 * call that captures them.
 */
#include "widgets/qt_helpers.h"
#include "widgets/tool_bar.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace markora {
namespace {

TEST(NewIcon, LoadsNamedIconsAndGivesAnEmptyIconForUnknownNames)
{
    for (const char* name : {"quit", "open", "next", "prev", "save", "save-as", "delete", "close", "objects",
             "rectangle", "circle", "line", "point", "linestrip", "edit", "cancel", "copy", "undo", "redo", "eye",
             "help", "zoom", "zoom-in", "zoom-out", "fit-window", "fit-width", "color", "labels", "icon", "done"}) {
        const QIcon icon = newIcon(QString::fromLatin1(name));
        // Asks for a pixmap because an icon made from a path can be non-null although there is
        // nothing to draw.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << name;
    }
    // An unknown name is no error: the caller gets an icon that draws nothing.
    EXPECT_TRUE(newIcon(QStringLiteral("copy_clipboard")).pixmap(32, 32).isNull());
    EXPECT_TRUE(newIcon(QStringLiteral("paste")).pixmap(32, 32).isNull());
}

TEST(NewButton, HasTextIconAndRunsItsSlot)
{
    int clicks = 0;
    // The slot captures clicks by reference, so the counter has to outlive the button.
    std::unique_ptr<QPushButton> button(newButton(QStringLiteral("Go"), QStringLiteral("done"), [&] { ++clicks; }));
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
    EXPECT_FALSE(button->icon().isNull());
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Icon and slot can both be left out.
    std::unique_ptr<QPushButton> plain(newButton(QStringLiteral("Plain")));
    EXPECT_TRUE(plain->icon().isNull());
}

TEST(NewAction, IconTextBreaksAtBlanksAndTipGoesToBothTips)
{
    QObject parent;
    QAction* a = newAction(
        &parent, QStringLiteral("&亮度 对比度"), {}, {}, QStringLiteral("color"), QStringLiteral("Adjust brightness"));
    EXPECT_EQ(a->parent(), &parent);
    EXPECT_EQ(a->text(), QStringLiteral("&亮度 对比度"));
    // Only the icon text gets line breaks. The text itself keeps its blank, and the mnemonic mark
    // stays in both.
    EXPECT_EQ(a->iconText(), QStringLiteral("&亮度\n对比度"));
    EXPECT_FALSE(a->icon().isNull());
    EXPECT_EQ(a->toolTip(), QStringLiteral("Adjust brightness"));
    EXPECT_EQ(a->statusTip(), QStringLiteral("Adjust brightness"));
}

TEST(NewAction, ShortcutsOneOrSeveralAndUnreadableOnesDropped)
{
    QObject parent;
    QAction* one = newAction(&parent, QStringLiteral("one"), {}, {QStringLiteral("Ctrl+Q")});
    EXPECT_EQ(one->shortcuts(), QList<QKeySequence> {QKeySequence(QStringLiteral("Ctrl+Q"))});
    // In the second sequence the last plus is the key itself, so splitting at each plus would lose
    // it.
    QAction* two = newAction(&parent, QStringLiteral("two"), {}, {QStringLiteral("Ctrl+="), QStringLiteral("Ctrl++")});
    EXPECT_EQ(two->shortcuts().size(), 2);
    // Nothing at all, an unknown key name and a modifier without a key: each is left out, so the
    // action ends up with no shortcut instead of an empty one.
    for (const char* unreadable : {"", "NotAKey", "Ctrl+"}) {
        QAction* none = newAction(&parent, QStringLiteral("none"), {}, {QString::fromLatin1(unreadable)});
        EXPECT_TRUE(none->shortcuts().isEmpty()) << unreadable;
    }
    QAction* partly
        = newAction(&parent, QStringLiteral("partly"), {}, {QStringLiteral("NotAKey"), QStringLiteral("Ctrl+S")});
    // One unreadable entry does not take its readable neighbour with it.
    EXPECT_EQ(partly->shortcuts(), QList<QKeySequence> {QKeySequence(QStringLiteral("Ctrl+S"))});
}

TEST(NewAction, EitherOfTwoShortcutsTriggersIt)
{
    QWidget window;
    int triggered = 0;
    QAction* zoomIn = newAction(
        &window, QStringLiteral("Zoom in"), [&] { ++triggered; }, {QStringLiteral("Ctrl+I"), QStringLiteral("Ctrl+J")});
    // Being the parent is not enough: Qt matches a shortcut only for an action that has been added
    // to a widget.
    window.addAction(zoomIn);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    // Not bound to the action, so three key presses give only two triggers.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
}

TEST(NewAction, StatesAreAppliedInOrderAndSlotsRun)
{
    QObject parent;
    struct Case
    {
        // checked is what is asked for, expectChecked what comes out. Qt ignores setChecked(true)
        // on an action that is not checkable, so the first case ends unchecked, and the second
        // works only if checkable is applied before checked.
        bool checkable, enabled, checked, expectChecked;
    };
    for (const Case c : {Case {false, true, true, false}, Case {true, true, true, true}, Case {true, false, true, true},
             Case {true, true, false, false}}) {
        QAction* a
            = newAction(&parent, QStringLiteral("x"), {}, {}, QString(), QString(), c.checkable, c.enabled, c.checked);
        EXPECT_EQ(a->isCheckable(), c.checkable);
        EXPECT_EQ(a->isEnabled(), c.enabled);
        EXPECT_EQ(a->isChecked(), c.expectChecked);
    }

    int plain = 0;
    QAction* noArg = newAction(&parent, QStringLiteral("plain"), [&] { ++plain; });
    noArg->trigger();
    EXPECT_EQ(plain, 1);

    // The optional keeps "never called" apart from "called with false".
    std::optional<bool> seen;
    QAction* withArg = newAction(
        &parent, QStringLiteral("toggle"), [&](bool checked) { seen = checked; }, {}, QString(), QString(), true);
    // The action starts unchecked, so the first trigger turns it on and passes true.
    withArg->trigger();
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(*seen);
}

TEST(AddActions, SeparatorsSubMenusAndActionsInOrder)
{
    QObject parent;
    QAction* open = newAction(&parent, QStringLiteral("open"));
    QAction* quit = newAction(&parent, QStringLiteral("quit"));
    QMenu menu;
    QMenu sub(QStringLiteral("recent"));
    // A null pointer asks for a separator, and a menu is entered through its own menu action.
    addActions(&menu, {open, nullptr, &sub, quit});
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], open);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->menu(), &sub);
    EXPECT_EQ(actions[3], quit);
}

TEST(LabelValidator, RefusesLeadingBlanksAndNeedsTwoCharacters)
{
    std::unique_ptr<QRegExpValidator> v(labelValidator());
    EXPECT_EQ(v->parent(), nullptr);
    struct Case
    {
        const char* text;
        QValidator::State state;
    };
    // Intermediate means that more typing can still make the text valid, as with one character or
    // none. A leading blank is Invalid because nothing typed after it can mend it; a blank inside
    // is fine.
    for (const Case c : {Case {"cat", QValidator::Acceptable}, Case {"c", QValidator::Intermediate},
             Case {"", QValidator::Intermediate}, Case {" cat", QValidator::Invalid},
             Case {"\tcat", QValidator::Invalid}, Case {"a b", QValidator::Acceptable}}) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(v->validate(text, pos), c.state) << c.text;
    }

    QLineEdit edit;
    // The line edit does not own its validator. It is declared after v and so is destroyed first.
    edit.setValidator(v.get());
    // A line edit refuses input that would make its text Invalid, so the leading blanks never
    // arrive, while "d" is Intermediate and lets the typing go on.
    QTest::keyClicks(&edit, QStringLiteral(" \tdog"));
    EXPECT_EQ(edit.text(), QStringLiteral("dog"));
}

TEST(FmtShortcut, SplitsAtTheFirstPlusOnly)
{
    EXPECT_EQ(fmtShortcut(QStringLiteral("Ctrl+Wheel")), QStringLiteral("<b>Ctrl</b>+<b>Wheel</b>"));
    // All that follows the first plus stays together in one bold part, further plus signs
    // included.
    EXPECT_EQ(fmtShortcut(QStringLiteral("Ctrl+Shift+S")), QStringLiteral("<b>Ctrl</b>+<b>Shift+S</b>"));
    EXPECT_EQ(fmtShortcut(QStringLiteral("Wheel")), QStringLiteral("<b>Wheel</b>"));
}

} // namespace
} // namespace markora
