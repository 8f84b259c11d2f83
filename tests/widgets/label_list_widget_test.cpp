/*
 * Drives the shape list and its rich-text row painter as real Qt widgets: rows are added, found by
 * shape, clicked, moved, removed and painted. The fixture fills the list with three rows and keeps
 * their shapes in the same order, so a test can pair a row with its shape by index until it moves
 * or removes something. Signal spies are created after that filling, so the setup adds nothing to
 * their counts. The tests of the painter build their own objects and check pixel colours and a
 * measured size instead of signals.
 */
#include "widgets/label_list_widget.h"

#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace markora {
namespace {

// The fixed point gives two shapes with the same label the same content, so only their addresses
// tell them apart.
ShapePtr makeShape(const QString& label)
{
    auto shape = std::make_shared<Shape>(label);
    shape->addPoint(QPointF(1, 2));
    return shape;
}

class LabelListWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rows 0 and 2 have equal text and equal points but separate Shape objects. A lookup by
        // content would mix them up.
        for (const char* label : {"cat", "dog", "cat"}) {
            shapes.push_back(makeShape(QString::fromLatin1(label)));
            list.addItem(new LabelListWidgetItem(QString::fromLatin1(label), shapes.back()));
        }
    }

    // Reads the rows through items(), so one comparison with a string list checks number, order
    // and text together.
    QStringList texts() const
    {
        QStringList result;
        for (LabelListWidgetItem* item : list.items())
            result << item->text();
        return result;
    }

    LabelListWidget list;
    // shapes[i] belongs to row i only until a test reorders the rows; after the move test
    // shapes[2] sits in row 0.
    std::vector<ShapePtr> shapes;
};

TEST(LabelListWidgetItem, NewItemIsCheckedCheckableNotEditableAndHoldsItsShape)
{
    LabelListWidgetItem empty;
    EXPECT_EQ(empty.text(), QString());
    EXPECT_EQ(empty.shape(), nullptr);
    EXPECT_TRUE(empty.isCheckable());
    EXPECT_EQ(empty.checkState(), Qt::Checked);
    EXPECT_FALSE(empty.isEditable());
    EXPECT_FALSE(empty.isDropEnabled());
    EXPECT_EQ(empty.textAlignment(), Qt::AlignBottom);

    const ShapePtr shape = makeShape(QStringLiteral("cat"));
    LabelListWidgetItem item(QStringLiteral("cat"), shape);
    EXPECT_EQ(item.shape(), shape);
    EXPECT_EQ(item.repr(), QStringLiteral("LabelListWidgetItem(\"cat\")"));
    // clone() hands over a bare pointer, so the unique_ptr takes ownership. The cast shows that
    // the copy kept its derived type; a plain QStandardItem could not carry the shape.
    std::unique_ptr<QStandardItem> copy(item.clone());
    auto* clone = dynamic_cast<LabelListWidgetItem*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->text(), QStringLiteral("cat"));
    // Compares addresses: the copy shares the same Shape object instead of duplicating it.
    EXPECT_EQ(clone->shape(), shape);
}

TEST_F(LabelListWidgetTest, AddItemRefusesOtherItems)
{
    // This item lives on the stack, so the list must not keep it: a model that did would later
    // delete it a second time.
    QStandardItem plain(QStringLiteral("x"));
    try {
        list.addItem(&plain);
        // FAIL returns from the test, so reaching it means that the call did not throw.
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "item must be LabelListWidgetItem");
    }
    EXPECT_EQ(list.count(), 3);
}

TEST_F(LabelListWidgetTest, AddItemsAppendsRowsInOrderInOneInsertion)
{
    // Adding the three rows one by one would give three signals. One is expected, and the empty
    // list passed afterwards must not add another.
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &LabelListWidget::itemChanged);
    QList<LabelListWidgetItem*> rows;
    for (const char* label : {"bird", "fish", "bird"})
        rows.append(new LabelListWidgetItem(QString::fromLatin1(label), makeShape(QString::fromLatin1(label))));
    list.addItems(rows);
    list.addItems({});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(texts(), (QStringList {"cat", "dog", "cat", "bird", "fish", "bird"}));
    for (int i = 0; i < rows.size(); ++i) {
        // The fixture fills rows 0 to 2, so rows[0] must be row 3. Equal pointers show that the
        // items themselves were inserted, not copies.
        EXPECT_EQ(list.item(3 + i), rows[i]);
        EXPECT_EQ(list.findItemByShape(rows[i]->shape()), rows[i]);
        EXPECT_EQ(rows[i]->checkState(), Qt::Checked);
        // Every row has the one height that lets the view lay rows out without asking each.
        EXPECT_EQ(rows[i]->sizeHint(), list.item(0)->sizeHint());
    }
}

TEST_F(LabelListWidgetTest, FindItemByShapeComparesIdentity)
{
    // Row 0 looks just like row 2, so a search by content would stop there and return the wrong
    // item.
    EXPECT_EQ(list.findItemByShape(shapes[2]), list.item(2));
    EXPECT_EQ(list.findItemByShape(shapes[0]), list.item(0));
    // Equal in content to two rows but held by neither, so the search must fail, and it does so
    // with an exception instead of a null pointer.
    const ShapePtr lookalike = makeShape(QStringLiteral("cat"));
    try {
        list.findItemByShape(lookalike);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot find shape: "))) << e.what();
    }
}

TEST_F(LabelListWidgetTest, RemovalEmitsItemDroppedButClearDoesNot)
{
    QSignalSpy dropped(&list, &LabelListWidget::itemDropped);
    // The signal is tied to the removal of a row, because an internal move ends by removing the
    // source row.
    list.removeItem(list.item(1));
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_EQ(texts(), (QStringList {"cat", "cat"}));
    list.clear();
    // The count is still 1: clear() took away the two remaining rows without reporting a drop.
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_EQ(list.count(), 0);
    // The list works after a clear.
    list.addItem(new LabelListWidgetItem(QStringLiteral("new"), shapes[1]));
    EXPECT_EQ(list.findItemByShape(shapes[1])->text(), QStringLiteral("new"));
}

TEST_F(LabelListWidgetTest, CheckBoxClickAndTextChangeEmitItemChanged)
{
    list.resize(200, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QSignalSpy changed(&list, &LabelListWidget::itemChanged);

    LabelListWidgetItem* second = list.item(1);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualRect(second->index());
    // The style reserves room for a check box only when this flag is set; without it the rectangle
    // below would not point at the box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect check = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
    // The click goes to the viewport because visualRect(), and so the rectangle built from it,
    // uses viewport coordinates.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
    EXPECT_EQ(second->checkState(), Qt::Unchecked);
    // Asserted, not just expected, because the next line reads the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<LabelListWidgetItem*>(), second);

    list.item(2)->setText(QStringLiteral("bird"));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<LabelListWidgetItem*>(), list.item(2));
}

TEST_F(LabelListWidgetTest, SelectionSignalsAndSelectItemKeepsOthers)
{
    QSignalSpy selection(&list, &LabelListWidget::itemSelectionChanged);
    list.selectItem(list.item(0));
    list.selectItem(list.item(2));
    EXPECT_EQ(list.selectedItems().size(), 2);
    ASSERT_EQ(selection.count(), 2);
    // The signal carries the rows that this change added, not the whole selection: two rows are
    // selected by now, but the second signal names row 2 alone.
    const auto selected = selection.at(1).at(0).value<QList<LabelListWidgetItem*>>();
    EXPECT_EQ(selected, QList<LabelListWidgetItem*> {list.item(2)});

    list.resize(200, 200);
    list.show();
    QSignalSpy doubleClicked(&list, &LabelListWidget::itemDoubleClicked);
    const QPoint centre = list.visualRect(list.item(1)->index()).center();
    // The single click comes first because an item view treats a double click on a row it has not
    // seen pressed as an ordinary press. It also replaces the selection, so rows 0 and 2 are no
    // longer selected at the end.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).value<LabelListWidgetItem*>(), list.item(1));
    EXPECT_EQ(list.selectedItems(), QList<LabelListWidgetItem*> {list.item(1)});
}

// The internal move the view carries out on a drop: the dragged rows are encoded, inserted at
// the target from the prototype, then the source rows are removed.
TEST_F(LabelListWidgetTest, MovedRowsKeepShapeTextAndCheckState)
{
    // Gives the last row a text and a check state that no other row has, so that their survival
    // can be seen after the move.
    list.item(2)->setText(QStringLiteral("last"));
    list.item(2)->setCheckState(Qt::Unchecked);
    QSignalSpy dropped(&list, &LabelListWidget::itemDropped);

    StandardItemModel* model = list.model();
    // Has to be persistent: inserting at row 0 gives last, cat, dog, last and pushes the source
    // from row 2 to row 3. A plain index would still say 2, and the removal would take the dog
    // row.
    const QPersistentModelIndex source = list.item(2)->index();
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    // While both copies exist the list has four rows, so the signal waits until the source is
    // gone.
    EXPECT_EQ(dropped.count(), 0);
    ASSERT_TRUE(model->removeRows(source.row(), 1));
    EXPECT_EQ(dropped.count(), 1);

    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(texts(), (QStringList {"last", "cat", "dog"}));
    EXPECT_EQ(list.item(0)->shape(), shapes[2]);
    EXPECT_EQ(list.item(1)->shape(), shapes[0]);
    EXPECT_EQ(list.item(2)->shape(), shapes[1]);
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(list.item(0)->isDropEnabled());
    EXPECT_EQ(list.findItemByShape(shapes[2]), list.item(0));
}

TEST_F(LabelListWidgetTest, RowsAreNeverDropTargets)
{
    StandardItemModel* model = list.model();
    // With drops on rows refused, a dragged row can land between others but not on top of one.
    EXPECT_FALSE(model->flags(list.item(1)->index()) & Qt::ItemIsDropEnabled);
    EXPECT_EQ(list.dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(list.defaultDropAction(), Qt::MoveAction);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
}

// Counts the pixels of the area that match. QRect's right() and bottom() are the last pixels
// inside, hence the <=: left 22 and width 3 cover x = 22, 23 and 24.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(image.pixelColor(x, y));
    return n;
}

TEST(HTMLDelegate, SelectedRowsUseTheHighlightedTextColourAndMarksKeepTheirs)
{
    LabelListWidget list;
    QPalette palette = list.palette();
    // Row text, selected text and marks get three different pure colours, so the colour of a pixel
    // tells which setting it came from.
    palette.setColor(QPalette::Text, QColor(255, 0, 0));
    palette.setColor(QPalette::HighlightedText, QColor(0, 255, 0));
    palette.setColor(QPalette::Highlight, QColor(40, 40, 40));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    list.setPalette(palette);
    QFont font = list.font();
    // A size in pixels keeps the glyphs, and with them the pixel counts, independent of the
    // screen's resolution.
    font.setPixelSize(16);
    list.setFont(font);
    list.resize(240, 120);
    const QString text = QStringLiteral("WWWW <font color=\"#0000ff\">\u25CF\u25CF</font>");
    list.addItem(new LabelListWidgetItem(text, nullptr));
    list.addItem(new LabelListWidgetItem(text, nullptr));
    list.selectItem(list.item(0));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    const QImage image = list.viewport()->grab().toImage();
    // The text only: the check indicator is drawn in the text colour by the style.
    const QRect selectedRow = list.visualRect(list.item(0)->index()).adjusted(22, 0, 0, 0);
    const QRect plainRow = list.visualRect(list.item(1)->index()).adjusted(22, 0, 0, 0);
    if (qEnvironmentVariableIsSet("MARKORA_SHOTS"))
        image.save(QStringLiteral("/tmp/delegate.png"));
    // The limits accept nearly pure colours only. A half-covered edge pixel of red on the white
    // base is about (255, 127, 127) and is not counted.
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto green = [](QColor c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
    auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    EXPECT_GT(countPixels(image, selectedRow, green), 10);
    EXPECT_EQ(countPixels(image, selectedRow, red), 0);
    EXPECT_GT(countPixels(image, plainRow, red), 10);
    EXPECT_EQ(countPixels(image, plainRow, green), 0);
    // The marks carry their colour in the HTML, so selecting a row must not repaint them in the
    // highlighted text colour.
    EXPECT_GT(countPixels(image, selectedRow, blue), 5);
    EXPECT_GT(countPixels(image, plainRow, blue), 5);
}

TEST(HTMLDelegate, SizeHintMeasuresTheDocument)
{
    HTMLDelegate delegate;
    // sizeHint() without arguments measures whatever the document holds at that moment, so the
    // text is set first.
    delegate.doc->setHtml(QStringLiteral("cat <font color=\"#ff0000\">\u25CF</font>"));
    const QSize hint = delegate.sizeHint();
    EXPECT_EQ(hint.width(), int(delegate.doc->idealWidth()));
    // The height is four pixels less than the document's, then cut to a whole number: a document
    // 25 high gives 21.
    EXPECT_EQ(hint.height(), int(delegate.doc->size().height() - 4));
}

} // namespace
} // namespace markora
