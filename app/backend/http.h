#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tremolark::backend {

// The request could not be sent or answered (name lookup, refused or broken connection, TLS).
// The text always holds "network"; a name that cannot be resolved says "Failed host lookup".
class NetworkFailure : public Failure {
public:
    using Failure::Failure;
};

// No complete answer within the request's total time limit. The text holds "timeout".
class TimeoutFailure : public Failure {
public:
    using Failure::Failure;
};

// An answer body that cannot be decoded in its charset, or is not the JSON we expect.
class FormatFailure : public Failure {
public:
    using Failure::Failure;
};

struct HttpRequest {
    enum class Method { Get, Post };

    Method method = Method::Get;
    QUrl url;
    // Sent as "application/json; charset=utf-8".
    std::optional<QByteArray> jsonBody;
    // "Content-Type: application/json" on a request without a body.
    bool jsonContentTypeWithoutBody = false;
    // Sent as "Authorization: Bearer …"; never logged.
    std::optional<QString> bearerToken;
    // Total time for the whole exchange; none: unbounded.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpAnswer {
    int statusCode = 0;
    std::optional<QByteArray> contentLength;  // the raw header, when the answer has one
    std::optional<QByteArray> contentType;
    QByteArray bytes;

    // The body decoded by its charset (see decodeBody); throws FormatFailure on invalid bytes.
    QString text() const;
};

// Sends one request with a client of its own, closed again when the exchange ends. Any HTTP
// status is an answer; only a missing answer fails (NetworkFailure, TimeoutFailure).
QCoro::Task<HttpAnswer> send(HttpRequest request);

// UTF-8 for application/json without a charset, the named charset when it is one we know,
// Latin-1 otherwise (also without a Content-Type). Bytes that are invalid in the chosen
// charset throw FormatFailure.
QString decodeBody(const QByteArray &bytes, const std::optional<QByteArray> &contentType);

}  // namespace tremolark::backend
