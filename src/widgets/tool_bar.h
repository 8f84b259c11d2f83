#pragma once
// The main window's tool bar: every plain action becomes a centred tool button of its own.
#include <QToolBar>

class QAction;

namespace markora {

class ToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ToolBar(const QString& title, QWidget* parent = nullptr);

    /// A QWidgetAction puts its widget into the bar; any other action gets a new QToolButton
    /// (with the bar's tool button style) whose default action it is. Tool buttons are then
    /// centred in their layout items. Use this (or addActions) rather than QWidget::addAction.
    void addAction(QAction* action);
    using QToolBar::addAction;
};

} // namespace markora
