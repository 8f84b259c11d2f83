// Help and preferences: the list of keyboard shortcuts, the shortcut editor that writes the
// user's changes into ~/.markorarc as a hand edit would, and the About box.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config.h"
#include "core/config_file_edit.h"
#include "core/library_versions.h"
#include "core/logger.h"
#include "widgets/shortcut_editor_dialog.h"
#include "widgets/shortcut_entry.h"
#include "widgets/shortcuts_dialog.h"
#include "window/window_helpers.h"

#include <QAction>
#include <QMessageBox>

#include <set>

namespace markora {

namespace {

QList<QKeySequence> sequencesOf(const QStringList& texts)
{
    QList<QKeySequence> keys;
    for (const QString& text : texts) {
        const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

/// The keys as the configuration writes them: null for none, a text for one, a list for more.
Json configValue(const QList<QKeySequence>& keys)
{
    if (keys.isEmpty())
        return nullptr;
    if (keys.size() == 1)
        return keys.front().toString(QKeySequence::PortableText).toStdString();
    Json list = Json::array();
    for (const QKeySequence& key : keys)
        list.push_back(key.toString(QKeySequence::PortableText).toStdString());
    return list;
}

} // namespace

QVector<ShortcutEntry> MainWindow::shortcutEntries() const
{
    const Json shipped = shipped_default_config();
    QVector<ShortcutEntry> entries;
    std::set<const QAction*> listed;
    for (const auto& [name, action] : d->configuredShortcuts) {
        const QByteArray key = name.toLatin1();
        entries.push_back({name, commandText(action->text()), action->shortcuts(),
            sequencesOf(detail::configuredShortcuts(shipped, key.constData()))});
        listed.insert(action);
    }
    // Commands whose keys are fixed (the video's) are listed too, so that a change that would
    // take their keys shows as a conflict.
    for (const QAction* action : findChildren<QAction*>()) {
        if (listed.count(action) || action->shortcuts().isEmpty())
            continue;
        entries.push_back({QString(), commandText(action->text()), action->shortcuts(), action->shortcuts()});
        listed.insert(action);
    }
    return entries;
}

void MainWindow::showShortcuts()
{
    ShortcutsDialog dialog(shortcutEntries(), this);
    dialog.exec();
}

void MainWindow::editShortcuts()
{
    ShortcutEditorDialog dialog(shortcutEntries(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QVector<ShortcutEntry> changed = dialog.changedEntries();
    if (!changed.isEmpty())
        applyShortcuts(changed);
}

bool MainWindow::applyShortcuts(const QVector<ShortcutEntry>& changed)
{
    ConfigEntries entries;
    for (const ShortcutEntry& entry : changed)
        entries.emplace_back(entry.name.toStdString(), configValue(entry.keys));
    const QString path = user_config_path();
    try {
        write_config_entries(path, "shortcuts", entries);
    } catch (const std::exception& e) {
        LOG_ERROR(std::string("Cannot save the shortcuts: ") + e.what());
        errorMessage(tr("无法保存快捷键"),
            tr("%1 未更改：%2").arg(QDir::toNativeSeparators(path), QString::fromStdString(e.what())).toHtmlEscaped());
        return false;
    }

    Json& shortcuts = d->_config["shortcuts"];
    for (const ShortcutEntry& entry : changed) {
        for (const auto& [name, action] : d->configuredShortcuts) {
            if (name != entry.name)
                continue;
            action->setShortcuts(entry.keys);
            // A shortcut works only while its action belongs to a shown widget.
            addAction(action);
        }
        shortcuts[entry.name.toStdString()] = configValue(entry.keys);
    }
    updateZoomHelp();
    status(tr("快捷键已保存到 %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

QString MainWindow::aboutText()
{
    QString rows;
    for (const auto& [name, version] : library_versions())
        rows += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>")
                    .arg(name.toHtmlEscaped(), version.toHtmlEscaped());
    return QStringLiteral("<h3>Markora %1</h3><p>%2</p><p>%3</p><table>%4</table>")
        .arg(QStringLiteral(MARKORA_VERSION), tr("图像标注工具").toHtmlEscaped(),
            tr("基于以下库构建：").toHtmlEscaped(), rows);
}

void MainWindow::about()
{
    QMessageBox::about(this, tr("关于 Markora"), aboutText());
}

} // namespace markora
