/*
 * Drives the label dialog as a user would and checks the text, flags and group id it hands back,
 * along with its history list, flag boxes and place on the screen. Tests either work on the
 * dialog's widgets directly or go through popUp, which does not return until the dialog closes.
 * For popUp, a callback is therefore registered with answerNextModal first; it inspects the open
 * dialog and closes it, and only then is the answer checked. Flag boxes depend on the label text,
 * so the order in which text and flags are set matters in many of these tests.
 */
#include "widgets/label_dialog.h"

#include "support/modal.h"

#include <QCheckBox>
#include <QCompleter>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace markora {
namespace {

// Maps label patterns to the flags they bring. "cart" matches both patterns and gets three flags,
// "bus" matches only ".*" and gets "difficult", and so does an empty label.
const Json LABEL_FLAGS = Json::parse(R"({"^car": ["occluded", "truncated"], ".*": ["difficult"]})");

QStringList historyTexts(const LabelDialog& dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.labelList->count(); ++i)
        texts << dialog.labelList->item(i)->text();
    return texts;
}

// Finds a flag's box by its caption, or gives null. Callers use the result unchecked, so the flag
// must belong to the label currently in the field. Boxes are looked up anew each time because a
// change of label can replace them.
QCheckBox* flagBox(const LabelDialog& dialog, const QString& name)
{
    for (int i = 0; i < dialog.flagsLayout->count(); ++i)
        if (auto* box = qobject_cast<QCheckBox*>(dialog.flagsLayout->itemAt(i)->widget()))
            if (box->text() == name)
                return box;
    return nullptr;
}

// Presses the real Ok button, so the dialog's own validation decides whether it closes. Takes a
// plain QWidget because that is what the modal callback receives.
void clickOk(QWidget* modal)
{
    auto* dialog = qobject_cast<LabelDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

TEST(LabelDialog, UnsupportedCompletionFailsConstruction)
{
    try {
        LabelDialog dialog(QString(), nullptr, {}, true, true, QStringLiteral("fuzzy"));
        // Reached only if the constructor did not throw. FAIL returns from the test without
        // throwing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported completion: fuzzy");
    }
}

TEST(LabelDialog, ConstructionDefaults)
{
    LabelDialog dialog(QString(), nullptr, {QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(dialog.edit->placeholderText(), QStringLiteral("Enter object label"));
    EXPECT_EQ(dialog.edit_group_id->placeholderText(), QStringLiteral("Group ID"));
    EXPECT_EQ(dialog.edit->list_widget, dialog.labelList);
    EXPECT_EQ(dialog.edit->completer()->completionMode(), QCompleter::InlineCompletion);
    // Fitting one direction switches off the scroll bar across it: "column" the vertical bar,
    // "row" the horizontal one. The second dialog swaps both settings and expects the policies to
    // swap too.
    EXPECT_FALSE(dialog._fit_to_content.row);
    EXPECT_TRUE(dialog._fit_to_content.column);
    EXPECT_EQ(dialog.labelList->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(dialog.labelList->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(historyTexts(dialog), (QStringList {"a", "b"}));
    EXPECT_TRUE(dialog.getFlags().empty());

    LabelDialog contains(QStringLiteral("Label"), nullptr, {}, true, true, QStringLiteral("contains"),
        Json::parse(R"({"row": true, "column": false})"));
    EXPECT_EQ(contains.edit->placeholderText(), QStringLiteral("Label"));
    EXPECT_EQ(contains.edit->completer()->completionMode(), QCompleter::PopupCompletion);
    EXPECT_EQ(contains.edit->completer()->filterMode(), Qt::MatchContains);
    EXPECT_EQ(contains.labelList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(contains.labelList->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// A label already in the history is not added again, so the second "cat" leaves four rows. The
// comparison is by case, which is why "Cat" gets its own row beside "cat". Moving rows by drag is
// offered only where no sorting fixes their order.
TEST(LabelDialog, HistoryIsSortedOrKeptInOrderAndReorderable)
{
    LabelDialog sorted(QString(), nullptr, {QStringLiteral("dog")});
    for (const char* label : {"cat", "zebra", "ant", "cat"})
        sorted.addLabelHistory(QString::fromLatin1(label));
    EXPECT_EQ(historyTexts(sorted), (QStringList {"ant", "cat", "dog", "zebra"}));
    EXPECT_NE(sorted.labelList->dragDropMode(), QAbstractItemView::InternalMove);

    LabelDialog unsorted(QString(), nullptr, {QStringLiteral("dog")}, false);
    for (const char* label : {"cat", "zebra", "ant", "Cat"})
        unsorted.addLabelHistory(QString::fromLatin1(label));
    EXPECT_EQ(historyTexts(unsorted), (QStringList {"dog", "cat", "zebra", "ant", "Cat"}));
    EXPECT_EQ(unsorted.labelList->dragDropMode(), QAbstractItemView::InternalMove);
}

TEST(LabelDialog, FlagBoxesFollowTheTypedLabel)
{
    LabelDialog dialog(QString(), nullptr, {}, true, true, QStringLiteral("startswith"), nullptr, LABEL_FLAGS);
    EXPECT_EQ(dialog.getFlags(), Json::parse(R"({"difficult": false})"));

    // The isVisible check at the end needs a shown window, since a child of a hidden one never
    // counts as visible.
    dialog.show();
    QTest::keyClicks(dialog.edit, QStringLiteral("cart"));
    EXPECT_EQ(dialog.getFlags(), Json::parse(R"({"occluded": false, "truncated": false, "difficult": false})"));

    // A box's state carries over to the next label by flag name. "difficult" exists for "bus" too
    // and stays checked. "occluded" has no box there, so its check is lost and it comes back as
    // false with "car".
    flagBox(dialog, QStringLiteral("difficult"))->setChecked(true);
    flagBox(dialog, QStringLiteral("occluded"))->setChecked(true);
    dialog.edit->clear();
    QTest::keyClicks(dialog.edit, QStringLiteral("bus"));
    EXPECT_EQ(dialog.getFlags(), Json::parse(R"({"difficult": true})"));

    dialog.edit->setText(QStringLiteral("car"));
    EXPECT_EQ(dialog.getFlags(), Json::parse(R"({"occluded": false, "truncated": false, "difficult": true})"));
    // The boxes are real, visible check boxes in flag order.
    ASSERT_EQ(dialog.flagsLayout->count(), 3);
    EXPECT_TRUE(dialog.flagsLayout->itemAt(0)->widget()->isVisible());
}

TEST(LabelDialog, FlagPatternsMatchAtTheStartOnly)
{
    // "cart" matches "car" and the c of "b|c", and flag "a", named by both, appears once. "[" is
    // no valid expression and must add nothing without spooling the others. "scar" holds a c
    // further on, so its empty result shows that both alternatives of "b|c" are tied to the start.
    const Json flags = Json::parse(R"({"car": ["a"], "b|c": ["b", "a"], "[": ["broken"]})");
    LabelDialog dialog(QString(), nullptr, {}, true, true, QStringLiteral("startswith"), nullptr, flags);
    dialog.resetFlags(QStringLiteral("cart"));
    EXPECT_EQ(dialog.getFlags(), Json::parse(R"({"a": false, "b": false})"));
    dialog.resetFlags(QStringLiteral("scar"));
    EXPECT_TRUE(dialog.getFlags().empty());
}

TEST(LabelDialog, PopUpReturnsTextFlagsAndGroupId)
{
    LabelDialog dialog(
        QString(), nullptr, {QStringLiteral("car")}, true, true, QStringLiteral("startswith"), nullptr, LABEL_FLAGS);
    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<LabelDialog*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->edit->text(), QStringLiteral("car"));
        EXPECT_EQ(d->edit->selectedText(), QStringLiteral("car"));
        EXPECT_TRUE(d->getFlags().contains("occluded"));
        // The field refuses the x and keeps the digits. "007" is then read as decimal 7.
        QTest::keyClicks(d->edit_group_id, QStringLiteral("0x07"));
        EXPECT_EQ(d->edit_group_id->text(), QStringLiteral("007"));
        flagBox(*d, QStringLiteral("truncated"))->setChecked(true);
        clickOk(d);
    });
    const LabelDialog::Answer answer = dialog.popUp(QStringLiteral("car"), false);
    // Without this check, a callback that never ran would leave its expectations silently
    // untested.
    ASSERT_TRUE(test::lastModalAnswered());
    EXPECT_EQ(answer.text, QStringLiteral("car"));
    EXPECT_EQ(answer.flags, Json::parse(R"({"occluded": false, "truncated": true, "difficult": false})"));
    EXPECT_EQ(answer.group_id, 7);
}

TEST(LabelDialog, CancelGivesNothingAndWithoutTextTheLastLabelIsProposed)
{
    LabelDialog dialog(QString(), nullptr, {}, true, true, QStringLiteral("startswith"), nullptr, LABEL_FLAGS);
    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<LabelDialog*>(modal);
        // Selecting everything first makes the typed label replace whatever the field holds.
        QTest::keyClick(d->edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d->edit, QStringLiteral("cart"));
        flagBox(*d, QStringLiteral("occluded"))->setChecked(true);
        clickOk(d);
    });
    const auto first = dialog.popUp(std::nullopt, false, nullptr, 3);
    EXPECT_EQ(first.text, QStringLiteral("cart"));
    EXPECT_EQ(first.flags["occluded"], true);
    EXPECT_EQ(first.group_id, 3);

    // Only the label is remembered from the first call. The checked "occluded" box and group id 3
    // must not leak into a call that passes neither.
    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<LabelDialog*>(modal);
        EXPECT_EQ(d->edit->text(), QStringLiteral("cart"));
        EXPECT_EQ(d->edit->selectedText(), QStringLiteral("cart"));
        EXPECT_EQ(d->getFlags(), Json::parse(R"({"occluded": false, "truncated": false, "difficult": false})"));
        EXPECT_TRUE(d->edit_group_id->text().isEmpty());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    const auto second = dialog.popUp(std::nullopt, false);
    ASSERT_TRUE(test::lastModalAnswered());
    EXPECT_FALSE(second.text.has_value());
    // A cancelled dialog gives a null Json for the flags, which differs from the empty object of a
    // label without flags.
    EXPECT_TRUE(second.flags.is_null());
    EXPECT_FALSE(second.group_id.has_value());
}

TEST(LabelDialog, GivenFlagsOutsideThePatternsVanishOnlyWhenTheTextChanges)
{
    LabelDialog dialog(QString(), nullptr, {}, true, true, QStringLiteral("startswith"), nullptr, LABEL_FLAGS);
    const Json shapeFlags = Json::parse(R"({"occluded": true, "legacy": true})");

    // Makes the first popUp a real change of text, from "bus" to "car". The boxes are then rebuilt
    // from the patterns: "occluded" keeps its given value, "legacy" matches no pattern and drops
    // out, and the remaining flags come in as false.
    dialog.edit->setText(QStringLiteral("bus"));
    test::answerNextModal([](QWidget* modal) { clickOk(modal); });
    auto changed = dialog.popUp(QStringLiteral("car"), false, shapeFlags);
    EXPECT_EQ(changed.flags, Json::parse(R"({"occluded": true, "truncated": false, "difficult": false})"));

    // The field still holds "car" from the first call, so no text change occurs and the given
    // flags come back untouched, "legacy" included.
    test::answerNextModal([](QWidget* modal) { clickOk(modal); });
    auto same = dialog.popUp(QStringLiteral("car"), false, shapeFlags);
    EXPECT_EQ(same.flags, shapeFlags);
}

TEST(LabelDialog, CaseInsensitiveLookupWarnsAboutDuplicatesAndTakesTheFirstRow)
{
    // The history is unsorted so that the rows stay in the order given. "CAT" matches rows 0 and 2
    // when case is ignored; row 0 wins, and its spelling replaces the one passed in.
    LabelDialog dialog(QString(), nullptr, {QStringLiteral("Cat"), QStringLiteral("dog")}, false);
    dialog.addLabelHistory(QStringLiteral("cat"));
    ASSERT_EQ(historyTexts(dialog), (QStringList {"Cat", "dog", "cat"}));
    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<LabelDialog*>(modal);
        EXPECT_EQ(d->labelList->currentRow(), 0);
        EXPECT_EQ(d->edit->text(), QStringLiteral("Cat"));
        clickOk(d);
    });
    const auto answer = dialog.popUp(QStringLiteral("CAT"), false);
    EXPECT_EQ(answer.text, QStringLiteral("Cat"));
}

TEST(LabelDialog, EmptyOrBlankLabelKeepsTheDialogOpenAndOneCharacterIsAccepted)
{
    LabelDialog dialog;
    dialog.show();
    dialog.edit->setText(QStringLiteral("   "));
    dialog.validate();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    // Hidden before popUp, because a window that is already visible does not take on a new
    // modality until it is shown again.
    dialog.hide();

    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<LabelDialog*>(modal);
        d->edit->clear();
        // The field drops a leading space as it is typed, so the label is a single character when
        // Ok is pressed.
        QTest::keyClicks(d->edit, QStringLiteral(" x"));
        EXPECT_EQ(d->edit->text(), QStringLiteral("x"));
        clickOk(d);
    });
    EXPECT_EQ(dialog.popUp(QString(), false).text, QStringLiteral("x"));
}

TEST(LabelDialog, PostProcessTrimsAndGroupIdParsesDigits)
{
    LabelDialog dialog;
    dialog.edit->setText(QStringLiteral("cat  "));
    dialog.postProcess();
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("cat"));

    EXPECT_EQ(dialog.getGroupId(), std::nullopt);
    dialog.edit_group_id->setText(QStringLiteral("007"));
    EXPECT_EQ(dialog.getGroupId(), 7);
    dialog.edit_group_id->clear();
    // Eleven digits are typed and the field stops at nine. Nine digits stay below 2147483647, so
    // the number fits a 32-bit int.
    QTest::keyClicks(dialog.edit_group_id, QStringLiteral("12345678901"));
    EXPECT_EQ(dialog.edit_group_id->text(), QStringLiteral("123456789"));
    EXPECT_EQ(dialog.getGroupId(), 123456789);
}

TEST(LabelDialog, UpAndDownInTheFieldMoveThroughTheHistory)
{
    LabelDialog dialog(QString(), nullptr, {QStringLiteral("ant"), QStringLiteral("bee"), QStringLiteral("cow")});
    dialog.show();
    dialog.edit->setFocus();
    // The field keeps the focus while the history's current row moves and the text follows it.
    // With no row current yet, the first Down lands on row 0; two more reach "cow" and Up goes
    // back to row 1.
    QTest::keyClick(dialog.edit, Qt::Key_Down);
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("ant"));
    QTest::keyClick(dialog.edit, Qt::Key_Down);
    QTest::keyClick(dialog.edit, Qt::Key_Down);
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("cow"));
    QTest::keyClick(dialog.edit, Qt::Key_Up);
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("bee"));
    EXPECT_EQ(dialog.labelList->currentRow(), 1);
}

TEST(LabelDialog, RowFittingSizesTheHistoryToAllRows)
{
    LabelDialog dialog(QString(), nullptr, {}, false, true, QStringLiteral("startswith"),
        Json::parse(R"({"row": true, "column": false})"));
    for (int i = 0; i < 10; ++i) {
        dialog.addLabelHistory(QStringLiteral("label%1").arg(i));
        // A fixed row height makes the result independent of the font: ten rows of 20 give 200,
        // and the list adds 2 more, hence 202.
        dialog.labelList->item(i)->setSizeHint(QSize(60, 20));
    }
    test::answerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    dialog.popUp(QStringLiteral("label3"), false);
    EXPECT_EQ(dialog.labelList->minimumHeight(), 202);
}

} // namespace
} // namespace markora

namespace markora {
namespace {

TEST(LabelDialogPlacement, OpensAtThePointerAndStaysWholeOnItsScreen)
{
    // The available geometry leaves out space the desktop reserves, such as a task bar, so the
    // dialog must keep clear of that too.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* where;
        QPoint pointer;
    } cases[] = {
        {"middle", area.center() - QPoint(100, 100)},
        {"bottom-right corner", area.bottomRight() - QPoint(2, 2)},
        {"right edge", QPoint(area.right() - 5, area.top() + 40)},
        {"bottom edge", QPoint(area.left() + 30, area.bottom() - 5)},
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so that no position from the case before can influence the
        // next.
        LabelDialog dialog(QString(), nullptr, {QStringLiteral("car"), QStringLiteral("person")});
        QCursor::setPos(c.pointer);
        QRect shown;
        // Capturing by reference works because popUp returns only after the callback has run. The
        // frame geometry is taken, as the window's title bar and borders must fit on the screen as
        // well.
        test::answerNextModal([&shown](QWidget* modal) {
            shown = modal->frameGeometry();
            static_cast<QDialog*>(modal)->reject();
        });
        // Leaves out the second argument, which the other tests pass as false; here the dialog is
        // expected to move to the pointer.
        dialog.popUp(QStringLiteral("car"));
        ASSERT_TRUE(test::lastModalAnswered()) << c.where;
        EXPECT_TRUE(area.contains(shown))
            << c.where << ": " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Where there is room, the dialog's corner is at the pointer.
        if (QRect(c.pointer, shown.size()).intersected(area) == QRect(c.pointer, shown.size()))
            EXPECT_EQ(shown.topLeft(), c.pointer) << c.where;
    }
}

// Tests the placement arithmetic alone, without a window. The furthest corner that fits is x = 899
// - 200 + 1 = 700 and y = 649 - 100 + 1 = 550. So 850 is pulled back to 700 and 640 to 550, while
// a point left of or above the area moves to 100 or 50.
TEST(LabelDialogPlacement, KeptInsideMovesOnlyAsFarAsNeeded)
{
    const QRect area(100, 50, 800, 600); // right 899, bottom 649
    const QSize size(200, 100);
    const struct
    {
        QPoint at;
        QPoint expected;
    } cases[] = {
        {{300, 200}, {300, 200}},
        {{850, 200}, {700, 200}},
        {{300, 640}, {300, 550}},
        {{890, 645}, {700, 550}},
        {{20, 10}, {100, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelDialog::keptInside(c.at, size, area), c.expected) << c.at.x() << "," << c.at.y();
    // A window larger than the area keeps its top-left corner inside.
    EXPECT_EQ(LabelDialog::keptInside({500, 300}, QSize(1000, 700), area), QPoint(100, 50));
}

} // namespace
} // namespace markora
