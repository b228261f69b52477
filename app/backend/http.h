#pragma once

#include "core/failure.h"
#include "net/http.h"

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
using FormatFailure = net::FormatFailure;

using HttpAnswer = net::Answer;
using net::decodeBody;

// The most of an answer held in memory. The backend's answers are small; a download that is
// not streamed to a sink is held too and bounded by the same figure.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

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
    // When set, a 2xx answer's body goes here chunk by chunk instead of into the answer.
    net::BodySink sink;
    // The most of a body held in memory; a body that goes to the sink is not held, and with a
    // sink a longer refusal is cut here.
    qint64 maxBodyBytes = kMaxAnswerBytes;
    // Asks for the body as stored ("Accept-Encoding: identity"), so that the bytes that come
    // are the ones its "content-length" counts.
    bool identityEncoding = false;
};

// Sends one request with a client of its own, closed again when the exchange ends; a redirect
// is followed within the backend's origin only. Any HTTP status is an answer; only a missing
// answer fails (NetworkFailure, TimeoutFailure).
QCoro::Task<HttpAnswer> send(HttpRequest request);

}  // namespace tremolark::backend
