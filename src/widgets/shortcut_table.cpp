/*
 * Lists commands and their keys in two columns and hides the rows that do not fit a search text.
 * Rows are created in entry order, so a row's position equals its entry's index; callers use that
 * index to update keys, mark conflicts and learn which row is current. The last search text is
 * remembered so that a key change can apply it again.
 */
#include "widgets/shortcut_table.h"

#include <QHeaderView>

namespace markora {

namespace {

constexpr int COMMAND_COLUMN = 0;
constexpr int KEYS_COLUMN = 1;
/// Where a row keeps the index of its entry and its setting name.
constexpr int INDEX_ROLE = Qt::UserRole;
constexpr int NAME_ROLE = Qt::UserRole + 1;

} // namespace

ShortcutTable::ShortcutTable(const QVector<ShortcutEntry>& entries, QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({tr("命令"), tr("快捷键")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < entries.size(); ++i) {
        // Passing the tree as parent appends the row. rowOf, markConflicts and shownIndexes take
        // position i for entry i, so rows must not be sorted or moved.
        auto* row = new QTreeWidgetItem(this);
        row->setText(COMMAND_COLUMN, entries[i].command);
        row->setText(KEYS_COLUMN, keysText(entries[i].keys));
        row->setData(COMMAND_COLUMN, INDEX_ROLE, i);
        row->setData(COMMAND_COLUMN, NAME_ROLE, entries[i].name);
        if (!entries[i].editable())
            row->setToolTip(COMMAND_COLUMN, tr("此快捷键不可更改"));
    }
    header()->setSectionResizeMode(COMMAND_COLUMN, QHeaderView::Stretch);
    header()->setSectionResizeMode(KEYS_COLUMN, QHeaderView::ResizeToContents);
    // Otherwise the header would also stretch the key column, which should stay as wide as its
    // contents.
    header()->setStretchLastSection(false);
}

QTreeWidgetItem* ShortcutTable::rowOf(int index) const
{
    // Any index outside the rows gives null, which showKeys treats as nothing to do.
    return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr;
}

void ShortcutTable::showKeys(int index, const QList<QKeySequence>& keys)
{
    if (QTreeWidgetItem* row = rowOf(index)) {
        row->setText(KEYS_COLUMN, keysText(keys));
        filter(_filter); // the new keys may match the search, or no longer
    }
}

void ShortcutTable::markConflicts(const QSet<int>& indexes, const QHash<int, QString>& why)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        const bool conflict = indexes.contains(i);
        // Each row is visited, and a default brush and empty tip wipe the marks of an earlier
        // call.
        const QBrush brush = conflict ? QBrush(Qt::red) : QBrush();
        row->setForeground(COMMAND_COLUMN, brush);
        row->setForeground(KEYS_COLUMN, brush);
        row->setToolTip(KEYS_COLUMN, conflict ? why.value(i) : QString());
    }
}

void ShortcutTable::filter(const QString& text)
{
    _filter = text;
    // Blanks around the text are ignored, so a search of blanks alone shows all rows.
    const QString wanted = text.trimmed();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        const bool match = wanted.isEmpty() || row->text(COMMAND_COLUMN).contains(wanted, Qt::CaseInsensitive)
            || row->text(KEYS_COLUMN).contains(wanted, Qt::CaseInsensitive)
            || row->data(COMMAND_COLUMN, NAME_ROLE).toString().contains(wanted, Qt::CaseInsensitive);
        row->setHidden(!match);
    }
}

// Hides the inherited currentIndex(), which returns a QModelIndex; a call through a QTreeWidget
// pointer gets that one instead.
int ShortcutTable::currentIndex() const
{
    const QTreeWidgetItem* row = currentItem();
    return row ? row->data(COMMAND_COLUMN, INDEX_ROLE).toInt() : -1;
}

QList<int> ShortcutTable::shownIndexes() const
{
    QList<int> shown;
    // Goes by the hidden flag that filter() sets, so it reflects the latest search.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (!topLevelItem(i)->isHidden())
            shown << i;
    return shown;
}

} // namespace markora
