#include "widgets/key_recorder.h"

#include <QKeyEvent>

namespace markora {

void KeyRecorder::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves the dialog, as everywhere else in it; the canvas needs it to cancel anyway.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return; // a modifier alone is no shortcut yet
    default:
        break;
    }
    const QKeySequence key = keySequence();
    // Setting the sequence ends the recording, so the next press starts a new one.
    setKeySequence(key);
    emit recorded(key);
}

} // namespace markora
