#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <vector>

namespace tremolark::testing {

// Every timer of the main thread that fires while it lives, with the interval and precision it
// was started with, as the event loop itself reports them: so a test can tell which waits a
// run made, and that each was as precise as it must be, without measuring any time.
class TimerWatch : public QObject {
public:
    struct Fired {
        std::chrono::milliseconds interval;
        Qt::TimerType type;
    };

    TimerWatch() { QCoreApplication::instance()->installEventFilter(this); }

    // The precision of each firing of a timer of this interval, in order.
    std::vector<Qt::TimerType> typesOf(std::chrono::milliseconds interval) const {
        std::vector<Qt::TimerType> types;
        for (const Fired &fired : m_fired)
            if (fired.interval == interval)
                types.push_back(fired.type);
        return types;
    }

protected:
    // Seen before the timer's own handler runs, while the timer is still registered.
    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (event->type() != QEvent::Timer)
            return false;
        const int id = static_cast<QTimerEvent *>(event)->timerId();
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(receiver->thread()))
            for (const QAbstractEventDispatcher::TimerInfo &timer : dispatcher->registeredTimers(receiver))
                if (timer.timerId == id)
                    m_fired.push_back({std::chrono::milliseconds(timer.interval), timer.timerType});
        return false;
    }

private:
    std::vector<Fired> m_fired;
};

}  // namespace tremolark::testing
