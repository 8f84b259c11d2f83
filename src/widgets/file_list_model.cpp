/*
 * Holds the file rows and answers which of them a search shows. Three structures move together:
 * the rows, a UTF-8 buffer of their paths with the end of each name, and, while a filter is set,
 * the ascending list of shown row numbers. Whatever changes the rows must bring the name buffer up
 * to date before matching, since matchFrom reads the names and not the rows in the usual case.
 * Public row numbers count shown rows and are turned into source positions by sourceOf, and back
 * by shownRowOf. Changes that keep the selection go through relayoutRows, which carries persistent
 * indexes across them.
 */
#include "widgets/file_list_model.h"

#include "core/image_pages.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markora {

namespace {

/// Where `text` (of `length` ≥ 1 bytes) first occurs in [from, end) of `names`, or `end`.
/// Called once per matching row: a search that matches a million rows restarts a million
/// times, so it starts at no cost. Where the processor has SSE2 it tests sixteen places at a
/// time for the text's first and last byte, and compares the rest only where both agree.
size_t findText(const char* names, size_t from, size_t end, const char* text, size_t length)
{
    // Besides being faster, this keeps one-byte texts away from the block loop, where length - 2
    // would wrap around to a huge size.
    if (length == 1) {
        const void* hit = std::memchr(names + from, text[0], end - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - names) : end;
    }
    size_t at = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[length - 1]);
    // The second load reads up to at + length - 1 + 16, which must stay within `end`. With length
    // 3 and end 40, the blocks at 0 and 16 are tested, and 32 is left to memmem because 32 + 18
    // exceeds 40.
    for (; at + length - 1 + 16 <= end; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(names + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(names + at + length - 1));
        // Bit i is set where the text's first byte stands at at + i and its last byte at at + i +
        // length - 1.
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (candidates != 0) {
            // The lowest set bit is the earliest place, so candidates are tried in order and the
            // first real match is the one returned.
            const size_t place = at + static_cast<size_t>(__builtin_ctz(candidates));
            // The two outer bytes are known to agree, so only the middle is compared; for a text
            // of two bytes that is nothing, and the candidate is a match.
            if (std::memcmp(names + place + 1, text + 1, length - 2) == 0)
                return place;
            candidates &= candidates - 1;
        }
    }
#endif
    // Covers the tail too short for a full block, or the whole range where SSE2 is not available.
    const void* hit = memmem(names + at, end - at, text, length);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - names) : end;
}

// A linear scan for the first row with this path, or -1; of duplicate paths the earliest wins.
int findPath(const std::vector<FileRow>& rows, const QString& path)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const FileRow& row) { return row.path == path; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// The view borrows the string's buffer, so `text` must outlive it and stay unchanged meanwhile.
std::u16string_view unitsOf(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

} // namespace

QString FileListModel::pageText(const FileRow& row)
{
    const std::optional<ImagePage> page = split_page_path(row.path);
    if (!page)
        return row.path;
    const QString number = tr("page %1 / %2").arg(page->page).arg(row.pages);
    // The pages after the first sit under the file, indented.
    if (page->page > 1)
        return QStringLiteral("        ") + number;
    return QStringLiteral("%1    %2").arg(page->file, number);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row has no children, and a valid parent must report none.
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
        // A page row gets its composed text even when the row also has a text of its own.
        if (row.pages > 0)
            return pageText(row);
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
    // Relies on _shown being ascending. With _shown = {2, 5, 9}, index 5 gives row 1, while index
    // 6 lands on the 9, which differs, and gives -1.
    const auto it = std::lower_bound(_shown.begin(), _shown.end(), static_cast<int>(index));
    return it != _shown.end() && *it == static_cast<int>(index) ? static_cast<int>(it - _shown.begin()) : -1;
}

void FileListModel::appendNames(size_t first)
{
    // Starting at 0 means a rebuild; any other start expects the buffer to hold exactly the rows
    // before `first`.
    if (first == 0) {
        _names.clear();
        _nameEnds.clear();
    }
    _nameEnds.reserve(_rows.size());
    for (size_t index = first; index < _rows.size(); ++index) {
        const QByteArray name = _rows[index].path.toUtf8();
        _names.append(name.constData(), static_cast<size_t>(name.size()));
        // The NUL keeps a search text from matching across two names. Paths "ab" and "cd" are
        // stored as ab, NUL, cd, NUL, with the ends 3 and 6.
        _names.push_back('\0');
        _nameEnds.push_back(_names.size());
    }
}

// Adds to _shown without clearing it, so a caller that matches from 0 empties it first. Rows are
// visited in ascending order, which keeps _shown sorted for shownRowOf.
void FileListModel::matchFrom(size_t first)
{
    if (_filter.isEmpty())
        return;
    if (_filter.contains(QChar(0))) {
        // A NUL would match across the ends of names: the same match of UTF-16 units as
        // QString::contains, row by row.
        const std::u16string_view text = unitsOf(_filter);
        for (size_t index = first; index < _rows.size(); ++index)
            if (unitsOf(_rows[index].path).find(text) != std::u16string_view::npos)
                _shown.push_back(static_cast<int>(index));
        return;
    }
    // A text is a part of a path exactly when its UTF-8 is a part of the path's UTF-8. Each
    // hit is the row whose name holds it; the search goes on after that name.
    const QByteArray text = _filter.toUtf8();
    const char* names = _names.data();
    const size_t end = _names.size();
    size_t at = first == 0 ? 0 : _nameEnds[first - 1];
    size_t index = first;
    while (at < end) {
        const size_t found = findText(names, at, end, text.constData(), static_cast<size_t>(text.size()));
        if (found == end)
            break;
        // A hit lies in the first name that ends beyond it. For a.png, b.jpg and c.png the ends
        // are 6, 12 and 18; "c" is found at 12, so rows 0 and 1 are passed over and row 2 is
        // taken.
        while (_nameEnds[index] <= found)
            ++index;
        _shown.push_back(static_cast<int>(index));
        // Going on after the whole name lists a row once, however often its path holds the text.
        at = _nameEnds[index];
        ++index;
    }
}

void FileListModel::setRows(std::vector<FileRow> rows, const QString& filter)
{
    beginResetModel();
    _rows = std::move(rows);
    appendNames(0);
    _filter = filter;
    _shown.clear();
    matchFrom(0);
    endResetModel();
}

void FileListModel::appendRows(std::vector<FileRow> rows)
{
    if (rows.empty())
        return;
    // Two different counts: firstIndex is a position among all rows, firstRow one among the shown
    // rows.
    const size_t firstIndex = _rows.size();
    const int firstRow = rowCount();
    if (_filter.isEmpty()) {
        beginInsertRows(QModelIndex(), firstRow, firstRow + static_cast<int>(rows.size()) - 1);
        _rows.insert(_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        appendNames(firstIndex);
        endInsertRows();
        return;
    }
    // With a filter, rowCount() counts _shown, so growing _rows here does not yet change what
    // views see.
    _rows.insert(_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    appendNames(firstIndex);
    // The new rows are matched first, and announced only as far as they match; views are
    // told of them before they count.
    matchFrom(firstIndex);
    const std::vector<int> added(_shown.begin() + firstRow, _shown.end());
    if (added.empty())
        return;
    // Takes the matches out again so that rowCount() is still the old count when the insertion is
    // announced. With 3 rows shown and 2 matches among 5 new rows, views hear of rows 3 to 4.
    _shown.resize(static_cast<size_t>(firstRow));
    beginInsertRows(QModelIndex(), firstRow, firstRow + static_cast<int>(added.size()) - 1);
    _shown.insert(_shown.end(), added.begin(), added.end());
    endInsertRows();
}

template <typename Change, typename PlaceAfter> void FileListModel::relayoutRows(Change change, PlaceAfter placeAfter)
{
    emit layoutAboutToBeChanged();
    // Listed after the signal, as a selection model may turn its ranges into persistent indexes in
    // answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> sources;
    sources.reserve(static_cast<size_t>(before.size()));
    // Source positions have to be taken before `change` runs, because sourceOf depends on the
    // filter and the shown list that it replaces.
    for (const QModelIndex& index : before)
        sources.push_back(sourceOf(index.row()));
    change();
    QModelIndexList after;
    after.reserve(before.size());
    for (const size_t source : sources) {
        const int place = placeAfter(source);
        const int shown = place >= 0 ? shownRowOf(static_cast<size_t>(place)) : -1;
        // An invalid index tells views that the row is gone or hidden, which drops it from the
        // selection.
        after << (shown >= 0 ? createIndex(shown, 0) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void FileListModel::rearrangeRows(std::vector<FileRow> rows)
{
    // Only the views' current row, selection and a few marks are persistent: each is looked
    // up in the new rows, which costs less than an index of every path.
    std::vector<FileRow> old;
    QHash<size_t, int> moved;
    relayoutRows(
        [&] {
            // The old rows are kept because the second function looks up their paths after the
            // swap.
            old = std::exchange(_rows, std::move(rows));
            appendNames(0);
            _shown.clear();
            matchFrom(0);
        },
        [&](size_t source) {
            // Several persistent indexes may sit on one row; remembering the answer spares a
            // repeated scan of all rows.
            auto it = moved.find(source);
            if (it == moved.end())
                it = moved.insert(source, findPath(_rows, old[source].path));
            return *it;
        });
}

void FileListModel::reorderRows(const std::vector<int>& order)
{
    // The inverse of `order`: for {2, 0, 1} it becomes {1, 2, 0}, so the row once at 0 is now at
    // 1. Each row must occur exactly once in `order`, as rows are moved out and not copied.
    std::vector<int> placeOf(_rows.size());
    relayoutRows(
        [&] {
            std::vector<FileRow> rows;
            rows.reserve(_rows.size());
            std::string names;
            names.reserve(_names.size());
            std::vector<size_t> nameEnds;
            nameEnds.reserve(_rows.size());
            for (const int from : order) {
                const auto source = static_cast<size_t>(from);
                placeOf[source] = static_cast<int>(rows.size());
                rows.push_back(std::move(_rows[source]));
                // Copies the name with its NUL straight from the old buffer. The old ends are
                // needed for every slice, so the members are replaced only after the loop.
                const size_t start = source == 0 ? 0 : _nameEnds[source - 1];
                names.append(_names, start, _nameEnds[source] - start);
                nameEnds.push_back(names.size());
            }
            _rows = std::move(rows);
            _names = std::move(names);
            _nameEnds = std::move(nameEnds);
            _shown.clear();
            matchFrom(0);
        },
        [&](size_t source) { return placeOf[source]; });
}

void FileListModel::setFilter(const QString& filter)
{
    if (filter == _filter)
        return;
    relayoutRows(
        [&] {
            _filter = filter;
            _shown.clear();
            // Filtering moves no row in _rows, so a source position maps to itself; shownRowOf
            // then decides whether it is still visible.
            matchFrom(0);
        },
        [](size_t source) { return static_cast<int>(source); });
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
    // A hidden row keeps its new mark and shows it once the filter lets it through; there is no
    // visible index to announce now.
    if (shown < 0)
        return;
    const QModelIndex changed = this->index(shown);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void FileListModel::clear()
{
    // Passes the member itself as the filter; setRows only assigns it to itself, so the search
    // survives.
    setRows({}, _filter);
}

} // namespace markora
