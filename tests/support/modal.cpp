/*
 * Polls through single-shot timers for an active modal widget and passes it to a callback once,
 * sharing one answered flag and one cancellation counter across calls.
 */
#include "modal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace markora::test {
namespace {
bool g_answered = false;
/// Answers scheduled before the last stopAnsweringModals() give up.
unsigned g_generation = 0;

void poll(std::shared_ptr<std::function<void(QWidget*)>> answer, std::shared_ptr<QElapsedTimer> clock, int timeoutMs,
    unsigned generation)
{
    // A wait begun at generation 0 ends here once a stop has made it 1.
    if (generation != g_generation)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        g_answered = true;
        (*answer)(modal);
        return;
    }
    // Checked after the widget, so a late poll still answers a dialog already open.
    if (clock->elapsed() > timeoutMs)
        return;
    QTimer::singleShot(10, [=] { poll(answer, clock, timeoutMs, generation); });
}
} // namespace

void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    g_answered = false;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(answer));
    const unsigned generation = g_generation;
    // Captured by value, since this function returns before the first poll runs.
    QTimer::singleShot(0, [=] { poll(shared, clock, timeoutMs, generation); });
}

void stopAnsweringModals()
{
    ++g_generation;
}

bool lastModalAnswered()
{
    return g_answered;
}

} // namespace markora::test
