#include "net/http.h"

#include "core/delete_later.h"
#include "stream_exchange.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tremolark::net {
namespace {

using Kind = TransportFailure::Kind;

// How much Qt may buffer in front of us: the cap then sees the body in chunks of about this
// size, however fast it arrives.
constexpr qint64 kChunkBytes = 64 * 1024;

// A body that can be read once and never rewound. Qt sends a request again by itself when
// its connection drops before the answer came, rewinding the body to do so; this one it
// cannot rewind, so it fails the request instead (ContentReSendError).
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, m_data.size() - m_position);
        std::memcpy(data, m_data.constData() + m_position, std::size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

bool isIdempotent(const QByteArray &method) {
    static const QByteArray idempotent[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    return std::find(std::begin(idempotent), std::end(idempotent), method) != std::end(idempotent);
}

int statusOf(const QNetworkReply &reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

Responder &responder() {
    static Responder instead;
    return instead;
}

// The state of one exchange, shared with the reply's signal handlers, which may still run
// after the coroutine has gone on.
struct Exchange {
    QPointer<QNetworkReply> reply;
    qint64 cap = 0;
    QByteArray held;
    std::optional<Kind> abortedFor;

    bool stopped() const { return abortedFor.has_value(); }

    // Ends the exchange now; the coroutine resumes inside abort().
    void stop(Kind why) {
        if (stopped())
            return;
        abortedFor = why;
        if (reply)
            reply->abort();
    }

    // A declared length past the cap ends the exchange before its body is read. A compressed
    // body's length says nothing about what it decompresses to.
    void checkDeclaredLength() {
        if (!reply || stopped())
            return;
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (known && declared > cap && (encoding.isEmpty() || encoding == "identity"))
            stop(Kind::TooLarge);
    }

    void take() {
        if (!reply || stopped())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        if (held.size() + chunk.size() > cap) {
            stop(Kind::TooLarge);
            return;
        }
        held += chunk;
    }
};

Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Kind::Refused;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:  // the connection dropped and the body must not go again
        return Kind::Closed;
    case QNetworkReply::HostNotFoundError:
        return Kind::HostNotFound;
    case QNetworkReply::TimeoutError:
        return Kind::ConnectionTimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::Tls;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Kind::Unreachable;
    default:
        return Kind::Other;
    }
}

// Qt reports an HTTP error status as a content, protocol or server error: those are answers,
// and so is a redirect we did not follow (to another origin, or one that would have sent the
// body again). Connection and proxy errors and a body that broke off are not, even when a
// status line had arrived; nor is any error beside a success status (a body that could not
// be decompressed, say), which would otherwise pass for a complete body.
bool isCompleteAnswer(const QNetworkReply &reply) {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    if (isSuccess(statusOf(reply)))
        return false;
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::ProxyAuthenticationRequiredError)
        return true;
    if (error < QNetworkReply::ContentAccessDenied)
        return false;
    return error != QNetworkReply::ProtocolFailure && error != QNetworkReply::ProtocolUnknownError;
}

std::optional<QByteArray> rawHeader(const QNetworkReply &reply, const QByteArray &name) {
    if (!reply.hasRawHeader(name))
        return std::nullopt;
    return reply.rawHeader(name);
}

QString describeKind(Kind kind) {
    switch (kind) {
    case Kind::Refused:
        return QStringLiteral("connection refused");
    case Kind::HostNotFound:
        return QStringLiteral("host not found");
    case Kind::Closed:
        return QStringLiteral("connection closed");
    case Kind::ConnectionTimedOut:
        return QStringLiteral("connection timed out");
    case Kind::Tls:
        return QStringLiteral("secure connection failed");
    case Kind::Unreachable:
        return QStringLiteral("network unreachable");
    case Kind::TimedOut:
        return QStringLiteral("timeout");
    case Kind::TooLarge:
        return QStringLiteral("answer too large");
    case Kind::Encoded:
        return QStringLiteral("answer encoded");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::Other:
        break;
    }
    return QStringLiteral("connection failed");
}

}  // namespace

TransportFailure::TransportFailure(Kind kind, QString host, QString detail)
    : Failure(QStringLiteral("HTTP transport failure (%1): %2").arg(describeKind(kind), detail)),
      m_kind(kind), m_host(std::move(host)), m_detail(std::move(detail)) {}

Header bearer(const QString &idToken) { return {QByteArrayLiteral("Authorization"), "Bearer " + idToken.toUtf8()}; }

void setResponder(Responder peer) { responder() = std::move(peer); }

QCoro::Task<Answer> send(Request request, QObject *scope) {
    if (const Responder &peer = responder())
        co_return co_await peer(request);
    // Qt's reader can take a close for the end of a chunked body: a body that goes to a sink
    // (a file, say) is read by our own, which goes by the framing alone.
    if (request.sink)
        co_return co_await sendStreamed(std::move(request), scope);

    // The coroutine resumes from inside the reply's signals (or the limit's), so nothing of
    // the exchange may be deleted before control is back in the event loop. The reply, its
    // body and the limit are children of the client and go with it.
    const std::unique_ptr<QNetworkAccessManager, tremolark::DeleteLater> client(new QNetworkAccessManager);

    QNetworkRequest wire(request.url);
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirects == Redirects::SameOrigin
                                                                    ? QNetworkRequest::SameOriginRedirectPolicy
                                                                    : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (!request.body) {
        reply = request.method == "GET" ? client->get(wire) : client->sendCustomRequest(wire, request.method);
    } else if (isIdempotent(request.method)) {
        reply = client->sendCustomRequest(wire, request.method, *request.body);
    } else {
        // Unbuffered, so that Qt reads the body from the one-shot device and cannot rewind it.
        wire.setHeader(QNetworkRequest::ContentLengthHeader, request.body->size());
        wire.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new OneShotBody(*request.body, client.get());
        reply = request.method == "POST" ? client->post(wire, body)
                                         : client->sendCustomRequest(wire, request.method, body);
    }
    reply->setReadBufferSize(kChunkBytes);

    const auto exchange = std::make_shared<Exchange>();
    exchange->reply = reply;
    exchange->cap = request.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange] { exchange->checkDeclaredLength(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchange->take(); });
    QTimer *limit = nullptr;
    if (request.timeout) {
        // A total limit: Qt's transfer timeout only measures inactivity, so a peer that
        // trickles bytes would never end.
        limit = new QTimer(client.get());
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, reply, [exchange] { exchange->stop(Kind::TimedOut); });
        limit->start(*request.timeout);
    }
    if (scope)
        QObject::connect(scope, &QObject::destroyed, reply, [exchange] { exchange->stop(Kind::Cancelled); });

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    if (limit)
        limit->stop();
    exchange->take();  // what came with the end

    const QString host = reply->url().host();
    if (exchange->abortedFor)
        throw TransportFailure(*exchange->abortedFor, host, reply->errorString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isCompleteAnswer(*reply))
        throw TransportFailure(kindOf(reply->error()), host, reply->errorString());

    Answer answer;
    answer.statusCode = status.toInt();
    answer.contentLength = rawHeader(*reply, "content-length");
    answer.contentType = rawHeader(*reply, "content-type");
    answer.bytes = std::move(exchange->held);
    co_return answer;
}

}  // namespace tremolark::net
