#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/failure.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace tremolark::testing {

// How long a test waits for one task, or for anything else that should happen, before it
// gives up. It only bounds a failing test: every wait ends as soon as its event happens, so
// a passing test never waits this long, however busy the machine is.
inline constexpr std::chrono::milliseconds kAwaitLimit{20000};

// Runs the event loop (deleteLater included) until `condition` holds; false when it still
// does not after `limit`. Use it as ASSERT_TRUE(waitUntil(...)). Never wait a fixed time
// for something to settle: wait for the event that shows it did.
template <typename Condition>
[[nodiscard]] bool waitUntil(Condition condition, std::chrono::milliseconds limit = kAwaitLimit) {
    return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

// A task that did not complete in time.
struct AwaitTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

}  // namespace detail

// Runs the event loop until the task completes and gives its result, or rethrows its
// failure. (QCoro::waitFor of QCoro 0.8 never returns when the task throws.) A task
// still running after `limit` throws AwaitTimeout, which fails the test.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kAwaitLimit) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = detail::runInto(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        throw AwaitTimeout("the task did not complete within " + std::to_string(limit.count()) + " ms");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// The failure text of a task that is expected to fail; "" (and a test failure) when it
// completes normally.
template <typename T>
QString failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = kAwaitLimit) {
    try {
        await(std::move(task), limit);
    } catch (const AwaitTimeout &) {
        throw;
    } catch (...) {
        return tremolark::failureText(std::current_exception());
    }
    ADD_FAILURE() << "the task completed although it was expected to fail";
    return {};
}

}  // namespace tremolark::testing
