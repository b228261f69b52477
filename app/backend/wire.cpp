/*
 * Builds the backend's addresses and JSON bodies. Function addresses are the base plus the
 * function name. Query strings are encoded byte by byte from UTF-8 so that no value can add or
 * split parameters. Bodies are ordered_json objects dumped without spaces, keys in insertion
 * order.
 */
#include "backend/wire.h"

#include "core/ascii.h"

#include <nlohmann/json.hpp>

namespace tremolark::backend {
namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

QByteArray compact(const nlohmann::ordered_json &body) { return QByteArray::fromStdString(body.dump()); }

bool isUnreserved(char c) {
    return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

QString functionUrl(const BackendSettings &settings, const QString &function) {
    return settings.baseUrl + QLatin1Char('/') + function;
}

QByteArray encodeQueryComponent(const QString &text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    // Iterates UTF-8 bytes; a non-ASCII byte is negative where char is signed, fails isUnreserved
    // and is encoded from its unsigned value: "é" becomes "%C3%A9", "a b/c" becomes "a+b%2Fc".
    for (const char c : text.toUtf8()) {
        if (isUnreserved(c)) {
            encoded += c;
        } else if (c == ' ') {
            encoded += '+';
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

QByteArray encodeQuery(const QList<QueryParameter> &parameters) {
    QByteArray query;
    for (const QueryParameter &parameter : parameters) {
        if (!query.isEmpty())
            query += '&';
        query += encodeQueryComponent(parameter.name);
        // Example: jobId "j1", filePath "", filename "x.mid" give
        // "jobId=j1&filePath&filename=x.mid".
        if (!parameter.value.isEmpty())
            query += '=' + encodeQueryComponent(parameter.value);
    }
    return query;
}

QByteArray verificationMailBody(const QString &userId, const QString &email) {
    return compact({{"userId", utf8(userId)}, {"email", utf8(email)}});
}

QByteArray generateMusicBody(const GenerationChoices &choices) {
    // custom_prompt is always sent empty.
    return compact({
        {"period", utf8(choices.period)},
        {"composer", utf8(choices.composer)},
        {"instrumentation", utf8(choices.instrumentation)},
        {"temperature", choices.temperature},
        {"top_k", choices.topK},
        {"top_p", choices.topP},
        {"custom_prompt", ""},
    });
}

QUrl checkJobStatusUrl(const BackendSettings &settings, const QString &jobId) {
    // Built as already-encoded bytes, so the escapes and "+" made above are parsed as they stand.
    return QUrl::fromEncoded(functionUrl(settings, QStringLiteral("checkJobStatus")).toUtf8() + "?jobId=" +
                             encodeQueryComponent(jobId));
}

QUrl downloadFileUrl(const BackendSettings &settings, const QString &jobId, const QString &filePath,
                     const QString &filename) {
    const QByteArray query = encodeQuery({{QStringLiteral("jobId"), jobId},
                                          {QStringLiteral("filePath"), filePath},
                                          {QStringLiteral("filename"), filename}});
    return QUrl::fromEncoded(functionUrl(settings, QStringLiteral("downloadFile")).toUtf8() + '?' + query);
}

}  // namespace tremolark::backend
