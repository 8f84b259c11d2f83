#include "widgets/shortcut_entry.h"

#include <QStringList>

namespace markora {

QString keysText(const QList<QKeySequence>& keys)
{
    QStringList texts;
    for (const QKeySequence& key : keys)
        if (!key.isEmpty())
            texts << key.toString(QKeySequence::NativeText);
    return texts.join(QStringLiteral(", "));
}

bool keysCollide(const QKeySequence& a, const QKeySequence& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.matches(b) != QKeySequence::NoMatch || b.matches(a) != QKeySequence::NoMatch;
}

QString commandText(const QString& menuText)
{
    QString text;
    for (int i = 0; i < menuText.size(); ++i) {
        const QChar c = menuText[i];
        if (c == QLatin1Char('&')) {
            // "&&" is a literal ampersand; a single one marks the mnemonic.
            if (i + 1 < menuText.size() && menuText[i + 1] == QLatin1Char('&'))
                text += menuText[++i];
            continue;
        }
        if (c == QLatin1Char('\n')) {
            // Words of a Latin script keep a blank between them; Chinese lines join directly.
            const bool latin = !text.isEmpty() && text.back().script() == QChar::Script_Latin;
            if (latin)
                text += QLatin1Char(' ');
            continue;
        }
        text += c;
    }
    return text;
}

} // namespace markora
