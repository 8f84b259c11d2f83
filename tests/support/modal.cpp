/*
 * Polls with a chain of 10 ms single-shot timers until a modal widget is active or the timeout
 * passes; each link shares one callable and one clock.
 */
#include "modal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace markora::test {
namespace {
bool g_answered = false;

void poll(std::shared_ptr<std::function<void(QWidget*)>> answer, std::shared_ptr<QElapsedTimer> clock, int timeoutMs)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Set before the call: an answer that schedules the next one resets the flag, and setting
        // it afterwards would undo that.
        g_answered = true;
        (*answer)(modal);
        return;
    }
    if (clock->elapsed() > timeoutMs)
        return;
    QTimer::singleShot(10, [=] { poll(answer, clock, timeoutMs); });
}
} // namespace

void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    g_answered = false;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(answer));
    QTimer::singleShot(0, [=] { poll(shared, clock, timeoutMs); });
}

bool lastModalAnswered() { return g_answered; }

} // namespace markora::test
