/*
 * Edits a working copy of the shortcut entries and reports only what differs at the end. Table
 * rows, _given and _pending share one index, so the current row tells which entry the two
 * recorders show and change. A recorded or cleared key goes through setKey into _pending, then to
 * the table's key column, and updateConflicts compares the commands again. That pass sets the red
 * marks, the message under the table and _blocking, which governs both the OK button and accept().
 * The caller's entries stay as they were; it picks up the result from changedEntries.
 */
#include "widgets/shortcut_editor_dialog.h"

#include "widgets/key_recorder.h"
#include "widgets/shortcut_table.h"
#include "widgets/shortcuts_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace markora {

namespace {

/// The keys with empty and repeated sequences left out.
QList<QKeySequence> cleaned(const QList<QKeySequence>& keys)
{
    QList<QKeySequence> out;
    // The first of equal sequences stays and the order is kept: F2, empty, F2 becomes F2 alone.
    for (const QKeySequence& key : keys)
        if (!key.isEmpty() && !out.contains(key))
            out << key;
    return out;
}

} // namespace

ShortcutEditorDialog::ShortcutEditorDialog(const QVector<ShortcutEntry>& entries, QWidget* parent)
    : QDialog(parent)
    , _given(entries)
    , _pending(entries)
{
    setWindowTitle(tr("键盘快捷键"));
    _table = new ShortcutTable(entries, this);
    _search = newShortcutSearchBox(_table, this);
    auto* panel = new QWidget(this);
    buildKeyPanel(panel);
    _conflicts = new QLabel(this);
    _conflicts->setObjectName(QStringLiteral("shortcutConflicts"));
    _conflicts->setWordWrap(true);
    // Command names and keys are shown literally, even where they contain characters such as "<".
    _conflicts->setTextFormat(Qt::PlainText);
    _conflicts->setStyleSheet(QStringLiteral("color: #c00000;"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    _ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_search);
    layout->addWidget(_table, 1);
    layout->addWidget(panel);
    layout->addWidget(_conflicts);
    layout->addWidget(buttons);

    // Connected before a row is chosen, and after buildKeyPanel, because showCurrent writes to the
    // recorders and buttons made there.
    connect(_table, &QTreeWidget::currentItemChanged, this, [this] { showCurrent(); });
    if (_table->topLevelItemCount() > 0)
        _table->setCurrentItem(_table->topLevelItem(0));
    // With an empty table no row change is signalled; this call then leaves the recorders and
    // their buttons disabled.
    showCurrent();
    updateConflicts();
    resize(620, 700);
    _search->setFocus();
}

void ShortcutEditorDialog::buildKeyPanel(QWidget* panel)
{
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    const QString labels[2] = {tr("快捷键："), tr("备用快捷键：")};
    // The slot number is also the position in the entry's key list: 0 the shortcut, 1 the
    // alternative.
    for (int slot = 0; slot < 2; ++slot) {
        _edits[slot] = new KeyRecorder(panel);
        _edits[slot]->setObjectName(slot == 0 ? QStringLiteral("primaryKeys") : QStringLiteral("alternativeKeys"));
        _clear[slot] = new QPushButton(tr("清除"), panel);
        grid->addWidget(new QLabel(labels[slot], panel), slot, 0);
        grid->addWidget(_edits[slot], slot, 1);
        grid->addWidget(_clear[slot], slot, 2);
        connect(
            _edits[slot], &KeyRecorder::recorded, this, [this, slot](const QKeySequence& key) { setKey(slot, key); });
        // Clear changes the sequence without a key press.
        connect(_edits[slot], &QKeySequenceEdit::keySequenceChanged, this,
            [this, slot](const QKeySequence& key) { setKey(slot, key); });
        // Clearing emits keySequenceChanged with an empty sequence; setKey stores it and cleaned()
        // drops it from the list.
        connect(_clear[slot], &QPushButton::clicked, _edits[slot], &QKeySequenceEdit::clear);
    }
    _restore = new QPushButton(tr("恢复默认"), panel);
    grid->addWidget(_restore, 2, 1, 1, 2, Qt::AlignRight);
    connect(_restore, &QPushButton::clicked, this, [this] { restoreDefault(); });
}

void ShortcutEditorDialog::showCurrent()
{
    const int index = _table->currentIndex();
    const bool editable = index >= 0 && _pending[index].editable();
    // setKeySequence emits keySequenceChanged, which leads to setKey; the flag makes setKey return
    // at once while another row is being loaded.
    _showing = true;
    for (int slot = 0; slot < 2; ++slot) {
        // value() gives an empty sequence for a slot the entry has no key for, where operator[]
        // would need a valid index.
        _edits[slot]->setKeySequence(editable ? _pending[index].keys.value(slot) : QKeySequence());
        _edits[slot]->setEnabled(editable);
        _clear[slot]->setEnabled(editable);
    }
    _restore->setEnabled(editable);
    _showing = false;
}

void ShortcutEditorDialog::setKey(int slot, const QKeySequence& key)
{
    const int index = _table->currentIndex();
    if (_showing || index < 0 || !_pending[index].editable())
        return;
    QList<QKeySequence> keys = _pending[index].keys;
    // Padding makes keys[slot] valid for a command with fewer than two keys: with F2 alone,
    // recording Ctrl+R in slot 1 gives F2, Ctrl+R.
    while (keys.size() < 2)
        keys << QKeySequence();
    keys[slot] = key;
    _pending[index].keys = cleaned(keys);
    _table->showKeys(index, _pending[index].keys);
    updateConflicts();
}

void ShortcutEditorDialog::restoreDefault()
{
    const int index = _table->currentIndex();
    if (index < 0 || !_pending[index].editable())
        return;
    _pending[index].keys = _pending[index].defaults;
    _table->showKeys(index, _pending[index].keys);
    // Reloads the recorders under _showing, so setKey does not run; the table and the conflicts
    // are therefore updated here directly.
    showCurrent();
    updateConflicts();
}

QString ShortcutEditorDialog::conflictLine(
    const QKeySequence& a, const QKeySequence& b, const QString& first, const QString& second)
{
    const QString aText = a.toString(QKeySequence::NativeText);
    // Expects a to belong to first and b to second. Equal keys need to be named only once; Ctrl+K
    // against Ctrl+K, Ctrl+S takes the other message, which names both.
    if (a == b)
        return tr("%1 同时是“%2”和“%3”的快捷键").arg(aText, first, second);
    // One starts the other: after its first chords Qt cannot tell which command is meant.
    return tr("%1 和 %2 冲突：“%3”和“%4”").arg(aText, b.toString(QKeySequence::NativeText), first, second);
}

// Visits each pair of commands once, since j starts after i: three commands give 0-1, 0-2 and 1-2.
// Keys within one command are not compared with each other.
void ShortcutEditorDialog::updateConflicts()
{
    QStringList lines;
    QSet<int> marked;
    QHash<int, QString> why;
    _blocking = false;
    for (int i = 0; i < _pending.size(); ++i) {
        for (int j = i + 1; j < _pending.size(); ++j) {
            for (const QKeySequence& a : _pending[i].keys) {
                for (const QKeySequence& b : _pending[j].keys) {
                    if (!keysCollide(a, b))
                        continue;
                    const QString line = conflictLine(a, b, _pending[i].command, _pending[j].command);
                    lines << line;
                    marked << i << j;
                    // A row with several conflicts keeps the last line found as its tip; the label
                    // below lists them all.
                    why[i] = why[j] = line;
                    // A conflict already among the given keys is shown but does not lock OK; it
                    // blocks once either command's keys differ from those given.
                    if (_pending[i].keys != _given[i].keys || _pending[j].keys != _given[j].keys)
                        _blocking = true;
                }
            }
        }
    }
    _table->markConflicts(marked, why);
    _conflicts->setText(lines.join(QLatin1Char('\n')));
    _conflicts->setVisible(!lines.isEmpty());
    _ok->setEnabled(!_blocking);
}

QVector<ShortcutEntry> ShortcutEditorDialog::changedEntries() const
{
    QVector<ShortcutEntry> changed;
    // The lists are compared in order, so swapping shortcut and alternative counts as a change,
    // while a key changed and then set back does not.
    for (int i = 0; i < _pending.size(); ++i)
        if (_pending[i].editable() && _pending[i].keys != _given[i].keys)
            changed << _pending[i];
    return changed;
}

QString ShortcutEditorDialog::conflictText() const
{
    return _conflicts->text();
}

void ShortcutEditorDialog::accept()
{
    // A disabled OK button does not stop a direct call of accept(), so the rule is enforced here
    // as well.
    if (_blocking)
        return;
    QDialog::accept();
}

} // namespace markora
