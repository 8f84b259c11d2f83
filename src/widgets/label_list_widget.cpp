/*
 * Shows shapes as rich-text rows of a list view and turns the index-based signals of the view, its
 * selection and its model into signals that carry row items. The item's data holds the shared
 * shape, so a row and its shape can be found from each other. When rows are dragged, their data is
 * written to a stream, new items are made from the model's prototype and filled from it, and then
 * the source rows are removed, which raises itemDropped. The shape crosses that stream as an
 * address looked up in a process-wide table.
 */
#include "widgets/label_list_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDataStream>
#include <QDebug>
#include <QPainter>
#include <QStyle>

#include <cmath>
#include <map>
#include <stdexcept>

namespace markora {

namespace {

// The margin HTMLDelegate takes off the document's height so rows sit tight.
constexpr int TEXT_MARGIN = 4;

/// Shapes of rows being dragged, by address: the drag data of an internal move refers to the
/// shape of the source row, which still exists while the copy is dropped. Weak references, so
/// a cancelled drag keeps nothing alive.
std::map<quint64, std::weak_ptr<Shape>>& draggedShapes()
{
    static std::map<quint64, std::weak_ptr<Shape>> shapes;
    return shapes;
}

void registerShapeStreaming()
{
    // The static's initializer runs once, however many lists are built. Without these operators
    // QVariant could not write a ShapePtr into drag data, and a moved row would lose its shape.
    static const bool done = [] {
        qRegisterMetaTypeStreamOperators<ShapePtr>("markora::ShapePtr");
        return true;
    }();
    Q_UNUSED(done);
}

QString shapeText(const ShapePtr& shape)
{
    if (!shape)
        return QStringLiteral("None");
    // One arg call fills all three places in a single pass, so a label that itself contains "%2"
    // is left as it is.
    return QStringLiteral("Shape(label=%1, shape_type=%2, points=%3)")
        .arg(shape->label ? QStringLiteral("'%1'").arg(*shape->label) : QStringLiteral("None"), shape->shape_type(),
            QString::number(shape->points.size()));
}

} // namespace

// A row's shape travels through drag data by reference, so a moved row keeps the same shape.
QDataStream& operator<<(QDataStream& out, const ShapePtr& shape)
{
    auto& shapes = draggedShapes();
    // Entries of shapes that have since died are swept on each write, which keeps the table from
    // growing with every drag.
    for (auto it = shapes.begin(); it != shapes.end();)
        it = it->second.expired() ? shapes.erase(it) : std::next(it);
    const auto key = static_cast<quint64>(reinterpret_cast<quintptr>(shape.get()));
    // A null shape is written as key 0 and gets no entry; reading 0 gives null again.
    if (shape)
        shapes[key] = shape;
    return out << key;
}

QDataStream& operator>>(QDataStream& in, ShapePtr& shape)
{
    quint64 key = 0;
    in >> key;
    // Cleared first, so an unknown key yields null and not the caller's old value; lock() likewise
    // gives null if the shape has died since.
    shape.reset();
    const auto& shapes = draggedShapes();
    if (const auto it = shapes.find(key); key != 0 && it != shapes.end())
        shape = it->second.lock();
    return in;
}

// ---- LabelListWidgetItem ----

LabelListWidgetItem::LabelListWidgetItem(const QString& text, ShapePtr shape)
{
    setText(text);
    setShape(shape);
    setCheckable(true);
    setCheckState(Qt::Checked);
    setEditable(false);
    // A row that took drops would receive the dragged row as its child; refusing them makes drops
    // land between rows.
    setDropEnabled(false);
    setTextAlignment(Qt::AlignBottom);
}

ShapePtr LabelListWidgetItem::shape() const
{
    // Gives null when nothing is stored under the role.
    return data(Qt::UserRole).value<ShapePtr>();
}

void LabelListWidgetItem::setShape(const ShapePtr& shape)
{
    // For an item already in the list, a new shape goes through the model and so comes out as
    // itemChanged.
    setData(QVariant::fromValue(shape), Qt::UserRole);
}

QStandardItem* LabelListWidgetItem::clone() const
{
    // Check state and size hint are not copied: the constructor makes the clone checked. On a drop
    // the model fills the new item from the stream afterwards, so a moved row keeps its check
    // state.
    return new LabelListWidgetItem(text(), shape());
}

QString LabelListWidgetItem::repr() const
{
    return QStringLiteral("LabelListWidgetItem(\"%1\")").arg(text());
}

QDebug operator<<(QDebug debug, const LabelListWidgetItem* item)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << (item ? item->repr() : QStringLiteral("LabelListWidgetItem(nullptr)"));
    return debug;
}

// ---- StandardItemModel ----

bool StandardItemModel::removeRows(int row, int count, const QModelIndex& parent)
{
    const bool ret = QStandardItemModel::removeRows(row, count, parent);
    // Sent after the base call, so listeners see the model without the rows. It comes once per
    // call, whatever the result, and moving rows that are not adjacent can take several calls.
    emit itemDropped();
    return ret;
}

// ---- HTMLDelegate ----

HTMLDelegate::HTMLDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , doc(new QTextDocument(this))
{
}

void HTMLDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();

    QStyleOptionViewItem options(option);
    initStyleOption(&options, index);
    doc->setHtml(options.text);
    // With the text emptied, the style draws the background, selection and check box but not the
    // raw markup; the document draws the text below.
    options.text = QString();

    QStyle* style = options.widget ? options.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &options, painter, options.widget);

    QAbstractTextDocumentLayout::PaintContext ctx;
    const QPalette::ColorRole role
        = (options.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    // The document takes its default text colour from this palette, so a selected row needs the
    // highlighted colour put in the Text role.
    ctx.palette.setColor(QPalette::Text, options.palette.color(QPalette::Active, role));

    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &options, options.widget);
    if (index.column() != 0)
        textRect.adjust(5, 0, 0, 0);

    // A row 30 high with a font height of 16 gives floor(14 / 2) - 4 = 3 pixels down; a row 20
    // high gives 2 - 4 = -2, which moves the text up.
    const int margin = int(std::floor((options.rect.height() - options.fontMetrics.height()) / 2.0)) - TEXT_MARGIN;
    textRect.setTop(textRect.top() + margin);

    // The document draws from the origin, so the painter moves to the text's corner and the clip
    // is shifted to match. restore() undoes both.
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    doc->documentLayout()->draw(painter, ctx);

    painter->restore();
}

QSize HTMLDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Both arguments are ignored. Before the first paint the document is empty but still has the
    // height of one line, so rows added then get a usable height.
    return QSize(int(doc->idealWidth()), int(doc->size().height() - TEXT_MARGIN));
}

// ---- LabelListWidget ----

LabelListWidget::LabelListWidget(QWidget* parent)
    : QListView(parent)
{
    registerShapeStreaming();
    setWindowFlags(Qt::Window);

    _model = new StandardItemModel(this);
    // Without the prototype, dropped rows would be plain QStandardItems, which the casts to
    // LabelListWidgetItem in this class reject.
    _model->setItemPrototype(new LabelListWidgetItem);
    setModel(_model);

    _delegate = new HTMLDelegate(this);
    setItemDelegate(_delegate);

    // Every row has the delegate's one height: the view then lays out a hundred thousand rows
    // without asking each for its size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);

    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto* it = dynamic_cast<LabelListWidgetItem*>(_model->itemFromIndex(index)))
            emit itemDoubleClicked(it);
    });
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would be to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected, const QItemSelection& deselected) {
            auto toItems = [this](const QItemSelection& selection) {
                QList<LabelListWidgetItem*> items;
                for (const QModelIndex& index : selection.indexes())
                    if (auto* it = dynamic_cast<LabelListWidgetItem*>(_model->itemFromIndex(index)))
                        items.append(it);
                return items;
            };
            emit itemSelectionChanged(toItems(selected), toItems(deselected));
        });
    connect(_model, &StandardItemModel::itemDropped, this, &LabelListWidget::itemDropped);
    connect(_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (auto* it = dynamic_cast<LabelListWidgetItem*>(item))
            emit itemChanged(it);
    });
}

int LabelListWidget::count() const
{
    return _model->rowCount();
}

LabelListWidgetItem* LabelListWidget::item(int i) const
{
    return dynamic_cast<LabelListWidgetItem*>(_model->item(i, 0));
}

QList<LabelListWidgetItem*> LabelListWidget::items() const
{
    QList<LabelListWidgetItem*> result;
    for (int i = 0; i < count(); ++i)
        result.append(item(i));
    return result;
}

QList<LabelListWidgetItem*> LabelListWidget::selectedItems() const
{
    QList<LabelListWidgetItem*> result;
    for (const QModelIndex& index : selectedIndexes())
        if (auto* it = dynamic_cast<LabelListWidgetItem*>(_model->itemFromIndex(index)))
            result.append(it);
    return result;
}

void LabelListWidget::scrollToItem(LabelListWidgetItem* item)
{
    scrollTo(_model->indexFromItem(item));
}

void LabelListWidget::addItem(QStandardItem* item)
{
    // Checked before the model takes the item, so ownership has not moved when this throws. Null
    // fails the cast too.
    if (!dynamic_cast<LabelListWidgetItem*>(item))
        throw std::invalid_argument("item must be LabelListWidgetItem");
    _model->setItem(_model->rowCount(), 0, item);
    // The item is in the model by now, so setting the hint also raises itemChanged; addItems sets
    // it beforehand and avoids that signal per row.
    item->setSizeHint(_delegate->sizeHint());
}

void LabelListWidget::addItems(const QList<LabelListWidgetItem*>& items)
{
    if (items.isEmpty())
        return;
    const QSize rowSize = _delegate->sizeHint();
    QList<QStandardItem*> rows;
    rows.reserve(items.size());
    for (LabelListWidgetItem* item : items) {
        item->setSizeHint(rowSize);
        rows.append(item);
    }
    // Goes through the root item because the model's own appendRow with a list would place the
    // items side by side as columns of one row.
    _model->invisibleRootItem()->appendRows(rows);
}

void LabelListWidget::removeItem(LabelListWidgetItem* item)
{
    // An item of another model is left alone; its index would mean nothing here.
    if (!item || item->model() != _model)
        return;
    const QModelIndex index = _model->indexFromItem(item);
    _model->removeRows(index.row(), 1);
}

void LabelListWidget::selectItem(LabelListWidgetItem* item)
{
    selectionModel()->select(_model->indexFromItem(item), QItemSelectionModel::Select);
}

LabelListWidgetItem* LabelListWidget::findItemByShape(const ShapePtr& shape) const
{
    // Scans from the top and compares pointers, so a shape with equal points does not match. A
    // null shape finds the first row that has none.
    for (int row = 0; row < count(); ++row) {
        LabelListWidgetItem* it = item(row);
        if (it && it->shape() == shape)
            return it;
    }
    throw std::invalid_argument(QStringLiteral("cannot find shape: %1").arg(shapeText(shape)).toStdString());
}

void LabelListWidget::clear()
{
    // This resets the model, which clears the selection without itemSelectionChanged. Item
    // pointers held elsewhere are dead afterwards.
    _model->clear();
}

} // namespace markora
