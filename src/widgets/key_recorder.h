#pragma once
// A key sequence recorder that takes one key combination per press, as desktop shortcut
// editors do, and reports it at once: Qt's own recorder waits a second for further chords
// before it tells what was pressed. Escape is not taken: it closes the dialog, as elsewhere.
#include <QKeySequenceEdit>

namespace markora {

class KeyRecorder : public QKeySequenceEdit
{
    Q_OBJECT

public:
    using QKeySequenceEdit::QKeySequenceEdit;

signals:
    /// A key combination was pressed; it is the recorder's sequence now.
    void recorded(const QKeySequence& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace markora
