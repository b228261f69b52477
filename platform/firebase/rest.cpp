#include "firebase/rest.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace firebase::detail {

namespace {

// What the timer and the progress watch found; shared with their handlers because the
// coroutine frame may be gone by the time a late signal arrives.
struct Watch {
    bool timedOut = false;
    bool tooLarge = false;
};

TransportFailure classify(QNetworkReply::NetworkError error, const Watch &watch) {
    if (watch.tooLarge)
        return TransportFailure::TooLarge;
    if (watch.timedOut)
        return TransportFailure::TimedOut;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return TransportFailure::Refused;
    case QNetworkReply::HostNotFoundError:
        return TransportFailure::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
        return TransportFailure::Closed;
    case QNetworkReply::TimeoutError:
        return TransportFailure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportFailure::Tls;
    default:
        return TransportFailure::Other;
    }
}

// Errors below the HTTP layer (no complete answer) as opposed to an HTTP status the
// service chose; a connection that breaks after the status line still counts as no answer.
bool isTransportError(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError)
        return false;
    if (error < QNetworkReply::ContentAccessDenied)  // connection and proxy errors
        return true;
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

}  // namespace

QString describe(TransportFailure failure, std::chrono::milliseconds timeout) {
    switch (failure) {
    case TransportFailure::None:
        return {};
    case TransportFailure::Refused:
        return QStringLiteral("connection refused");
    case TransportFailure::HostNotFound:
        return QStringLiteral("host not found");
    case TransportFailure::Closed:
        return QStringLiteral("connection closed before a complete answer");
    case TransportFailure::TimedOut:
        return QStringLiteral("no complete answer within %1 ms (timeout)").arg(timeout.count());
    case TransportFailure::Tls:
        return QStringLiteral("secure connection could not be established");
    case TransportFailure::TooLarge:
        return QStringLiteral("answer larger than %1 bytes").arg(kMaxAnswerBytes);
    case TransportFailure::Other:
        break;
    }
    return QStringLiteral("connection failed");
}

RestClient::RestClient(std::chrono::milliseconds timeout) : m_timeout(timeout) {
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RestClient::~RestClient() {
    const auto running = m_network.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : running)
        reply->abort();
}

QCoro::Task<HttpAnswer> RestClient::send(QByteArray verb, QUrl url, Headers headers, QByteArray body) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Uncompressed answers: the size cap then counts what really arrives, and Qt 6.4 cuts
    // brotli-decoded bodies at 4 MiB without reporting an error.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.sendCustomRequest(request, verb, body));
    auto watch = std::make_shared<Watch>();
    QPointer<QNetworkReply> guard(reply.get());

    // A total limit: Qt's transfer timeout only measures inactivity, so a peer that
    // trickles bytes would never end.
    QTimer::singleShot(m_timeout, reply.get(), [guard, watch] {
        watch->timedOut = true;
        if (guard)
            guard->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [guard, watch](qint64 received, qint64 total) {
                         if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
                             watch->tooLarge = true;
                             if (guard)
                                 guard->abort();
                         }
                     });

    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();

    HttpAnswer answer;
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->timedOut || watch->tooLarge || isTransportError(error) || !status.isValid()) {
        answer.failure = classify(error, *watch);
        co_return answer;
    }
    answer.status = status.toInt();
    answer.body = reply->readAll();
    if (answer.body.size() > kMaxAnswerBytes)
        answer = HttpAnswer{TransportFailure::TooLarge, 0, {}};
    co_return answer;
}

std::optional<Json> parseJson(const QByteArray &body) {
    Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

QByteArray toBody(const Json &json) {
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QString> stringMember(const Json &object, const char *name) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get_ref<const std::string &>());
}

std::optional<bool> boolMember(const Json &object, const char *name) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

const Json *objectMember(const Json &object, const char *name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const Json *arrayMember(const Json &object, const char *name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

QString fromStd(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toStd(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

std::optional<QString> loopbackBase(const QString &hostPort) {
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = hostPort.left(colon);
    bool ok = false;
    const int port = hostPort.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    const QString bare = bracketed ? host.mid(1, host.size() - 2) : host;
    const bool loopback = bare.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                          QHostAddress(bare).isLoopback();
    if (!loopback || (bare.contains(QLatin1Char(':')) && !bracketed))
        return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

}  // namespace firebase::detail
