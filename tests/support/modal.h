#pragma once
// Answers modal dialogs in tests: production code calls Qt's modal functions directly,
// so a test arranges the answer before triggering the code that opens the dialog.
#include <QWidget>
#include <functional>

namespace markora::test {

/// Waits (polling the event loop) until a modal widget appears, then calls `answer` on it.
/// Returns at once; the answer runs from a timer while the dialog's own event loop spins.
void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 5000);

/// Stops every answer still waiting for its modal widget, for a test that has shown that none
/// came: a waiting answer would otherwise take the next test's dialog.
void stopAnsweringModals();

/// Whether the last scheduled answer found a modal widget.
bool lastModalAnswered();

} // namespace markora::test
