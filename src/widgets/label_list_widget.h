#pragma once
// The list of the current image's shapes: one rich-text row per shape, with a check box that
// shows or hides it; rows can be selected several at a time and dragged into another order.
#include "core/shape.h"

#include <QList>
#include <QListView>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextDocument>

class QDataStream;
class QDebug;

namespace markora {

/// One row: rich text, the row's shape under Qt::UserRole (shared with the canvas), checkable
/// and checked when made, not editable, never a drop target, aligned to the bottom.
/// Items are told apart by identity (compare pointers).
class LabelListWidgetItem : public QStandardItem
{
public:
    explicit LabelListWidgetItem(const QString& text = QString(), ShapePtr shape = nullptr);

    ShapePtr shape() const;
    void setShape(const ShapePtr& shape);

    /// A new item with the same text and the same shape (the model's prototype uses it).
    QStandardItem* clone() const override;
    int type() const override { return UserType + 1; }

    /// Debugging form: LabelListWidgetItem("text").
    QString repr() const;
};

QDebug operator<<(QDebug debug, const LabelListWidgetItem* item);

/// Drag data of rows carries a shape by reference: only meaningful inside this process, while
/// the shape is alive (an internal move of rows).
QDataStream& operator<<(QDataStream& out, const ShapePtr& shape);
QDataStream& operator>>(QDataStream& in, ShapePtr& shape);

/// The item model of the list; every removal of rows is reported by itemDropped.
class StandardItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;

    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

signals:
    void itemDropped();
};

/// Paints a row's text as rich text; one document shared by all rows.
class HTMLDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit HTMLDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// The document's ideal width and its height minus 4, for the text of the last row painted.
    QSize sizeHint(const QStyleOptionViewItem& option = QStyleOptionViewItem(),
        const QModelIndex& index = QModelIndex()) const override;

    QTextDocument* doc = nullptr;
};

class LabelListWidget : public QListView
{
    Q_OBJECT

public:
    explicit LabelListWidget(QWidget* parent = nullptr);

    /// Number of rows.
    int count() const;
    int size() const { return count(); }
    /// The item at row `i`.
    LabelListWidgetItem* item(int i) const;
    LabelListWidgetItem* operator[](int i) const { return item(i); }
    /// All items from the first row to the last.
    QList<LabelListWidgetItem*> items() const;
    /// The items of the selected rows, in the order the view reports them.
    QList<LabelListWidgetItem*> selectedItems() const;

    void scrollToItem(LabelListWidgetItem* item);
    /// Appends a row (the list takes ownership). Throws std::invalid_argument
    /// "item must be LabelListWidgetItem" for any other item, which stays the caller's.
    void addItem(QStandardItem* item);
    /// Appends the rows of `items` at once (the list takes ownership): the view lays out once
    /// instead of once per row.
    void addItems(const QList<LabelListWidgetItem*>& items);
    /// Removes (and destroys) the item's row; itemDropped follows.
    void removeItem(LabelListWidgetItem* item);
    /// Adds the item's row to the selection; other selected rows and the current row stay.
    void selectItem(LabelListWidgetItem* item);
    /// The first row holding that very shape. Throws std::invalid_argument
    /// "cannot find shape: {}".
    LabelListWidgetItem* findItemByShape(const ShapePtr& shape) const;
    /// Removes all rows at once, without itemDropped.
    void clear();

    StandardItemModel* model() const { return _model; }

signals:
    void itemDoubleClicked(markora::LabelListWidgetItem* item);
    void itemSelectionChanged(
        const QList<markora::LabelListWidgetItem*>& selected, const QList<markora::LabelListWidgetItem*>& deselected);
    /// Any removal of rows: the end of every drag-and-drop move.
    void itemDropped();
    /// Any change of an item's data, its check state included.
    void itemChanged(markora::LabelListWidgetItem* item);

private:
    StandardItemModel* _model = nullptr;
    HTMLDelegate* _delegate = nullptr;
};

} // namespace markora

Q_DECLARE_METATYPE(markora::LabelListWidgetItem*)
