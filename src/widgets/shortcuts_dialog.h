#pragma once
// Help > Keyboard Shortcuts: every command with the keys it answers to now, with a search box.
#include "widgets/shortcut_entry.h"

#include <QDialog>
#include <QVector>

class QLineEdit;

namespace markora {

class ShortcutTable;

class ShortcutsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShortcutsDialog(const QVector<ShortcutEntry>& entries, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return _search; }
    ShortcutTable* table() const { return _table; }

private:
    QLineEdit* _search = nullptr;
    ShortcutTable* _table = nullptr;
};

/// The search box of a shortcut dialog: typing narrows the table at once.
QLineEdit* newShortcutSearchBox(ShortcutTable* table, QWidget* parent);

} // namespace markora
