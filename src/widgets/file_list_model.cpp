#include "widgets/file_list_model.h"

#include <QHash>

#include <algorithm>
#include <string_view>
#include <utility>

namespace markora {

namespace {

int findPath(const std::vector<FileRow>& rows, const QString& path)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const FileRow& row) { return row.path == path; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

std::u16string_view unitsOf(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

} // namespace

int FileListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(_filter.isEmpty() ? _rows.size() : _shown.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileRow& row = this->row(index.row());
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
    for (int shown = 0; shown < rowCount(); ++shown)
        list << row(shown).path;
    return list;
}

int FileListModel::rowOf(const QString& path) const
{
    for (int shown = 0; shown < rowCount(); ++shown)
        if (row(shown).path == path)
            return shown;
    return -1;
}

int FileListModel::countOf(const QString& path) const
{
    int count = 0;
    for (int shown = 0; shown < rowCount(); ++shown)
        count += row(shown).path == path ? 1 : 0;
    return count;
}

int FileListModel::shownRowOf(size_t index) const
{
    if (_filter.isEmpty())
        return static_cast<int>(index);
    const auto it = std::lower_bound(_shown.begin(), _shown.end(), static_cast<int>(index));
    return it != _shown.end() && *it == static_cast<int>(index) ? static_cast<int>(it - _shown.begin()) : -1;
}

void FileListModel::matchFrom(size_t first)
{
    if (_filter.isEmpty())
        return;
    // The same match of UTF-16 units as QString::contains, but a scan for the first unit
    // instead of a rolling hash at every position, and only a row number kept per match.
    const std::u16string_view text = unitsOf(_filter);
    for (size_t index = first; index < _rows.size(); ++index)
        if (unitsOf(_rows[index].path).find(text) != std::u16string_view::npos)
            _shown.push_back(static_cast<int>(index));
}

void FileListModel::setRows(std::vector<FileRow> rows, const QString& filter)
{
    beginResetModel();
    _rows = std::move(rows);
    _filter = filter;
    _shown.clear();
    matchFrom(0);
    endResetModel();
}

void FileListModel::appendRows(std::vector<FileRow> rows)
{
    if (rows.empty())
        return;
    const size_t firstIndex = _rows.size();
    const int firstRow = rowCount();
    if (_filter.isEmpty()) {
        beginInsertRows(QModelIndex(), firstRow, firstRow + static_cast<int>(rows.size()) - 1);
        _rows.insert(_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        endInsertRows();
        return;
    }
    _rows.insert(_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // The new rows are matched first, and announced only as far as they match; views are
    // told of them before they count.
    matchFrom(firstIndex);
    const std::vector<int> added(_shown.begin() + firstRow, _shown.end());
    if (added.empty())
        return;
    _shown.resize(static_cast<size_t>(firstRow));
    beginInsertRows(QModelIndex(), firstRow, firstRow + static_cast<int>(added.size()) - 1);
    _shown.insert(_shown.end(), added.begin(), added.end());
    endInsertRows();
}

void FileListModel::rearrangeRows(std::vector<FileRow> rows)
{
    emit layoutAboutToBeChanged();
    // Only the views' current row, selection and a few marks are persistent: each is looked
    // up in the new rows, which costs less than an index of every path.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> targets;
    targets.reserve(static_cast<size_t>(before.size()));
    QHash<int, int> moved;
    for (const QModelIndex& index : before) {
        auto it = moved.find(index.row());
        if (it == moved.end())
            it = moved.insert(index.row(), findPath(rows, row(index.row()).path));
        targets.push_back(*it);
    }
    _rows = std::move(rows);
    _shown.clear();
    matchFrom(0);
    QModelIndexList after;
    after.reserve(before.size());
    for (const int target : targets) {
        const int shown = target >= 0 ? shownRowOf(static_cast<size_t>(target)) : -1;
        after << (shown >= 0 ? createIndex(shown, 0) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void FileListModel::setFilter(const QString& filter)
{
    if (filter == _filter)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> targets;
    targets.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before)
        targets.push_back(sourceOf(index.row()));
    _filter = filter;
    _shown.clear();
    matchFrom(0);
    QModelIndexList after;
    after.reserve(before.size());
    for (const size_t target : targets) {
        const int shown = shownRowOf(target);
        after << (shown >= 0 ? createIndex(shown, 0) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void FileListModel::setLabelled(int row, bool labelled)
{
    if (row >= 0 && row < rowCount())
        setLabelledAt(sourceOf(row), labelled);
}

void FileListModel::setLabelledAt(size_t index, bool labelled)
{
    if (index >= _rows.size() || _rows[index].labelled == labelled)
        return;
    _rows[index].labelled = labelled;
    const int shown = shownRowOf(index);
    if (shown < 0)
        return;
    const QModelIndex changed = this->index(shown);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void FileListModel::clear()
{
    setRows({}, _filter);
}

} // namespace markora
