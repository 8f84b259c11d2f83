/*
 * Turns plain values into icons, buttons and actions, fills menus and tool bars from lists, and
 * supplies a label validator and a formatter for key texts. Button and action builders both get
 * their images through newIcon, which registers the compiled-in icon resource before looking
 * anything up. A null icon or tip string means the caller gave none, and an empty slot leaves the
 * signal unconnected.
 */
#include "widgets/qt_helpers.h"

#include "widgets/tool_bar.h"

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QToolBar>

// The icon resource is compiled into this static library, so it must be registered by hand.
static void initIconResource()
{
    // Q_INIT_RESOURCE declares an external function, so it has to stand in a function outside any
    // namespace; inside markora the name would not link.
    Q_INIT_RESOURCE(icons);
}

namespace markora {

namespace {

void ensureIconResource()
{
    // The initialiser of a static local runs once, on the first call; the comma expression
    // registers the resource and then yields true.
    static const bool done = (initIconResource(), true);
    Q_UNUSED(done);
}

/// False for empty sequences and for texts Qt reads as an unknown key.
bool readable(const QKeySequence& seq)
{
    if (seq.isEmpty())
        return false;
    // A sequence can hold several chords, and one unknown key spoils it. The modifiers are masked
    // off first, so an unknown key is also found when Ctrl or Shift is part of the chord.
    for (int i = 0; i < seq.count(); ++i)
        if ((seq[uint(i)] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown)
            return false;
    return true;
}

} // namespace

QIcon newIcon(const QString& icon)
{
    // Has to precede the exists() test, which finds ":/icons" paths only once the resource is
    // registered.
    ensureIconResource();
    const QString path = QStringLiteral(":/icons/%1.png").arg(icon);
    if (icon.isEmpty() || !QFile::exists(path))
        return QIcon();
    return QIcon(path);
}

QPushButton* newButton(const QString& text, const QString& icon, std::function<void()> slot)
{
    auto* button = new QPushButton(text);
    if (!icon.isNull())
        button->setIcon(newIcon(icon));
    // Calling an empty std::function throws, so it is never connected.
    if (slot)
        QObject::connect(button, &QPushButton::clicked, button, [slot = std::move(slot)] { slot(); });
    return button;
}

QAction* newAction(QObject* parent, const QString& text, ActionSlot slot, const QStringList& shortcut,
    const QString& icon, const QString& tip, bool checkable, bool enabled, bool checked)
{
    auto* action = new QAction(text, parent);
    if (!icon.isNull()) {
        // Works on a copy, so the action keeps its one-line text: "Open Dir" gets the icon text
        // "Open", line break, "Dir".
        action->setIconText(QString(text).replace(QLatin1Char(' '), QLatin1Char('\n')));
        action->setIcon(newIcon(icon));
    }
    QList<QKeySequence> sequences;
    for (const QString& s : shortcut) {
        QKeySequence seq(s);
        if (readable(seq))
            sequences.append(seq);
    }
    if (sequences.size() == 1 && shortcut.size() == 1)
        action->setShortcut(sequences.first());
    else if (!sequences.isEmpty())
        action->setShortcuts(sequences);
    if (!tip.isNull()) {
        action->setToolTip(tip);
        action->setStatusTip(tip);
    }
    if (slot)
        QObject::connect(action, &QAction::triggered, action, [slot](bool c) { slot(c); });
    if (checkable)
        action->setCheckable(true);
    action->setEnabled(enabled);
    // setChecked does not emit triggered, so the initial state does not run the slot connected
    // above.
    action->setChecked(checked);
    return action;
}

void addActions(QWidget* widget, const QList<ActionEntry>& actions)
{
    auto* menu = qobject_cast<QMenu*>(widget);
    auto* bar = qobject_cast<QToolBar*>(widget);
    auto* ownBar = qobject_cast<ToolBar*>(widget);
    for (QObject* entry : actions) {
        if (!entry) {
            if (menu)
                menu->addSeparator();
            else if (bar)
                bar->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (auto* sub = qobject_cast<QMenu*>(entry)) {
            if (menu) {
                menu->addMenu(sub);
                continue;
            }
            // Only a menu nests a sub-menu; elsewhere the action that opens it is added instead.
            action = sub->menuAction();
        } else {
            action = qobject_cast<QAction*>(entry);
        }
        if (!action)
            continue;
        // QWidget::addAction is not virtual, so ToolBar's own way is reached only through a
        // ToolBar pointer.
        if (ownBar)
            ownBar->addAction(action);
        else
            widget->addAction(action);
    }
}

QRegExpValidator* labelValidator()
{
    return new QRegExpValidator(QRegExp(QStringLiteral("^[^ \\t].+")), nullptr);
}

QString fmtShortcut(const QString& text)
{
    // "Ctrl+Shift+S" splits at index 4 into a bold "Ctrl" and a bold "Shift+S".
    const int plus = text.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return QStringLiteral("<b>%1</b>").arg(text);
    return QStringLiteral("<b>%1</b>+<b>%2</b>").arg(text.left(plus), text.mid(plus + 1));
}

} // namespace markora
