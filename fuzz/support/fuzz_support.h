#pragma once

// What the fuzz targets share: one Qt application for the whole run, running a task on the
// event loop to its end, a peer on loopback that answers with canned bytes, and how a target
// reports a broken property (a crash that libFuzzer keeps as a finding).

#include "core/failure.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tremolark::fuzz {

// The run's application, made on first use.
inline QCoreApplication &application() {
    static int argc = 1;
    static char name[] = "tremolark-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

// A property of the code under test that an input broke.
[[noreturn]] inline void broken(const std::string &what) {
    std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}
inline void expect(bool holds, const std::string &what) {
    if (!holds)
        broken(what);
}

inline std::string toStd(const QString &text) { return text.toStdString(); }

// The completion of a task: its value, or the text of its failure.
template <typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::optional<QString> failure;
};

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, std::shared_ptr<bool> done,
                      QPointer<QEventLoop> *loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->failure = failureText(std::current_exception());
    }
    *done = true;
    if (*loop)
        (*loop)->quit();
}
}  // namespace detail

// Runs the event loop until the task has completed. A task that never does is a finding:
// every exchange of these targets is bounded by its own time limit well below `limit`.
template <typename T>
Outcome<T> runToEnd(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto outcome = std::make_shared<Outcome<T>>();
    auto done = std::make_shared<bool>(false);
    QPointer<QEventLoop> loop;
    auto runner = detail::runInto(std::move(task), outcome, done, &loop);
    if (!*done) {
        QEventLoop waiting;
        loop = &waiting;
        QTimer::singleShot(limit, &waiting, &QEventLoop::quit);
        waiting.exec();
        loop = nullptr;
    }
    expect(*done, "the task did not complete");
    // Replies and clients go with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return std::move(*outcome);
}

// One answer, as the peer writes it.
struct CannedAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
};

// A loopback HTTP peer on the run's event loop. It answers every request with the next
// answer set for its route, the last segment of its path ("accounts:lookup", "token",
// "checkJobStatus", "documents:runQuery", a document id), and closes the connection. The
// last answer of a route stays for every later request; a route without one gets a 404.
class CannedPeer {
public:
    CannedPeer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    QString baseUrl() const { return QStringLiteral("http://") + hostPort(); }

    void setAnswers(const QByteArray &route, QList<CannedAnswer> answers) { m_answers.insert(route, std::move(answers)); }
    void setAnswer(const QByteArray &route, CannedAnswer answer) { setAnswers(route, {std::move(answer)}); }
    void clear() {
        m_answers.clear();
        m_requests.clear();
    }
    // How many requests each route got.
    int requests(const QByteArray &route) const { return m_requests.value(route); }

    static QByteArray routeOf(const QByteArray &head) {
        const qsizetype start = head.indexOf(' ') + 1;
        const qsizetype end = head.indexOf(' ', start);
        QByteArray path = head.mid(start, end - start);
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        return path.mid(path.lastIndexOf('/') + 1);
    }

private:
    void serve(QTcpSocket *socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer->left(end).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            if (buffer->size() < end + 4 + length)
                return;
            const QByteArray route = routeOf(buffer->left(end));
            buffer->clear();
            m_requests[route] += 1;
            CannedAnswer answer{404, "application/json", "{}"};
            if (QList<CannedAnswer> &queue = m_answers[route]; !queue.isEmpty())
                answer = queue.size() > 1 ? queue.takeFirst() : queue.first();
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\nContent-Type: " +
                          answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, QList<CannedAnswer>> m_answers;
    QHash<QByteArray, int> m_requests;
};

// Takes an input apart: a few leading bytes pick options, the rest is split at separators.
class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : m_rest(reinterpret_cast<const char *>(data), size) {}

    // The next byte (0 once the input is used up).
    std::uint8_t byte() {
        if (m_rest.empty())
            return 0;
        const auto value = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }
    // One of the choices, by the next byte.
    template <typename T, std::size_t N>
    const T &pick(const T (&choices)[N]) {
        return choices[byte() % N];
    }
    // The bytes up to the next separator (or the end), the separator consumed.
    QByteArray part(char separator = '\0') {
        const std::size_t at = m_rest.find(separator);
        const std::string_view piece = m_rest.substr(0, at);
        m_rest.remove_prefix(at == std::string_view::npos ? m_rest.size() : at + 1);
        return QByteArray(piece.data(), qsizetype(piece.size()));
    }
    QByteArray rest() {
        const QByteArray all(m_rest.data(), qsizetype(m_rest.size()));
        m_rest = {};
        return all;
    }

    // The rest as typed text: mostly UTF-8; one input in four UTF-16, which reaches lone
    // surrogates and every blank Qt knows.
    QString restAsText() {
        const bool utf16 = byte() % 4 == 0;
        const QByteArray bytes = rest();
        return utf16 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                     : QString::fromUtf8(bytes);
    }

private:
    std::string_view m_rest;
};

// The statuses the wire targets answer with: success, the refusals the clients read, and
// server errors.
inline constexpr int kStatuses[] = {200, 200, 200, 400, 401, 403, 404, 429, 500, 503};

}  // namespace tremolark::fuzz
