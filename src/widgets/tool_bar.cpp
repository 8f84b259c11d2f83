/*
 * Creates the tool buttons for the bar's plain actions and fits their text, size and alignment to
 * the bar's button style. addAction looks each action up in _alternatives, so setAlternatives has
 * to run before the primary action is added. The style is read during the call as well: one set
 * later changes neither the texts nor the size policies of buttons already added here.
 */
#include "widgets/tool_bar.h"

#include "widgets/tool_choice_button.h"

#include <QAction>
#include <QLayout>
#include <QToolButton>
#include <QWidgetAction>

namespace markora {

ToolBar::ToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
    layout()->setSpacing(0);
    layout()->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

void ToolBar::setAlternatives(QAction* primary, const QList<QAction*>& alternatives)
{
    _alternatives.insert(primary, alternatives);
}

void ToolBar::fitTextToStyle(QAction* action) const
{
    // The action's own icon text is rewritten, so "Create\nPolygon" turns into "Create Polygon"
    // for other users of the action too.
    if (toolButtonStyle() == Qt::ToolButtonTextBesideIcon && action->iconText().contains(QLatin1Char('\n')))
        action->setIconText(action->iconText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void ToolBar::addAction(QAction* action)
{
    if (qobject_cast<QWidgetAction*>(action)) {
        QToolBar::addAction(action);
    } else {
        QToolButton* button = nullptr;
        const auto alternatives = _alternatives.constFind(action);
        if (alternatives != _alternatives.constEnd()) {
            // The primary goes first because ToolChoiceButton shows the first choice until another
            // is triggered or checked.
            const QList<QAction*> choices = QList<QAction*> {action} + *alternatives;
            for (QAction* choice : choices)
                fitTextToStyle(choice);
            button = new ToolChoiceButton(choices);
        } else {
            fitTextToStyle(action);
            button = new QToolButton;
            button->setDefaultAction(action);
        }
        button->setToolButtonStyle(toolButtonStyle());
        // Beside their icons, the texts read as a list: the buttons take the bar's whole width,
        // which puts the icons in one column.
        if (toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        addWidget(button);
    }
    // An empty alignment lets a button fill its layout item; AlignCenter keeps it at its preferred
    // size in the middle.
    const Qt::Alignment alignment
        = toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? Qt::Alignment() : Qt::AlignCenter;
    QLayout* lay = layout();
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* item = lay->itemAt(i);
        if (item && qobject_cast<QToolButton*>(item->widget()))
            item->setAlignment(alignment);
    }
}

} // namespace markora
