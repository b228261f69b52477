#pragma once

// The one HTTP transport of Tremolark: every request of the Firebase client and of the
// backend calls goes through send().

#include "core/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tremolark::net {

using Header = std::pair<QByteArray, QByteArray>;
using Headers = QList<Header>;

// Takes a body chunk by chunk as it arrives. It may throw: the exchange is then aborted
// and send() rethrows what it threw.
using BodySink = std::function<void(QByteArrayView chunk)>;

inline constexpr qint64 kDefaultMaxBodyBytes = 4 * 1024 * 1024;

enum class Redirects {
    None,        // a 3xx status is the answer
    SameOrigin,  // followed within the request's origin only, so credentials never leave it
};

struct Request {
    QByteArray method = "GET";
    QUrl url;
    // Sent as given, in this order.
    Headers headers;
    // None: no body and no Content-Length. A request whose method is not idempotent (every
    // POST) goes out exactly once: a connection that drops after it was sent fails the call.
    std::optional<QByteArray> body;
    // Total time for the whole exchange, a trickling answer included; none: unbounded.
    std::optional<std::chrono::milliseconds> timeout;
    // The most body bytes held in memory; an answer fails with TooLarge as soon as its
    // count passes this. With a sink, a refusal is cut here instead (Answer::truncated).
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    Redirects redirects = Redirects::None;
    // When set, the body of a 2xx answer goes here instead of into Answer::bytes and is not
    // held, exactly as it came: an answer in a content coding fails (Encoded). The body of
    // any other answer is held, for its failure text: its first maxBodyBytes, the rest is
    // not read. An answer counts as complete only once its framing (length or chunks) says it
    // is, or once a refusal has passed its cap.
    BodySink sink;
};

// "Authorization: Bearer <token>".
Header bearer(const QString &idToken);

struct Answer {
    int statusCode = 0;
    std::optional<QByteArray> contentLength;  // the raw headers, when the answer has them
    std::optional<QByteArray> contentType;
    QByteArray bytes;  // empty when the body went to the request's sink
    bool truncated = false;  // bytes is the first part of a longer body

    // The body decoded by its charset (see decodeBody); throws FormatFailure on invalid bytes.
    QString text() const;
};

// No complete answer came: the exchange could not be made, broke off, ran out of time or
// grew past its cap. Each caller turns it into its own failure text by kind().
class TransportFailure : public Failure {
public:
    enum class Kind {
        Refused,             // nobody listens there
        HostNotFound,        // the name did not resolve
        Closed,              // the peer closed the connection before a complete answer
        ConnectionTimedOut,  // the network stack gave up on the connection
        Tls,                 // no secure connection could be established
        Unreachable,         // no network
        TimedOut,            // the request's own total time limit passed
        TooLarge,            // the body passed the request's cap
        Encoded,             // a body for a sink came in a content coding, not as stored
        Cancelled,           // the scope the request was sent in went away
        Other,
    };

    TransportFailure(Kind kind, QString host, QString detail);

    Kind kind() const noexcept { return m_kind; }
    const QString &host() const noexcept { return m_host; }      // of the request's URL
    const QString &detail() const noexcept { return m_detail; }  // the network stack's own words

private:
    Kind m_kind;
    QString m_host;
    QString m_detail;
};

// An answer body that cannot be read as what its reader expects: bytes that are invalid
// in its charset, or JSON that is malformed, too large, too deep or of the wrong shape.
class FormatFailure : public Failure {
public:
    using Failure::Failure;
};

// Sends one request with a client of its own (no connection is reused between requests)
// and completes with its answer, whatever its status. Throws TransportFailure when no
// complete answer came. With a scope, the exchange is aborted (Cancelled) when the scope is
// destroyed, so that nobody waits on a request whose owner has gone.
QCoro::Task<Answer> send(Request request, QObject *scope = nullptr);

// While set, every request goes to this peer instead of the network; empty: the network.
// For the fuzz targets, whose inputs are answers: an exchange over a socket (and the client's
// own thread) per input would cost a hundred times the reading of the answer.
using Responder = std::function<QCoro::Task<Answer>(const Request &request)>;
void setResponder(Responder responder);

// UTF-8 for application/json without a charset, the named charset when it is one we know,
// Latin-1 otherwise (also without a Content-Type). Bytes that are invalid in the chosen
// charset throw FormatFailure; in the first part of a longer body, a character cut off at
// its end is left out.
QString decodeBody(const QByteArray &bytes, const std::optional<QByteArray> &contentType, bool truncated = false);

}  // namespace tremolark::net
