/*
 * Tests the wire formats the backend client builds and reads: JSON bodies for music generation and
 * verification mail, query encoding for the download and status URLs, and decodeBody. decodeBody
 * turns answer bytes into text using the Content-Type charset. All of these are plain functions
 * checked against exact expected bytes, and the at helper builds settings that hold only a base
 * URL.
 */
#include "backend/http.h"
#include "backend/wire.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tremolark::backend;

namespace {

BackendSettings at(const QString &base) {
    BackendSettings settings;
    settings.baseUrl = base;
    return settings;
}

}  // namespace

// The key order is fixed, custom_prompt is always written as "", and whole numbers in real-valued
// fields keep a fraction, so temperature 1 becomes 1.0. Quotes, backslashes, tabs and newlines are
// escaped, while non-ASCII letters stay as raw UTF-8.
TEST(WireBodies, GenerationBodyIsCompactOrderedWithRealsAlwaysFractional) {
    const struct {
        GenerationChoices choices;
        const char *body;
    } cases[] = {
        {{"Classical", "Mozart, Wolfgang Amadeus", "Keyboard", 1, 50, 0.95},
         R"({"period":"Classical","composer":"Mozart, Wolfgang Amadeus","instrumentation":"Keyboard","temperature":1.0,"top_k":50,"top_p":0.95,"custom_prompt":""})"},
        {{"Romantic", "Dvořák, \"Antonín\"\\", "Art Song", 1.238, 1, 0.1},
         R"({"period":"Romantic","composer":"Dvořák, \"Antonín\"\\","instrumentation":"Art Song","temperature":1.238,"top_k":1,"top_p":0.1,"custom_prompt":""})"},
        {{"Baroque", "Tab\there\n", "Chamber", 2.0, 100, 1.0},
         R"({"period":"Baroque","composer":"Tab\there\n","instrumentation":"Chamber","temperature":2.0,"top_k":100,"top_p":1.0,"custom_prompt":""})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(generateMusicBody(c.choices), QByteArray(c.body));
}

TEST(WireBodies, VerificationMailBodyKeepsTheAddressAsGiven) {
    // The leading space and the capitals are sent unchanged.
    EXPECT_EQ(verificationMailBody("uid-1", " Cat@Example.com"), R"({"userId":"uid-1","email":" Cat@Example.com"})");
}

TEST(WireQuery, EncodesNamesAndValuesForAQuery) {
    const struct {
        QString text;
        const char *encoded;
    } cases[] = {
        {"my song.mid", "my+song.mid"},
        {"a&b=c", "a%26b%3Dc"},
        {"Dvořák ♪", "Dvo%C5%99%C3%A1k+%E2%99%AA"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"1+1/2?#%", "1%2B1%2F2%3F%23%25"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encodeQueryComponent(c.text), QByteArray(c.encoded)) << c.text.toStdString();
}

TEST(WireQuery, DownloadUrlKeepsParameterOrderAndWritesEmptyValuesAsBareNames) {
    const BackendSettings settings = at("https://backend.example");
    // An empty filePath is written as the bare name "filePath" with no '='.
    EXPECT_EQ(downloadFileUrl(settings, "job-1", "out/a b.mid", "a b.mid").toEncoded(),
              "https://backend.example/downloadFile?jobId=job-1&filePath=out%2Fa+b.mid&filename=a+b.mid");
    EXPECT_EQ(downloadFileUrl(settings, "job-1", "", "x&y.mid").toEncoded(),
              "https://backend.example/downloadFile?jobId=job-1&filePath&filename=x%26y.mid");
}

TEST(WireQuery, AJobIdCannotAddStatusQueryParameters) {
    const BackendSettings settings = at("https://backend.example");
    EXPECT_EQ(checkJobStatusUrl(settings, "job_42-a").toEncoded(),
              "https://backend.example/checkJobStatus?jobId=job_42-a");
    // The &, = and # in the job id are encoded, so it stays one jobId value and the URL gets no
    // fragment and no extra parameter.
    const QUrl hostile = checkJobStatusUrl(settings, "x&admin=1#frag");
    EXPECT_EQ(hostile.toEncoded(), "https://backend.example/checkJobStatus?jobId=x%26admin%3D1%23frag");
    EXPECT_FALSE(hostile.hasFragment());
}

// The first part of a longer body (truncated) may end inside a character: that one is left
// out, while anything invalid before it still fails the reading.
TEST(AnswerText, DecodesByTheAnswersCharset) {
    const struct {
        QByteArray bytes;
        std::optional<QByteArray> contentType;
        std::optional<QString> text;  // none: the reading fails
        // JSON without a charset is read as UTF-8 and rejects invalid bytes, but it honours a
        // given charset. The charset is matched without regard to case and may be quoted. Text
        // with no charset, or an unknown charset, is read as Latin-1, so C3 A9 becomes two
        // characters, while us-ascii rejects E9. When truncated is set, a seven-byte UTF-16 body
        // drops its odd byte. Latin-1 has no partial characters, so a final C3 is kept as Ã.
        bool truncated = false;
    } cases[] = {
        {"caf\xC3\xA9", "application/json", QStringLiteral("café")},
        {"caf\xC3\xA9", "Application/JSON ; foo=bar", QStringLiteral("café")},
        {"caf\xFF", "application/json", std::nullopt},
        {"caf\xC3", "application/json", std::nullopt},
        {"caf\xE9", "application/json; charset=ISO-8859-1", QStringLiteral("café")},
        {"caf\xC3\xA9", "text/plain; charset=\"UTF-8\"", QStringLiteral("café")},
        {"caf\xFF", "text/plain; charset=utf-8", std::nullopt},
        {"caf\xC3\xA9", "text/plain", QStringLiteral("cafÃ©")},
        {"caf\xC3\xA9", std::nullopt, QStringLiteral("cafÃ©")},
        {"caf\xE9", "text/html; charset=x-unknown-charset", QStringLiteral("café")},
        {"caf\xE9", "text/plain; charset=us-ascii", std::nullopt},
        {QByteArray("c\0a\0f\0\xE9\0", 8), "text/plain; charset=utf-16le", QStringLiteral("café")},
        {"caf\xC3", "application/json", QStringLiteral("caf"), true},
        {"caf\xE2\x82", "text/plain; charset=utf-8", QStringLiteral("caf"), true},
        {QByteArray("c\0a\0f\0\xE9", 7), "text/plain; charset=utf-16le", QStringLiteral("caf"), true},
        {"caf\xC3\xA9", "application/json", QStringLiteral("café"), true},
        {"c\xFF" "af\xC3", "application/json", std::nullopt, true},
        {"caf\xC3", "text/plain", QStringLiteral("cafÃ"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contentType.value_or("(none)").toStdString() + " / " + c.bytes.toHex().toStdString() +
                     (c.truncated ? " (truncated)" : ""));
        // A case with no text expects FormatFailure.
        if (c.text) {
            EXPECT_EQ(decodeBody(c.bytes, c.contentType, c.truncated), *c.text);
        } else {
            EXPECT_THROW(decodeBody(c.bytes, c.contentType, c.truncated), FormatFailure);
        }
    }
}
