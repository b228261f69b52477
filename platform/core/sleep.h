#pragma once

// A wait on the event loop that needs only QCoro's headers (its compiled timer awaiter is not
// available on every platform we build for). The timer is precise: a coarse one may fire 5 %
// early, and the polling and retry spacings are read off in whole seconds.

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace tremolark {

inline QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}

}  // namespace tremolark
