#include "stream_exchange.h"

#include "core/delete_later.h"
#include "net/response_parser.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace tremolark::net {
namespace {

using Kind = TransportFailure::Kind;
using Event = ResponseParser::Event;

// The most read from the socket at a time, and the most it holds for us: the sink sees the
// body in pieces of about this size, however fast it arrives.
constexpr qint64 kPieceBytes = 256 * 1024;
constexpr int kMaxRedirects = 10;

bool isSuccess(int status) { return status >= 200 && status < 300; }

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int defaultPort(const QString &scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

Kind kindOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Kind::Refused;
    case QAbstractSocket::RemoteHostClosedError:
        return Kind::Closed;
    case QAbstractSocket::HostNotFoundError:
        return Kind::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return Kind::ConnectionTimedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Kind::Tls;
    case QAbstractSocket::NetworkError:
        return Kind::Unreachable;
    default:
        return Kind::Other;
    }
}

// A method, header name or value that would break the request's lines.
bool breaksLines(QByteArrayView text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

// The request as it goes on the wire; none when a part of it would break its lines.
std::optional<QByteArray> requestBytes(const Request &request, const QUrl &url) {
    if (request.method.isEmpty() || request.method.contains(' ') || breaksLines(request.method))
        return std::nullopt;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != defaultPort(url.scheme()))
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers) {
        if (breaksLines(name) || breaksLines(value))
            return std::nullopt;
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "Connection: close\r\n";
    if (request.body)
        bytes += "Content-Length: " + QByteArray::number(request.body->size()) + "\r\n";
    bytes += "\r\n";
    if (request.body)
        bytes += *request.body;
    return bytes;
}

// Where a redirect leads, when that is within the origin it came from.
std::optional<QUrl> sameOriginTarget(const QUrl &from, const QByteArray &location) {
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    const int port = defaultPort(from.scheme());
    if (!target.isValid() || target.scheme() != from.scheme() || target.host() != from.host() ||
        target.port(port) != from.port(port))
        return std::nullopt;
    return target;
}

// One exchange, hop by hop: a connection of its own for each, read by the parser. The socket
// signals drive it; the coroutine waits for each hop's end.
class StreamExchange : public QObject {
    Q_OBJECT

public:
    explicit StreamExchange(Request request)
        : m_request(std::move(request)), m_piece(kPieceBytes, Qt::Uninitialized) {}

    // Starts a hop to `url`; hopEnded() tells when it is over. Without `mayRedirect` a 3xx is
    // the answer.
    void start(const QUrl &url, bool mayRedirect) {
        m_url = url;
        m_mayRedirect = mayRedirect && m_request.redirects == Redirects::SameOrigin && m_request.method == "GET" &&
                        !m_request.body;
        m_ended = false;
        m_parser.emplace(m_request.method == "HEAD");
        m_held.clear();
        m_truncated = false;
        m_redirect.reset();
        if (m_failure)  // stopped between two hops
            return endHop();

        const QString scheme = url.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return fail(Kind::Other, QStringLiteral("no client for the scheme \"%1\"").arg(scheme));
        const std::optional<QByteArray> bytes = requestBytes(m_request, url);
        if (!bytes)
            return fail(Kind::Other, QStringLiteral("the request holds a line break"));

        const auto port = quint16(url.port(defaultPort(scheme)));
        const auto sendRequest = [this, request = *bytes] { m_socket->write(request); };
        if (scheme == QLatin1String("https")) {
            // The default configuration: the peer's chain verified and its name checked, no
            // error ignored. The request waits for the handshake.
            auto *secure = new QSslSocket(this);
            watch(secure);
            connect(secure, &QSslSocket::encrypted, this, sendRequest);
            secure->connectToHostEncrypted(url.host(), port);
        } else {
            watch(new QTcpSocket(this));
            connect(m_socket, &QAbstractSocket::connected, this, sendRequest);
            m_socket->connectToHost(url.host(), port);
        }
    }

    bool ended() const { return m_ended; }
    const std::optional<QUrl> &redirect() const { return m_redirect; }

    // Ends the exchange: the hop under way now, a later one before it starts. An answer that
    // is already in stays.
    void stop(Kind why, const QString &detail) {
        if (m_ended && !m_redirect)
            return;
        m_redirect.reset();
        if (!m_failure)
            m_failure = Failed{why, detail};
        endHop();
    }

    // The last hop's answer; throws what it ended in.
    Answer answer() {
        if (m_sinkError)
            std::rethrow_exception(m_sinkError);
        if (m_failure)
            throw TransportFailure(m_failure->kind, m_url.host(), m_failure->detail);
        const ResponseHead &head = m_parser->head();
        Answer answer;
        answer.statusCode = head.status;
        answer.contentLength = head.field("content-length");
        answer.contentType = head.field("content-type");
        answer.bytes = std::move(m_held);
        answer.truncated = m_truncated;
        return answer;
    }

signals:
    void hopEnded();

private:
    struct Failed {
        Kind kind;
        QString detail;
    };

    void watch(QAbstractSocket *socket) {
        m_socket = socket;
        socket->setReadBufferSize(kPieceBytes);
        connect(socket, &QAbstractSocket::readyRead, this, &StreamExchange::pump);
        connect(socket, &QAbstractSocket::disconnected, this, &StreamExchange::peerClosed);
        connect(socket, &QAbstractSocket::errorOccurred, this, &StreamExchange::socketFailed);
    }

    void endHop() {
        if (m_ended)
            return;
        m_ended = true;
        if (m_socket) {
            // It may be inside its own signal now: it goes once control is back in the loop.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        emit hopEnded();
    }

    void fail(Kind kind, const QString &detail) {
        if (!m_failure)
            m_failure = Failed{kind, detail};
        endHop();
    }

    void failAsParsed() {
        const bool cutOff = m_parser->error() == ResponseParser::Error::CutOff;
        fail(cutOff ? Kind::Closed : Kind::Other, QString::fromLatin1(m_parser->errorDetail()));
    }

    void pump() {
        while (!m_ended && m_socket) {
            const qint64 count = m_socket->read(m_piece.data(), m_piece.size());
            if (count <= 0)
                return;
            consume(QByteArrayView(m_piece.constData(), count));
        }
    }

    void consume(QByteArrayView input) {
        while (!m_ended) {
            const Event event = m_parser->next(input);
            switch (event.kind) {
            case Event::NeedMore:
                return;
            case Event::Head:
                takeHead();
                break;
            case Event::Body:
                takeBody(event.body);
                break;
            case Event::End:
                return endHop();
            case Event::Failed:
                return failAsParsed();
            }
        }
    }

    void takeHead() {
        const ResponseHead &head = m_parser->head();
        if (m_mayRedirect && isRedirect(head.status)) {
            if (const std::optional<QByteArray> location = head.field("location")) {
                m_redirect = sameOriginTarget(m_url, *location);
                if (m_redirect)
                    return endHop();
            }
        }
        // We ask for the body as stored and decode no content coding: a coded body would reach
        // the sink as it came, and be taken for the file.
        if (isSuccess(head.status)) {
            if (const std::optional<QByteArray> coding = contentCoding(head))
                fail(Kind::Encoded,
                     QStringLiteral("the body came in the content coding %1").arg(QString::fromLatin1(*coding)));
        }
    }

    // The first coding other than identity, if any.
    static std::optional<QByteArray> contentCoding(const ResponseHead &head) {
        const QByteArray codings = head.field("content-encoding").value_or(QByteArray());
        for (const QByteArray &coding : codings.split(',')) {
            const QByteArray name = coding.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                return name;
        }
        return std::nullopt;
    }

    void takeBody(QByteArrayView bytes) {
        if (isSuccess(m_parser->head().status)) {
            try {
                m_request.sink(bytes);
            } catch (...) {
                m_sinkError = std::current_exception();
                endHop();
            }
            return;
        }
        // A refusal is held for its text alone: its first part says what went wrong, and the
        // rest is not worth waiting for.
        const qsizetype room = m_request.maxBodyBytes - m_held.size();
        m_held += bytes.first(std::min(room, bytes.size()));
        if (bytes.size() > room) {
            m_truncated = true;
            endHop();
        }
    }

    // Whether the answer was whole by then is the framing's to say.
    void peerClosed() {
        pump();
        if (m_ended)
            return;
        if (m_parser->close().kind == Event::End)
            return endHop();
        failAsParsed();
    }

    void socketFailed(QAbstractSocket::SocketError error) {
        if (m_ended)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError)
            return peerClosed();
        const QString detail = m_socket->errorString();
        pump();  // an answer that was whole before the error still counts
        fail(kindOf(error), detail);
    }

    Request m_request;
    QByteArray m_piece;
    QUrl m_url;
    QAbstractSocket *m_socket = nullptr;
    std::optional<ResponseParser> m_parser;
    QByteArray m_held;
    std::optional<QUrl> m_redirect;
    std::optional<Failed> m_failure;
    std::exception_ptr m_sinkError;
    bool m_truncated = false;
    bool m_mayRedirect = false;
    bool m_ended = false;
};

}  // namespace

QCoro::Task<Answer> sendStreamed(Request request, QObject *scope) {
    const QUrl url = request.url;
    const std::optional<std::chrono::milliseconds> timeout = request.timeout;
    // The coroutine resumes after the hop's end was posted; the sockets go with deleteLater,
    // and the exchange after the coroutine is done with it.
    const std::unique_ptr<StreamExchange, DeleteLater> exchange(new StreamExchange(std::move(request)));
    StreamExchange *const self = exchange.get();
    if (timeout) {
        // One limit for the whole exchange, every redirect included.
        auto *limit = new QTimer(self);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, self, [self] {
            self->stop(Kind::TimedOut, QStringLiteral("the time limit passed"));
        });
        limit->start(*timeout);
    }
    if (scope)
        QObject::connect(scope, &QObject::destroyed, self, [self] {
            self->stop(Kind::Cancelled, QStringLiteral("the request's scope went away"));
        });

    exchange->start(url, true);
    for (int hops = 1;; ++hops) {
        if (!exchange->ended())
            co_await qCoro(self, &StreamExchange::hopEnded);
        if (!exchange->redirect())
            co_return exchange->answer();
        exchange->start(*exchange->redirect(), hops < kMaxRedirects);
    }
}

}  // namespace tremolark::net

#include "stream_exchange.moc"
