#pragma once

// What the fuzz targets share: one Qt application for the whole run, running a task on the
// event loop to its end, an in-memory peer that answers every request with canned bytes, and
// how a target reports a broken property (a crash that libFuzzer keeps as a finding).

#include "core/failure.h"
#include "core/sleep.h"
#include "net/http.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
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
        // Both go with this scope: an input leaves nothing of its own behind, or libFuzzer would
        // look for a leak after each one, which costs a hundred inputs.
        QEventLoop waiting;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &waiting, &QEventLoop::quit);
        bound.start(limit);
        loop = &waiting;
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

// The peer of every request the code under test sends, in memory (net::setResponder): it
// answers each request, on the next turn of the event loop as a peer on the network would, with
// the next answer set for its route, the last segment of its path ("accounts:lookup", "token",
// "checkJobStatus", "documents:runQuery", a document id). The last answer of a route stays for
// every later request; a route without one gets a 404. The clients read the answer as the
// transport hands it over: status, the Content-Length and Content-Type headers, the body.
class CannedPeer {
public:
    CannedPeer() {
        net::setResponder([this](const net::Request &request) { return answer(request); });
    }
    ~CannedPeer() { net::setResponder({}); }
    CannedPeer(const CannedPeer &) = delete;
    CannedPeer &operator=(const CannedPeer &) = delete;

    // Where the clients are pointed: a loopback address, as the emulator settings require.
    QString hostPort() const { return QStringLiteral("127.0.0.1:9"); }
    QString baseUrl() const { return QStringLiteral("http://") + hostPort(); }

    void setAnswers(const QByteArray &route, QList<CannedAnswer> answers) { m_answers.insert(route, std::move(answers)); }
    void setAnswer(const QByteArray &route, CannedAnswer answer) { setAnswers(route, {std::move(answer)}); }
    void clear() {
        m_answers.clear();
        m_requests.clear();
    }
    // How many requests each route got, and all routes together.
    int requests(const QByteArray &route) const { return m_requests.value(route); }
    int requests() const {
        int all = 0;
        for (const int count : m_requests)
            all += count;
        return all;
    }

private:
    QCoro::Task<net::Answer> answer(const net::Request &request) {
        const QString path = request.url.path();
        const QByteArray route = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
        m_requests[route] += 1;
        CannedAnswer canned{404, "application/json", "{}"};
        if (QList<CannedAnswer> &queue = m_answers[route]; !queue.isEmpty())
            canned = queue.size() > 1 ? queue.takeFirst() : queue.first();
        co_await sleepFor(std::chrono::milliseconds(0));
        if (canned.body.size() > request.maxBodyBytes)
            throw net::TransportFailure(net::TransportFailure::Kind::TooLarge, request.url.host(),
                                        QStringLiteral("the body passed its cap"));
        net::Answer answer;
        answer.statusCode = canned.status;
        answer.contentLength = QByteArray::number(canned.body.size());
        answer.contentType = canned.contentType;
        answer.bytes = canned.body;
        co_return answer;
    }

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
