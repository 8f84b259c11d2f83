#include "widgets/key_recorder.h"

#include <QKeyEvent>

namespace markora {

void KeyRecorder::keyPressEvent(QKeyEvent* event)
{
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
