#pragma once
// The rows of the file list: one image path each, with a check mark when its label file
// exists. The rows live in one plain vector, so that a folder of 100,000 images is refilled,
// appended to or put in order in one step instead of one item object per row. A search shows
// the rows whose path holds its text through a vector of row numbers over all rows: a
// keystroke over a million files copies no row and keeps the selection on its file. The paths
// are also kept end to end in one UTF-8 buffer, which a search runs through at memory speed
// instead of visiting a million strings.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace markora {

/// One image of the file list and whether its label file exists.
struct FileRow
{
    QString path;
    bool labelled = false;
    /// For the rows of the pages of a multi-page file (paths `file#N`): how many it has. The
    /// first page's row shows the file, the others only their page under it.
    int pages = 0;
    QString text; ///< shown instead of the path when set (a video frame's row)
};

class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /// The path (or the row's own text) as text, the path as tooltip; the check mark as check state.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// Selectable and enabled only: the user neither edits, drags nor ticks a row.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// The shown row `row` (0 ≤ row < rowCount()).
    const FileRow& row(int row) const { return _rows[sourceOf(row)]; }
    /// Every row, those the search hides too, in order.
    const std::vector<FileRow>& allRows() const { return _rows; }
    /// The paths of the shown rows, first to last.
    QStringList paths() const;
    /// The first shown row holding exactly `path`, or -1.
    int rowOf(const QString& path) const;
    /// How many shown rows hold exactly `path`.
    int countOf(const QString& path) const;

    /// Replaces every row, showing those whose path contains `filter` (all when it is empty);
    /// views drop their selection and current row.
    void setRows(std::vector<FileRow> rows, const QString& filter = QString());
    /// Adds rows at the end; the search in force hides those it does not match.
    void appendRows(std::vector<FileRow> rows);
    /// Replaces every row as one change of layout: the selection and the current row stay on
    /// their paths (and are dropped where their path is gone or hidden).
    void rearrangeRows(std::vector<FileRow> rows);
    /// Puts the rows in a new order, as one change of layout: the new row i is the row
    /// `order[i]` of allRows(), each row once. The selection and the current row stay on their
    /// paths. Costs no conversion of a path, as each keeps its searchable text.
    void reorderRows(const std::vector<int>& order);
    /// Shows the rows whose path contains `filter` (a plain, case-sensitive match), all when it
    /// is empty, as one change of layout: the selection and the current row stay on their
    /// files while these stay shown.
    void setFilter(const QString& filter);
    const QString& filter() const { return _filter; }
    /// Sets the check mark of the shown row `row`.
    void setLabelled(int row, bool labelled);
    /// Sets the check mark of `allRows()[index]`, shown or not.
    void setLabelledAt(size_t index, bool labelled);
    /// Drops every row; the search stays in force for rows to come.
    void clear();

private:
    /// The text of a page's row: "FILE    page 1 / 3" for the first, "page 2 / 3" indented after.
    static QString pageText(const FileRow& row);
    size_t sourceOf(int row) const
    {
        return static_cast<size_t>(_filter.isEmpty() ? row : _shown[static_cast<size_t>(row)]);
    }
    /// The shown row of `allRows()[index]`, or -1 where the search hides it.
    int shownRowOf(size_t index) const;
    /// Runs `change`, which replaces, reorders or filters the rows, and moves the views'
    /// persistent indexes (current row, selection, marks) with their rows: `placeAfter` gives
    /// where the row at a source position before the change is afterwards (-1 when it is gone).
    template <typename Change, typename PlaceAfter> void relayoutRows(Change change, PlaceAfter placeAfter);
    /// Appends to `_shown` the rows from `first` on that the search matches.
    void matchFrom(size_t first);
    /// Adds the paths of the rows from `first` on to the buffer of names.
    void appendNames(size_t first);

    std::vector<FileRow> _rows;
    std::string _names; ///< every row's path in UTF-8, each followed by a NUL
    std::vector<size_t> _nameEnds; ///< per row: where its path's NUL ends in _names
    QString _filter;
    std::vector<int> _shown; ///< with a filter: the indices into _rows shown, ascending
};

} // namespace markora
