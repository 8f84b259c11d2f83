#pragma once
// The file list of the window: a view of its own FileListModel, one line per image, every line
// as high as the first. Its layout is arithmetic (row × line height), so showing a million rows,
// or a search that changes which of them are shown, costs what the visible lines cost; a list
// view would place every row again on each change. Rows are addressed by number as in a list
// widget; the selection is single, and making a row current selects it.
#include "widgets/file_list_model.h"

#include <QAbstractItemView>

namespace markora {

class FileListWidget : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit FileListWidget(QWidget* parent = nullptr);

    FileListModel* files() const { return _files; }
    int count() const { return _files->rowCount(); }
    QString path(int row) const;
    Qt::CheckState checkState(int row) const;
    /// The current row, or -1.
    int currentRow() const;
    /// Makes `row` current and the only row selected; -1 clears the current row.
    void setCurrentRow(int row);
    /// Where `row` is drawn, in viewport coordinates.
    QRect visualRowRect(int row) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    /// The selected rows changed: a click, a key or setCurrentRow. Rows put in a new order
    /// around the selection (FileListModel::rearrangeRows) do not count, as the same files
    /// stay selected.
    void rowSelectionChanged();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void changeEvent(QEvent* event) override;

private:
    /// The height of every line: the delegate's for the first row (or a blank one).
    int lineHeight() const;
    /// How many whole lines the viewport shows (at least one).
    int linesPerPage() const;
    /// The rows [first, last] that `rect` (viewport coordinates) touches, clamped to the rows.
    std::pair<int, int> rowsIn(const QRect& rect) const;

    FileListModel* _files;
    bool _rearranging = false;
    mutable int _lineHeight = 0; ///< 0: to be measured again
};

} // namespace markora
