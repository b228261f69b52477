#include "backend/http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace tremolark::backend {
namespace {

struct MediaType {
    QByteArray essence;                 // "type/subtype", lower case
    std::optional<QByteArray> charset;  // as written, unquoted
};

MediaType parseMediaType(const QByteArray &header) {
    const QList<QByteArray> parts = header.split(';');
    MediaType media{parts.value(0).trimmed().toLower(), std::nullopt};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq <= 0 || parameter.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        media.charset = value;
    }
    return media;
}

[[noreturn]] void throwInvalidBytes(const QByteArray &charset) {
    throw FormatFailure(QStringLiteral("FormatException: the answer body is not valid %1")
                            .arg(QString::fromLatin1(charset)));
}

QString decodeStrict(const QByteArray &bytes, QStringConverter::Encoding encoding, const QByteArray &charset) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throwInvalidBytes(charset);
    return text;
}

QString describeTransportError(const QNetworkReply &reply) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed before the answer was complete");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Failed host lookup: '%1'").arg(reply.url().host());
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Connection timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed: ") + reply.errorString();
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Network is unreachable");
    default:
        return reply.errorString();
    }
}

QString describeLimit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

}  // namespace

QString decodeBody(const QByteArray &bytes, const std::optional<QByteArray> &contentType) {
    const MediaType media = contentType ? parseMediaType(*contentType) : MediaType{};
    if (!media.charset) {
        if (media.essence == "application/json")
            return decodeStrict(bytes, QStringConverter::Utf8, "utf-8");
        return QString::fromLatin1(bytes);
    }
    const QByteArray name = media.charset->toLower();
    if (name == "us-ascii" || name == "ascii") {
        for (const char byte : bytes)
            if (static_cast<unsigned char>(byte) > 0x7F)
                throwInvalidBytes(*media.charset);
        return QString::fromLatin1(bytes);
    }
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(name.constData());
    // "System" is whatever this machine uses, not a charset a peer can name.
    if (!encoding || *encoding == QStringConverter::System)
        return QString::fromLatin1(bytes);
    return decodeStrict(bytes, *encoding, *media.charset);
}

QString HttpAnswer::text() const { return decodeBody(bytes, contentType); }

QCoro::Task<HttpAnswer> send(HttpRequest request) {
    // The coroutine resumes from inside the reply's finished signal (or the limit's timeout),
    // so nothing of the exchange may be deleted before control is back in the event loop.
    struct DeleteLater {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);

    QNetworkRequest wire(request.url);
    // A redirect to another origin would carry the bearer credential along.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (request.jsonBody)
        wire.setRawHeader("Content-Type", "application/json; charset=utf-8");
    else if (request.jsonContentTypeWithoutBody)
        wire.setRawHeader("Content-Type", "application/json");
    if (request.bearerToken)
        wire.setRawHeader("Authorization", "Bearer " + request.bearerToken->toUtf8());

    // Both are children of the client and go with it.
    QNetworkReply *reply = request.method == HttpRequest::Method::Post
                               ? client->post(wire, request.jsonBody.value_or(QByteArray()))
                               : client->get(wire);
    auto *limit = new QTimer(client.get());
    bool timedOut = false;
    if (request.timeout) {
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        limit->start(*request.timeout);
    }

    co_await reply;
    limit->stop();

    if (timedOut)
        throw TimeoutFailure(QStringLiteral("Request timeout: no complete answer within ") +
                             describeLimit(*request.timeout));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports an HTTP error status as a content, protocol or server error; those are
    // answers, and so is a redirect to another origin that we refused to follow. Connection
    // and proxy errors, and a body that broke off, are not, even when a status line had arrived.
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportError = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied &&
                                 error != QNetworkReply::ProxyAuthenticationRequiredError &&
                                 error != QNetworkReply::InsecureRedirectError) ||
                                error == QNetworkReply::ProtocolFailure;
    if (!status.isValid() || transportError)
        throw NetworkFailure(QStringLiteral("Network error: ") + describeTransportError(*reply));

    HttpAnswer answer;
    answer.statusCode = status.toInt();
    if (reply->hasRawHeader("content-length"))
        answer.contentLength = reply->rawHeader("content-length");
    if (reply->hasRawHeader("content-type"))
        answer.contentType = reply->rawHeader("content-type");
    answer.bytes = reply->readAll();
    co_return answer;
}

}  // namespace tremolark::backend
