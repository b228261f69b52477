#pragma once

// A wait on the event loop that needs only QCoro's headers (its compiled timer awaiter is not
// available on every platform we build for). The timer is precise: a coarse one may fire 5 %
// early, and the polling and retry spacings are read off in whole seconds.

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>

namespace tremolark {

inline QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Not qCoro(&timer, &QTimer::timeout): its queued call hands the signal's private
    // argument on as a null reference. A slot without arguments takes none; queued, it resumes
    // from the event loop rather than inside the timer's own signal, and goes with the timer
    // if the wait is dropped first.
    struct Timeout {
        QTimer &timer;
        std::chrono::milliseconds duration;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            QObject::connect(&timer, &QTimer::timeout, &timer, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            timer.start(duration);
        }
        void await_resume() const noexcept {}
    };
    co_await Timeout{timer, duration};
}

}  // namespace tremolark
