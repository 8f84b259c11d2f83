#pragma once
// Small builders the window uses to make icons, buttons and actions from a few values,
// to fill menus and tool bars from lists, and to validate and format texts.
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <utility>

class QAction;
class QObject;
class QPushButton;
class QRegExpValidator;
class QWidget;

namespace markora {

/// What an action runs when triggered: a callable taking the checked state, or taking nothing.
class ActionSlot
{
public:
    ActionSlot() = default;
    ActionSlot(std::nullptr_t) { }
    template <typename F, std::enable_if_t<std::is_invocable_v<F&, bool>, int> = 0>
    ActionSlot(F f)
        : _fn(std::move(f))
    {
    }
    template <typename F, std::enable_if_t<!std::is_invocable_v<F&, bool> && std::is_invocable_v<F&>, int> = 0>
    ActionSlot(F f)
        : _fn([f = std::move(f)](bool) mutable { f(); })
    {
    }

    explicit operator bool() const { return bool(_fn); }
    void operator()(bool checked) const { _fn(checked); }

private:
    std::function<void(bool)> _fn;
};

/// The icon ":/icons/NAME.png"; a name without image gives an empty icon (no error).
QIcon newIcon(const QString& icon);

/// A push button with `text`, the named icon when given, `clicked` connected to `slot` when given.
QPushButton* newButton(const QString& text, const QString& icon = QString(), std::function<void()> slot = {});

/// An action of `parent`. With an icon its icon text is `text` with each blank turned into a
/// line break. One shortcut is set with setShortcut, several with setShortcuts; unreadable
/// ones are dropped. A tip is both tool tip and status tip. Checkable, enabled and checked are
/// applied in that order, so `checked` has no effect on an action that is not checkable.
QAction* newAction(QObject* parent, const QString& text, ActionSlot slot = {}, const QStringList& shortcut = {},
    const QString& icon = QString(), const QString& tip = QString(), bool checkable = false, bool enabled = true,
    bool checked = false);

/// One entry of `addActions`: an action, a sub-menu (QMenu), or nullptr for a separator.
using ActionEntry = QObject*;

/// Adds the entries in order to a QMenu or a QToolBar: nullptr adds a separator, a QMenu a
/// sub-menu, any other entry an action (a ToolBar adds it its own way).
void addActions(QWidget* widget, const QList<ActionEntry>& actions);

/// A validator (without parent) for label texts: first character neither blank nor tab,
/// at least one more character after it.
QRegExpValidator* labelValidator();

/// "Ctrl+Wheel" -> "<b>Ctrl</b>+<b>Wheel</b>"; only the first "+" splits. A text without
/// "+" is the key alone: "<b>text</b>".
QString fmtShortcut(const QString& text);

} // namespace markora
