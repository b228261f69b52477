// Decoding an answer body by its Content-Type's charset. Whatever the header and the bytes,
// the decoding gives a text or fails with a FormatFailure; a text it gives holds exactly the
// bytes that came (no byte lost, replaced or invented on the way).

#include "fuzz_support.h"

#include "net/http.h"

namespace {

using tremolark::fuzz::expect;

// The charset of a header that names exactly one, unquoted and in lower case; none otherwise.
std::optional<QByteArray> onlyCharset(const QByteArray &header) {
    std::optional<QByteArray> charset;
    const QList<QByteArray> parameters = header.split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq <= 0 || parameter.left(eq).trimmed().toLower() != "charset")
            continue;
        if (charset)
            return std::nullopt;
        QByteArray value = parameter.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value.toLower();
    }
    return charset;
}

// Qt drops a leading byte order mark; nothing else may change.
void expectUtf8(const QString &text, const QByteArray &bytes) {
    const QByteArray kept = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    expect(text.toUtf8() == kept, "UTF-8 decoding changed the bytes");
}

void expectLatin1(const QString &text, const QByteArray &bytes) {
    expect(text.size() == bytes.size() && text.toLatin1() == bytes, "Latin-1 decoding changed the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tremolark::fuzz::InputReader input(data, size);
    // The header up to the first line break; one input in four has no Content-Type.
    std::optional<QByteArray> contentType;
    if (input.byte() % 4 != 0)
        contentType = input.part('\n');
    const QByteArray bytes = input.rest();

    QString text;
    try {
        text = tremolark::net::decodeBody(bytes, contentType);
    } catch (const tremolark::net::FormatFailure &failure) {
        expect(failure.text().startsWith(QStringLiteral("FormatException: ")), "a decoding failure without its prefix");
        return 0;
    }

    const QByteArray header = contentType.value_or(QByteArray());
    const bool json = header.split(';').value(0).trimmed().toLower() == "application/json";
    const bool namesCharset = header.toLower().contains("charset");
    if (!namesCharset) {
        if (json)
            expectUtf8(text, bytes);
        else
            expectLatin1(text, bytes);
        return 0;
    }
    const std::optional<QByteArray> charset = onlyCharset(header);
    if (charset == "utf-8") {
        expectUtf8(text, bytes);
    } else if (charset == "us-ascii" || charset == "ascii") {
        for (const char c : bytes)
            expect(static_cast<unsigned char>(c) < 0x80, "a byte past ASCII passed as US-ASCII");
        expectLatin1(text, bytes);
    } else if (charset == "iso-8859-1" || charset == "latin1") {
        expectLatin1(text, bytes);
    }
    return 0;
}
