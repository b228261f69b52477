/*
 * Adapts one backend request to the network layer and its failures to the backend's failure types.
 * send() copies the request onto a net::Request, adds the content-type, bearer and encoding
 * headers it asks for, and awaits net::send. Each transport failure kind is then mapped: a
 * time-out to TimeoutFailure, an oversized or wrongly encoded body to FormatFailure, everything
 * else to NetworkFailure with a readable text.
 */
#include "backend/http.h"

namespace tremolark::backend {
namespace {

using Kind = net::TransportFailure::Kind;

QString describeLimit(std::chrono::milliseconds limit) {
    // Whole seconds print as seconds: 300000 ms gives "300 s", while 1500 ms stays "1500 ms".
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

QString describeTransportFailure(const net::TransportFailure &failure) {
    switch (failure.kind()) {
    case Kind::Refused:
        return QStringLiteral("Connection refused");
    case Kind::Closed:
        return QStringLiteral("Connection closed before the answer was complete");
    case Kind::HostNotFound:
        return QStringLiteral("Failed host lookup: '%1'").arg(failure.host());
    case Kind::ConnectionTimedOut:
        return QStringLiteral("Connection timed out");
    case Kind::Tls:
        return QStringLiteral("TLS handshake failed: ") + failure.detail();
    case Kind::Unreachable:
        return QStringLiteral("Network is unreachable");
    default:
        // Kinds without their own text show the transport's detail as it stands.
        return failure.detail();
    }
}

}  // namespace

QCoro::Task<HttpAnswer> send(HttpRequest request) {
    net::Request wire;
    wire.url = request.url;
    wire.redirects = net::Redirects::SameOrigin;  // the bearer credential must not leave the backend
    wire.maxBodyBytes = request.maxBodyBytes;
    wire.timeout = request.timeout;
    wire.sink = std::move(request.sink);
    if (request.method == HttpRequest::Method::Post) {
        wire.method = "POST";
        // A GET never carries a body; a POST without jsonBody sends an empty one.
        wire.body = request.jsonBody.value_or(QByteArray());
    }
    // The header follows jsonBody, not the method.
    if (request.jsonBody)
        wire.headers.append(net::Header("Content-Type", "application/json; charset=utf-8"));
    else if (request.jsonContentTypeWithoutBody)
        wire.headers.append(net::Header("Content-Type", "application/json"));
    if (request.bearerToken)
        wire.headers.append(net::bearer(*request.bearerToken));
    if (request.identityEncoding)
        wire.headers.append(net::Header("Accept-Encoding", "identity"));

    try {
        co_return co_await net::send(std::move(wire));
    } catch (const net::TransportFailure &failure) {
        // Only TimedOut becomes TimeoutFailure; its text names the request's own limit through
        // describeLimit.
        if (failure.kind() == Kind::TimedOut)
            throw TimeoutFailure(QStringLiteral("Request timeout: no complete answer within ") +
                                 describeLimit(*request.timeout));
        // Not the network's fault: the peer sent more than any answer of the backend holds, or
        // not in the form it was asked for.
        if (failure.kind() == Kind::TooLarge)
            throw FormatFailure(
                QStringLiteral("FormatException: the answer is larger than %1 bytes").arg(request.maxBodyBytes));
        if (failure.kind() == Kind::Encoded)
            throw FormatFailure(QStringLiteral("FormatException: %1, not as stored").arg(failure.detail()));
        throw NetworkFailure(QStringLiteral("Network error: ") + describeTransportFailure(failure));
    }
}

}  // namespace tremolark::backend
