/*
 * Draws and navigates the file list by arithmetic: a row's top is its number times one shared line
 * height, less the scroll offset. Painting, hit testing, selection and scrolling all use that
 * formula or its inverse, so they agree only while the cached height and the scroll range are
 * current. updateGeometries refreshes both after resets, layout changes and insertions. Products
 * of row and height are computed in 64 bits and clamped where Qt wants an int. Selection signals
 * are held back while the model rearranges its rows.
 */
#include "widgets/file_list_widget.h"

#include <QCursor>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace markora {

namespace {

int clampedToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace

FileListWidget::FileListWidget(QWidget* parent)
    : QAbstractItemView(parent)
    , _files(new FileListModel(this))
{
    // Comes before the connections below, since setting the model is what creates the selection
    // model they use.
    setModel(_files);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the scroll bar's value a pixel offset, which verticalOffset hands on unchanged to the
    // layout arithmetic.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection model takes the model's layout change first (it connected first) and may
    // report its ranges again while the guard is up.
    connect(_files, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { _rearranging = true; });
    connect(_files, &QAbstractItemModel::layoutChanged, this, [this] {
        _rearranging = false;
        updateGeometries(); // at once: a scroll to the current row may follow before any layout
    });
    connect(_files, &QAbstractItemModel::modelReset, this, [this] { updateGeometries(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!_rearranging)
            emit rowSelectionChanged();
    });
}

QString FileListWidget::path(int row) const
{
    return row >= 0 && row < count() ? _files->row(row).path : QString();
}

Qt::CheckState FileListWidget::checkState(int row) const
{
    return row >= 0 && row < count() && _files->row(row).labelled ? Qt::Checked : Qt::Unchecked;
}

int FileListWidget::currentRow() const
{
    return currentIndex().row();
}

void FileListWidget::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(_files->index(row), QItemSelectionModel::ClearAndSelect);
}

QRect FileListWidget::visualRowRect(int row) const
{
    return visualRect(_files->index(row));
}

int FileListWidget::lineHeight() const
{
    if (_lineHeight > 0)
        return _lineHeight;
    // Returned without being cached, so the first row to arrive is really measured.
    if (count() == 0)
        return std::max(1, fontMetrics().height()); // nothing to measure yet
    _lineHeight = std::max(1, itemDelegate()->sizeHint(viewOptions(), _files->index(0)).height());
    return _lineHeight;
}

int FileListWidget::linesPerPage() const
{
    return std::max(1, viewport()->height() / lineHeight());
}

int FileListWidget::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect FileListWidget::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != _files || index.row() >= count())
        return {};
    const int height = lineHeight();
    // Widened before multiplying: row 150,000,000 at 20 pixels lies at 3,000,000,000, beyond a
    // 32-bit int.
    const qint64 top = static_cast<qint64>(index.row()) * height - verticalOffset();
    return QRect(0, clampedToInt(top), viewport()->width(), height);
}

QModelIndex FileListWidget::indexAt(const QPoint& point) const
{
    // Negative heights are refused here because integer division rounds towards zero and could
    // turn a point just above the list into row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // With an offset of 50 and lines of 20, y = 15 is content pixel 65 and so row 3. Below the
    // last row the result is an invalid index.
    const qint64 row = (static_cast<qint64>(point.y()) + verticalOffset()) / lineHeight();
    return row < count() ? _files->index(static_cast<int>(row)) : QModelIndex();
}

// At height 20 and offset 50, a rectangle from y 0 to 99 covers content pixels 50 to 149, hence
// rows 2 to 7. An empty list gives last = -1, below first, so callers must be ready for first >
// last.
std::pair<int, int> FileListWidget::rowsIn(const QRect& rect) const
{
    const int height = lineHeight();
    const qint64 offset = verticalOffset();
    const qint64 first = std::max<qint64>(0, (rect.top() + offset) / height);
    const qint64 last = std::min<qint64>(count() - 1, (rect.bottom() + offset) / height);
    return {static_cast<int>(std::min<qint64>(first, INT_MAX)), static_cast<int>(last)};
}

void FileListWidget::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= count())
        return;
    updateGeometries(); // the range must already hold the row
    const qint64 height = lineHeight();
    const qint64 top = index.row() * height;
    const qint64 view = viewport()->height();
    qint64 value = verticalScrollBar()->value();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + height - view;
        break;
    case PositionAtCenter:
        value = top + height / 2 - view / 2;
        break;
    // Scrolls by the least amount, and not at all when the row is already in full view. With a
    // view of 100 at value 40 and lines of 20, row 7 ends at 160, past 140, so the value becomes
    // 60.
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + height > value + view)
            value = top + height - view;
        break;
    }
    // Values outside the range, such as a negative one from centring row 0, are brought back into
    // it by the scroll bar.
    verticalScrollBar()->setValue(clampedToInt(value));
}

QModelIndex FileListWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = count();
    if (rows == 0)
        return {};
    const int current = currentRow();
    int row = current;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        // Without a current row (-1), moving up starts at the first row; moving down gets there
        // too, as -1 + 1 is 0.
        row = current < 0 ? 0 : current - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        row = current - linesPerPage();
        break;
    case MovePageDown:
        // Counts from row 0 when nothing is current, so that the page is not one line short.
        row = std::max(current, 0) + linesPerPage();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        return currentIndex();
    }
    // Steps beyond either end stop at the first or last row and do not wrap round.
    return _files->index(std::clamp(row, 0, rows - 1));
}

void FileListWidget::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    // A rectangle dragged upwards or leftwards has negative sizes; normalizing puts its top above
    // its bottom before rows are computed.
    const auto [first, last] = rowsIn(rect.normalized());
    QItemSelection selection;
    if (first <= last)
        selection.select(_files->index(first), _files->index(last));
    // Also run with an empty selection, so that a command with the Clear flag still deselects when
    // no row is touched.
    selectionModel()->select(selection, command);
}

QRegion FileListWidget::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != _files)
            continue;
        const QRect top = visualRect(_files->index(range.top()));
        const QRect bottom = visualRect(_files->index(range.bottom()));
        // Rows in a range are adjacent and equally high, so one rectangle from the first to the
        // last covers them, cut to the visible part.
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void FileListWidget::updateGeometries()
{
    if (count() > 0) {
        _lineHeight = 0; // the first row may differ from the one measured before
        lineHeight();
    }
    const int height = lineHeight();
    const qint64 total = static_cast<qint64>(count()) * height;
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(height);
    bar->setPageStep(viewport()->height());
    // The largest value puts the last line at the bottom: 100 rows of 20 in a viewport of 300 give
    // 1700. A list shorter than the viewport gets 0 and cannot scroll.
    bar->setRange(0, clampedToInt(std::max<qint64>(0, total - viewport()->height())));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void FileListWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QStyleOptionViewItem option = viewOptions();
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    // The state common to all rows; each row starts from it again, so selection, focus or hover
    // flags do not carry over to the next.
    const QStyle::State plain = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QModelIndex hovered
        = viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
    QItemSelectionModel* selection = selectionModel();
    // Only rows touching the exposed area are painted, so the cost does not grow with the length
    // of the list.
    const auto [first, last] = rowsIn(event->rect());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = _files->index(row);
        option.rect = visualRect(index);
        option.state = plain;
        option.state.setFlag(QStyle::State_Selected, selection->isSelected(index));
        option.state.setFlag(QStyle::State_HasFocus, focus && index == current);
        option.state.setFlag(QStyle::State_MouseOver, index == hovered);
        itemDelegate(index)->paint(&painter, option, index);
    }
}

void FileListWidget::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // The range has to grow with the rows, or the new ones could not be scrolled to.
    updateGeometries();
    viewport()->update();
}

void FileListWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    viewport()->update();
}

void FileListWidget::changeEvent(QEvent* event)
{
    // Cleared before the base class reacts, so that any layout it sets off measures with the new
    // font or style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _lineHeight = 0;
    QAbstractItemView::changeEvent(event);
}

} // namespace markora
