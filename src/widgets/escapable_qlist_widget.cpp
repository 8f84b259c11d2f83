/*
 * Clears the list's selection on Escape or on a press where there is no row, after QListWidget has
 * handled the event itself.
 */
#include "widgets/escapable_qlist_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace markora {

void EscapableQListWidget::keyPressEvent(QKeyEvent* event)
{
    QListWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        clearSelection();
}

void EscapableQListWidget::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (!indexAt(event->pos()).isValid())
        clearSelection();
}

} // namespace markora
