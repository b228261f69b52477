/*
 * Carries the Firebase services' calls to the shared HTTP transport and reads what comes back.
 * RestClient::send() fills a net::Request with the client's timeout and the answer cap, and ties
 * every call to the client's own scope object. describe() turns a TransportFailure into failure
 * text. parseJson() applies the size and depth bounds before parsing. The member helpers then pick
 * typed values out of a parsed object, giving none or null whenever the member is missing or of
 * another type.
 */
#include "firebase/rest.h"

#include "net/json_limits.h"

#include <QHostAddress>

namespace firebase::detail {

using tremolark::net::TransportFailure;

// The two timeout kinds and TooLarge carry a number in their text; the four kinds in the table get
// fixed words, and every other kind (Unreachable, Encoded, Cancelled, Other) falls through to the
// last line.
QString describe(const TransportFailure &failure, std::chrono::milliseconds timeout) {
    using Kind = TransportFailure::Kind;
    const Kind kind = failure.kind();
    // With a 10000 ms client, either timeout kind reads "no complete answer within 10000 ms
    // (timeout)", whether the total limit or the network stack gave up.
    if (kind == Kind::TimedOut || kind == Kind::ConnectionTimedOut)
        return QStringLiteral("no complete answer within %1 ms (timeout)").arg(timeout.count());
    if (kind == Kind::TooLarge)
        return QStringLiteral("answer larger than %1 bytes").arg(kMaxAnswerBytes);
    static constexpr std::pair<Kind, const char *> causes[] = {
        {Kind::Refused, "connection refused"},
        {Kind::HostNotFound, "host not found"},
        {Kind::Closed, "connection closed before a complete answer"},
        {Kind::Tls, "secure connection could not be established"},
    };
    for (const auto &[known, words] : causes) {
        if (kind == known)
            return QString::fromLatin1(words);
    }
    return QStringLiteral("connection failed");
}

// Not a coroutine: nothing of the client is touched once the call is under way, so a call
// that the client's end aborts finds nothing gone.
QCoro::Task<tremolark::net::Answer> RestClient::send(QByteArray verb, QUrl url, tremolark::net::Headers headers,
                                                    QByteArray body) {
    tremolark::net::Request request;
    request.method = std::move(verb);
    request.url = std::move(url);
    // Uncompressed answers: the size cap then counts what really arrives, and Qt 6.4 cuts
    // brotli-decoded bodies at 4 MiB without reporting an error.
    request.headers = {{QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity")}};
    // The caller's headers follow Accept-Encoding and reach the transport in this order.
    request.headers += headers;
    request.body = std::move(body);
    request.timeout = m_timeout;
    // This is the same cap parseJson checks, so an answer that arrived whole can still fail there
    // for depth but not for size.
    request.maxBodyBytes = kMaxAnswerBytes;
    // Passing m_scope makes the transport abort each call still running with Cancelled once the
    // RestClient, and so m_scope, is destroyed.
    return tremolark::net::send(std::move(request), &m_scope);
}

// The bounds are checked before parsing, so the parser never recurses into input deeper than
// kMaxJsonDepth; `problem` may be null when the caller needs no reason.
std::optional<Json> parseJson(const QByteArray &body, QString *problem) {
    const auto beyond = tremolark::net::jsonLimitProblem(body, {kMaxAnswerBytes, kMaxJsonDepth});
    if (beyond) {
        if (problem)
            *problem = *beyond;
        return std::nullopt;
    }
    // JSON text never holds a NUL, and the parser would take one for the end of the text,
    // reading whatever came before it as the whole answer.
    const bool nul = body.contains('\0');
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    Json json = nul ? Json() : Json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (nul || json.is_discarded()) {
        if (problem)
            *problem = QStringLiteral("not JSON");
        return std::nullopt;
    }
    return json;
}

// dump() without an indent gives compact text, and its bytes are copied unchanged.
QByteArray toBody(const Json &json) {
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// For {"a": 1}, asking for "a" gives none, just as a missing member or a non-object value does.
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

// The pointer points into `object` and is valid only while that object lives unchanged.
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
    // An empty or non-numeric port fails toInt, and "99999" fails the range check.
    const int port = hostPort.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    const QString bare = bracketed ? host.mid(1, host.size() - 2) : host;
    const bool loopback = bare.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                          QHostAddress(bare).isLoopback();
    // An unbracketed IPv6 host such as "::1" cannot be told apart from its port in a URL, so it is
    // refused even though it is a loopback address.
    if (!loopback || (bare.contains(QLatin1Char(':')) && !bracketed))
        return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

}  // namespace firebase::detail
