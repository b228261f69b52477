#pragma once

// Internal to the Firebase client: one HTTP exchange with a total time limit and a cap on
// the answer's size, plus the JSON helpers the services share.

#include "firebase/firebase_exception.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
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

// Why no complete answer arrived.
enum class TransportFailure { None, Refused, HostNotFound, Closed, TimedOut, Tls, TooLarge, Other };

struct HttpAnswer {
    TransportFailure failure = TransportFailure::None;
    int status = 0;
    QByteArray body;

    bool answered() const { return failure == TransportFailure::None; }
    bool succeeded() const { return answered() && status >= 200 && status < 300; }
};

// A few words on a transport failure for failure texts. Never holds the URL: the API key
// travels in its query.
QString describe(TransportFailure failure, std::chrono::milliseconds timeout);

class RestClient {
public:
    explicit RestClient(std::chrono::milliseconds timeout);
    // Aborts what is still running, so that no caller waits forever.
    ~RestClient();

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, Headers headers, QByteArray body);

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_timeout;
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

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

// The JSON value of a body, or none when it is not JSON.
std::optional<Json> parseJson(const QByteArray &body);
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
