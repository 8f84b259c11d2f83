/*
 * Shows the shortcut table read-only under a search box, and supplies that box to the shortcut
 * editor as well. Typing goes straight from the box to the table's filter.
 */
#include "widgets/shortcuts_dialog.h"

#include "widgets/shortcut_table.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace markora {

QLineEdit* newShortcutSearchBox(ShortcutTable* table, QWidget* parent)
{
    auto* search = new QLineEdit(parent);
    search->setObjectName(QStringLiteral("shortcutSearch"));
    // A free function has no tr() of its own, so the translation context is named explicitly.
    search->setPlaceholderText(QCoreApplication::translate("markora::ShortcutsDialog", "搜索命令或按键"));
    search->setClearButtonEnabled(true);
    // The connection ends by itself when either the box or the table is destroyed.
    QObject::connect(search, &QLineEdit::textChanged, table, &ShortcutTable::filter);
    return search;
}

ShortcutsDialog::ShortcutsDialog(const QVector<ShortcutEntry>& entries, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("键盘快捷键"));
    _table = new ShortcutTable(entries, this);
    _search = newShortcutSearchBox(_table, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so rejected is the signal it raises.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_search);
    layout->addWidget(_table);
    layout->addWidget(buttons);
    resize(560, 640);
    _search->setFocus();
}

} // namespace markora
