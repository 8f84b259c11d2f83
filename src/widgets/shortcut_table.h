#pragma once
// The commands of the window with their keys, one row each, narrowed by a search text.
#include "widgets/shortcut_entry.h"

#include <QSet>
#include <QTreeWidget>
#include <QVector>

namespace markora {

class ShortcutTable : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ShortcutTable(const QVector<ShortcutEntry>& entries, QWidget* parent = nullptr);

    /// Shows the keys of the entry at `index` (in the order given).
    void showKeys(int index, const QList<QKeySequence>& keys);
    /// Marks the rows of `indexes` as sharing keys with another command; `why` by index as tip.
    void markConflicts(const QSet<int>& indexes, const QHash<int, QString>& why = {});
    /// Shows only the rows whose command, keys or setting name contain `text` (any case).
    void filter(const QString& text);
    /// The index of the entry of the current row; -1 for none.
    int currentIndex() const;
    /// The entries of the rows not hidden by the filter, in row order.
    QList<int> shownIndexes() const;
    QTreeWidgetItem* rowOf(int index) const;

private:
    QString _filter;
};

} // namespace markora
