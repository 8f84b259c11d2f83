#pragma once
// One tool bar button for a family of tools (the shape types to draw): it shows the member
// chosen last, a click runs that one, and the arrow beside it offers them all.
#include <QList>
#include <QToolButton>

class QAction;

namespace markora {

class ToolChoiceButton : public QToolButton
{
    Q_OBJECT

public:
    /// `choices` are not owned; the first is shown until another is triggered or checked.
    explicit ToolChoiceButton(const QList<QAction*>& choices, QWidget* parent = nullptr);

    /// The member a click on the button runs.
    QAction* current() const { return _current; }

private:
    void choose(QAction* action);
    /// Text, icon and tip of the current member; enabled while any member is; checked while
    /// any member is, so the family's button shows that one of its tools is active.
    void follow();

    QList<QAction*> _choices;
    QAction* _current = nullptr;
};

} // namespace markora
