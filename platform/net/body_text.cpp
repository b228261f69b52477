/*
 * Turns answer bytes into text by the charset of their Content-Type. The header is split into a
 * lower-cased "type/subtype" and an unquoted charset parameter. decodeBody then picks one of four
 * paths: strict UTF-8 for JSON without a charset, a byte check for ASCII, a strict Qt converter
 * for another known name, or Latin-1. Invalid bytes in any strict path throw FormatFailure naming
 * the charset as the header wrote it.
 */
#include "net/http.h"

#include <QStringDecoder>

namespace tremolark::net {
namespace {

struct MediaType {
    QByteArray essence;                 // "type/subtype", lower case
    std::optional<QByteArray> charset;  // as written, unquoted
};

// For `text/html; Charset="UTF-8"` this gives essence "text/html" and charset UTF-8. When several
// charset parameters appear, the last one wins. Parameters without '=', or with '=' first, are
// skipped.
MediaType parseMediaType(const QByteArray &header) {
    const QList<QByteArray> parts = header.split(';');
    MediaType media{parts.value(0).trimmed().toLower(), std::nullopt};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq <= 0 || parameter.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(eq + 1).trimmed();
        // The size check keeps a lone `"` from being stripped into nothing.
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

// A decoder that keeps state takes a character cut off at the end for one still to come.
QString decodeStrict(const QByteArray &bytes, QStringConverter::Encoding encoding, const QByteArray &charset,
                     bool truncated) {
    // Suppose a UTF-8 body ends in the first byte of a two-byte character. When truncated, that
    // byte is dropped from the text; for a whole body, the stateless decoder reports it as an
    // error.
    QStringDecoder decoder(encoding, truncated ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throwInvalidBytes(charset);
    return text;
}

}  // namespace

QString decodeBody(const QByteArray &bytes, const std::optional<QByteArray> &contentType, bool truncated) {
    const MediaType media = contentType ? parseMediaType(*contentType) : MediaType{};
    // Without a charset, or without a header at all (empty essence), only JSON is decoded
    // strictly. Latin-1 maps every byte, so that path never throws.
    if (!media.charset) {
        if (media.essence == "application/json")
            return decodeStrict(bytes, QStringConverter::Utf8, "utf-8", truncated);
        return QString::fromLatin1(bytes);
    }
    const QByteArray name = media.charset->toLower();
    // Any byte above 0x7F fails; all others read the same in Latin-1 as in ASCII.
    if (name == "us-ascii" || name == "ascii") {
        for (const char byte : bytes)
            if (static_cast<unsigned char>(byte) > 0x7F)
                throwInvalidBytes(*media.charset);
        return QString::fromLatin1(bytes);
    }
    // A name Qt does not know falls back to Latin-1 instead of failing.
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(name.constData());
    // "System" is whatever this machine uses, not a charset a peer can name.
    if (!encoding || *encoding == QStringConverter::System)
        return QString::fromLatin1(bytes);
    return decodeStrict(bytes, *encoding, *media.charset, truncated);
}

QString Answer::text() const { return decodeBody(bytes, contentType, truncated); }

}  // namespace tremolark::net
