#pragma once

// How long-running work learns that the object which started it has gone, and how work is
// started that nobody waits for. Used by the services and the screens alike.

#include "core/failure.h"

#include <QDebug>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <utility>

namespace tremolark {

// Held by a coroutine and checked after every co_await: false once its owner has ended.
// Cheap to copy; never keeps the owner alive.
class Guard {
public:
    explicit operator bool() const { return !m_token.expired(); }

private:
    friend class Lifetime;
    explicit Guard(std::weak_ptr<const int> token) : m_token(std::move(token)) {}

    std::weak_ptr<const int> m_token;
};

// A member of a service or a screen. Its guards expire at end() (a service's dispose) or
// when the owner is destroyed, whichever comes first.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    Guard guard() const { return Guard(m_token); }
    void end() { m_token.reset(); }
    bool ended() const { return !m_token; }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

namespace detail {

template <typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString context) {
    try {
        co_await std::move(task);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("⚠️ %1 failed with nobody waiting for it: %2")
                                  .arg(context, failureText(std::current_exception()));
    }
}

}  // namespace detail

// Lets a task run on without anyone waiting for it (a slot, a listener, a constructor).
// A failure it throws is not lost silently: one debug line names the context and the
// failure's text. The task must guard its own owner's lifetime.
template <typename T>
void detach(QCoro::Task<T> task, QString context) {
    detail::runDetached(std::move(task), std::move(context));
}

}  // namespace tremolark
