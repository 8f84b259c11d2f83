#pragma once
// The main window's tool bar: every plain action becomes a tool button of its own, and
// a family of actions can share one button with a menu.
#include <QHash>
#include <QList>
#include <QToolBar>

class QAction;

namespace markora {

class ToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ToolBar(const QString& title, QWidget* parent = nullptr);

    /// A QWidgetAction puts its widget into the bar; any other action gets a new QToolButton
    /// (with the bar's tool button style) whose default action it is, or, for an action given
    /// alternatives, a ToolChoiceButton. Tool buttons are then centred in their layout items;
    /// with the text beside the icon they fill the bar's width instead, and a text broken over
    /// lines (for under the icon) shows on one. Use this (or addActions), not QWidget::addAction.
    void addAction(QAction* action);
    using QToolBar::addAction;

    /// The button that `primary` gets from later addAction calls also offers `alternatives`.
    void setAlternatives(QAction* primary, const QList<QAction*>& alternatives);

private:
    void fitTextToStyle(QAction* action) const;

    QHash<QAction*, QList<QAction*>> _alternatives;
};

} // namespace markora
