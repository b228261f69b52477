#pragma once

// A wait on the event loop that needs only QCoro's headers (its compiled timer awaiter is not
// available on every platform we build for). The timer is precise: a coarse one may fire 5 %
// early, and the polling and retry spacings are read off in whole seconds.

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>

namespace tremolark {

inline QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    // Not qCoro(&timer, &QTimer::timeout): that signal's private tag reaches QCoro's functor as
    // a reference bound to null. The timer lives in the waiting frame, so a wait that is
    // destroyed is never resumed.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    struct Timeout {
        QTimer &timer;
        std::chrono::milliseconds duration;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) {
            QObject::connect(&timer, &QTimer::timeout, &timer, [waiter] { waiter.resume(); });
            timer.start(duration);
        }
        void await_resume() const noexcept {}
    };
    co_await Timeout{timer, duration};
}

}  // namespace tremolark
