#pragma once
// One command of the window with its keys, as the shortcut list and the shortcut editor show it.
#include <QKeySequence>
#include <QList>
#include <QString>

namespace markora {

struct ShortcutEntry
{
    /// Its name under `shortcuts` in the configuration; empty for keys the user cannot change.
    QString name;
    /// The command as the menus name it, without mnemonic marks.
    QString command;
    QList<QKeySequence> keys;
    /// The keys the shipped configuration gives it.
    QList<QKeySequence> defaults;

    bool editable() const { return !name.isEmpty(); }
};

/// The keys as the menus show them, "Ctrl+S, F2"; empty for none.
QString keysText(const QList<QKeySequence>& keys);

/// Whether pressing one of the sequences can start the other: the same keys, or one the first
/// chords of the other, which leaves Qt unable to tell which command is meant.
bool keysCollide(const QKeySequence& a, const QKeySequence& b);

/// A menu text as a list shows it: mnemonic marks gone, its lines joined.
QString commandText(const QString& menuText);

} // namespace markora
