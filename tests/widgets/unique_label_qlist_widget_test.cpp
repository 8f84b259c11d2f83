/*
 * Checks a list of labels in which the visible text of a row is a QLabel set on the item, while
 * the label itself is kept in the item's user data. A row takes three steps: create the item, add
 * it to the list, then give it label and colour. The fixture does this for three labels, two of
 * which differ only in case, and shows the window so that clicks and keys reach laid-out rows.
 */
#include "widgets/unique_label_qlist_widget.h"

#include <QLabel>
#include <QListWidgetItem>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace markora {
namespace {

class UniqueLabelListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* label : {"Cat", "cat", "dog"})
            add(QString::fromLatin1(label), QColor(10, 20, 30));
        list.resize(200, 300);
        list.show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks into a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // The order matters: Qt attaches a widget only to an item that is already in the list, so the
    // label is set after addItem(). A duplicate label already throws at creation, before anything
    // is added.
    QListWidgetItem* add(const QString& label, std::optional<QColor> color)
    {
        QListWidgetItem* item = list.createItemFromLabel(label);
        list.addItem(item);
        list.setItemLabel(item, label, color);
        return item;
    }

    // Expects a row that has been given its label; otherwise there is no QLabel to read.
    QString shown(QListWidgetItem* item) const { return qobject_cast<QLabel*>(list.itemWidget(item))->text(); }

    UniqueLabelQListWidget list;
};

TEST_F(UniqueLabelListTest, FindsLabelsExactlyAndRefusesDuplicates)
{
    EXPECT_EQ(list.findItemByLabel(QStringLiteral("Cat")), list.item(0));
    EXPECT_EQ(list.findItemByLabel(QStringLiteral("cat")), list.item(1));
    // Matches neither Cat nor cat, so the search ignores no case. Here a miss gives null, not an
    // exception.
    EXPECT_EQ(list.findItemByLabel(QStringLiteral("CAT")), nullptr);
    try {
        list.createItemFromLabel(QStringLiteral("dog"));
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Item for label 'dog' already exists");
    }
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(2)->data(Qt::UserRole).toString(), QStringLiteral("dog"));
    // Text on the item itself would be painted behind the QLabel.
    EXPECT_TRUE(list.item(2)->text().isEmpty());
}

TEST_F(UniqueLabelListTest, RowsShowEscapedLabelsWithColourMarks)
{
    struct Case
    {
        QString label;
        std::optional<QColor> color;
        QString text;
    };
    // The colour mark is HTML, so the label in front of it must be escaped to show literally. The
    // %1 %2 case fails if the label is ever used as a pattern for arg(). Without a colour there is
    // no mark, and the label is passed on as it is.
    const Case cases[] = {
        {QStringLiteral("a&b"), QColor(255, 0, 0), QStringLiteral("a&amp;b <font color=\"#ff0000\">\u25CF</font>")},
        {QStringLiteral("<x> \"y\" 'z'"), QColor(0, 128, 255),
            QStringLiteral("&lt;x&gt; &quot;y&quot; &#x27;z&#x27; <font color=\"#0080ff\">\u25CF</font>")},
        {QStringLiteral("%1 %2"), QColor(1, 2, 3), QStringLiteral("%1 %2 <font color=\"#010203\">\u25CF</font>")},
        {QStringLiteral("plain<b>"), std::nullopt, QStringLiteral("plain<b>")},
    };
    for (const Case& c : cases) {
        QListWidgetItem* item = add(c.label, c.color);
        EXPECT_EQ(shown(item), c.text);
        auto* label = qobject_cast<QLabel*>(list.itemWidget(item));
        EXPECT_EQ(label->alignment(), Qt::AlignBottom);
        // The list takes a row's height from the item, so the item has to repeat the size of the
        // label it carries.
        EXPECT_EQ(item->sizeHint(), label->sizeHint());
    }
}

TEST_F(UniqueLabelListTest, EscapeAndClickBelowTheRowsClearTheSelection)
{
    list.setFocus();
    const QPoint second = list.visualItemRect(list.item(1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    EXPECT_EQ(list.selectedItems(), QList<QListWidgetItem*> {list.item(1)});

    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedItems(), QList<QListWidgetItem*> {list.item(2)});
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.selectedItems(), QList<QListWidgetItem*> {list.item(0)});

    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_TRUE(list.selectedItems().isEmpty());

    // Selects a row again, so that the click below has something to clear.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    ASSERT_EQ(list.selectedItems().size(), 1);
    const QRect last = list.visualItemRect(list.item(2));
    // Forty pixels under the last row there is no item, so this is a click on empty space.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

} // namespace
} // namespace markora
