/*
 * Lays out a tool bar without margins or spacing and wraps plain actions in tool buttons that it
 * centres after each addition.
 */
#include "widgets/tool_bar.h"

#include <QLayout>
#include <QToolButton>
#include <QWidgetAction>

namespace markora {

ToolBar::ToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent)
{
    layout()->setSpacing(0);
    layout()->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

void ToolBar::addAction(QAction* action)
{
    if (qobject_cast<QWidgetAction*>(action)) {
        QToolBar::addAction(action);
    } else {
        auto* button = new QToolButton;
        button->setDefaultAction(action);
        // QToolBar does not apply its style to buttons added as widgets, so it is copied here; a
        // later change of the bar's style does not reach this button.
        button->setToolButtonStyle(toolButtonStyle());
        addWidget(button);
    }
    QLayout* lay = layout();
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* item = lay->itemAt(i);
        if (item && qobject_cast<QToolButton*>(item->widget()))
            item->setAlignment(Qt::AlignCenter);
    }
}

} // namespace markora
