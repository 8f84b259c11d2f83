#pragma once
// Preferences > Keyboard Shortcuts: the commands with their keys; the row chosen takes a new
// shortcut and an alternative one, recorded from the keyboard. Keys that two commands would
// share are shown at once, and OK stays unavailable while a changed command shares keys.
#include "widgets/shortcut_entry.h"

#include <QDialog>
#include <QVector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace markora {

class KeyRecorder;
class ShortcutTable;

class ShortcutEditorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShortcutEditorDialog(const QVector<ShortcutEntry>& entries, QWidget* parent = nullptr);

    /// The entries whose keys differ from those given, with their new keys, in table order.
    QVector<ShortcutEntry> changedEntries() const;
    /// What the dialog says about shared keys; empty when no command shares keys.
    QString conflictText() const;

    /// Refused while a changed command shares keys with another one.
    void accept() override;

    QLineEdit* searchBox() const { return _search; }
    ShortcutTable* table() const { return _table; }
    /// The recorder of the chosen command's first shortcut (0) or its alternative (1).
    KeyRecorder* keyEdit(int slot) const { return _edits[slot]; }
    QPushButton* clearButton(int slot) const { return _clear[slot]; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* restoreDefaultButton() const { return _restore; }

private:
    void buildKeyPanel(QWidget* panel);
    /// Fills the recorders with the keys of the current row.
    void showCurrent();
    void setKey(int slot, const QKeySequence& key);
    void restoreDefault();
    void updateConflicts();
    static QString conflictLine(
        const QKeySequence& a, const QKeySequence& b, const QString& first, const QString& second);

    QVector<ShortcutEntry> _given;
    QVector<ShortcutEntry> _pending;
    QLineEdit* _search = nullptr;
    ShortcutTable* _table = nullptr;
    KeyRecorder* _edits[2] = {nullptr, nullptr};
    QPushButton* _clear[2] = {nullptr, nullptr};
    QPushButton* _restore = nullptr;
    QLabel* _conflicts = nullptr;
    QPushButton* _ok = nullptr;
    /// Set while the recorders are filled from the row, so that filling them changes nothing.
    bool _showing = false;
    bool _blocking = false;
};

} // namespace markora
