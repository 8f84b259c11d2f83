#include "widgets/file_list_model.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace markora {

namespace {

int findPath(const std::vector<FileRow>& rows, const QString& path)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const FileRow& row) { return row.path == path; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

} // namespace

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileRow& row = _rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.text.isEmpty() ? row.path : row.text;
    case Qt::ToolTipRole:
        return row.path;
    case Qt::CheckStateRole:
        return row.labelled ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QStringList FileListModel::paths() const
{
    QStringList list;
    list.reserve(rowCount());
    for (const FileRow& row : _rows)
        list << row.path;
    return list;
}

int FileListModel::rowOf(const QString& path) const
{
    return findPath(_rows, path);
}

int FileListModel::countOf(const QString& path) const
{
    return static_cast<int>(
        std::count_if(_rows.begin(), _rows.end(), [&](const FileRow& row) { return row.path == path; }));
}

void FileListModel::setRows(std::vector<FileRow> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

void FileListModel::appendRows(std::vector<FileRow> rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    _rows.insert(_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void FileListModel::rearrangeRows(std::vector<FileRow> rows)
{
    emit layoutAboutToBeChanged();
    // Only the views' current row, selection and a few marks are persistent: each is looked
    // up in the new rows, which costs less than an index of every path.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    QHash<int, int> moved;
    for (const QModelIndex& index : before) {
        auto it = moved.find(index.row());
        if (it == moved.end())
            it = moved.insert(index.row(), findPath(rows, _rows[static_cast<size_t>(index.row())].path));
        after << (*it >= 0 ? createIndex(*it, 0) : QModelIndex());
    }
    _rows = std::move(rows);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void FileListModel::setLabelled(int row, bool labelled)
{
    if (row < 0 || row >= rowCount() || _rows[static_cast<size_t>(row)].labelled == labelled)
        return;
    _rows[static_cast<size_t>(row)].labelled = labelled;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void FileListModel::clear()
{
    setRows({});
}

} // namespace markora
