#include "widgets/tool_choice_button.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace markora {

ToolChoiceButton::ToolChoiceButton(const QList<QAction*>& choices, QWidget* parent)
    : QToolButton(parent)
    , _choices(choices)
    , _current(choices.value(0))
{
    auto* menu = new QMenu(this);
    for (QAction* action : _choices) {
        menu->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { choose(action); });
        connect(action, &QAction::changed, this, [this, action] {
            // A member checked from elsewhere (a shortcut, the Edit menu) becomes the one shown.
            if (action->isChecked() && action != _current)
                _current = action;
            follow();
        });
    }
    setMenu(menu);
    setPopupMode(QToolButton::MenuButtonPopup);
    setCheckable(true);
    connect(this, &QToolButton::clicked, this, [this] {
        // The click has toggled the button; what it shows is the state of the members.
        follow();
        if (_current)
            _current->trigger();
    });
    follow();
}

void ToolChoiceButton::choose(QAction* action)
{
    _current = action;
    follow();
}

void ToolChoiceButton::follow()
{
    if (!_current)
        return;
    setText(_current->iconText());
    setIcon(_current->icon());
    setToolTip(_current->toolTip());
    setStatusTip(_current->statusTip());
    const auto any = [this](bool (QAction::*state)() const) {
        return std::any_of(_choices.begin(), _choices.end(), [state](QAction* a) { return (a->*state)(); });
    };
    setEnabled(any(&QAction::isEnabled));
    setChecked(any(&QAction::isChecked));
}

} // namespace markora
