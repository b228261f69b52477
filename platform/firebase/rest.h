#pragma once

// Internal to the Firebase client: how the services reach their REST endpoints, plus the
// JSON helpers they share.

#include "core/delete_later.h"
#include "firebase/firebase_exception.h"
#include "net/http.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace firebase::detail {

using Json = nlohmann::ordered_json;

// Firebase answers are small; anything beyond this is a misbehaving peer.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
// Firestore itself nests at most 20 levels; deeper input is refused rather than recursed.
inline constexpr int kMaxJsonDepth = 64;

// A few words on a transport failure for failure texts. Never holds the URL: the API key
// travels in its query.
QString describe(const tremolark::net::TransportFailure &failure, std::chrono::milliseconds timeout);

// The calls of one app: each with its total time limit, an answer capped at kMaxAnswerBytes,
// no redirect followed, and all still running aborted when the client goes, so that no
// caller waits forever.
class RestClient {
public:
    explicit RestClient(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    // Throws net::TransportFailure when no complete answer came.
    QCoro::Task<tremolark::net::Answer> send(QByteArray verb, QUrl url, tremolark::net::Headers headers,
                                             QByteArray body);

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
    QObject m_scope;
};

using tremolark::DeleteLater;

// One outcome that any number of coroutines can co_await, before or after it is set.
// Waiters resume in the order they came, right inside finish().
class Completion {
public:
    void finish(std::exception_ptr error = nullptr) {
        m_done = true;
        m_error = error;
        auto waiters = std::exchange(m_waiters, {});
        for (auto waiter : waiters)
            waiter.resume();
    }
    bool isDone() const { return m_done; }

    auto wait() {
        struct Awaiter {
            Completion &completion;
            bool await_ready() const noexcept { return completion.m_done; }
            void await_suspend(std::coroutine_handle<> waiter) { completion.m_waiters.push_back(waiter); }
            void await_resume() const {
                if (completion.m_error)
                    std::rethrow_exception(completion.m_error);
            }
        };
        return Awaiter{*this};
    }

private:
    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// The JSON value of a body, or none when it is not JSON or exceeds the bounds every answer
// is held to (see net::jsonLimitProblem); `problem` then says which.
std::optional<Json> parseJson(const QByteArray &body, QString *problem = nullptr);
QByteArray toBody(const Json &json);

// Members of a JSON object, none when missing or of another type.
std::optional<QString> stringMember(const Json &object, const char *name);
std::optional<bool> boolMember(const Json &object, const char *name);
const Json *objectMember(const Json &object, const char *name);
const Json *arrayMember(const Json &object, const char *name);

QString fromStd(const std::string &text);
std::string toStd(const QString &text);

// What a call still running finds when the app was deleted meanwhile.
inline FirebaseException appDeleted() {
    return FirebaseException(QStringLiteral("core"), QStringLiteral("no-app"),
                             QStringLiteral("The Firebase app was deleted while the call was running."));
}

// "host:port" of an emulator as the base of a plain-HTTP URL ("http://host:port").
// None when it is not host:port on a loopback address.
std::optional<QString> loopbackBase(const QString &hostPort);

}  // namespace firebase::detail
