/*
 * Checks the backend request functions against a loopback RawHttpPeer that records each request as
 * it reached the wire and plays back a canned answer. The peer can also hold an answer or drop the
 * connection. Each call is a QCoro task that runs to its end through await or failureOf. Through
 * them the tests pin the request line, headers, body, query encoding, time-outs, redirects,
 * retries and the answer-size caps. settingsFor gives every request a 10 s limit unless a case
 * shortens it.
 */
#include "backend/job_functions.h"
#include "backend/verification_mail.h"

#include "backend_peer.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using tremolark::testing::failureOf;
using namespace tremolark::backend;

// The parameter list fills period, composer, instrumentation, temperature, top_k and top_p in that
// order; custom_prompt is sent empty, and temperature 1 goes out as 1.0.
TEST(JobFunctions, JobRequestCarriesTheBearerAndTheExactBody) {
    RawHttpPeer peer;
    peer.answer(200, R"({"jobId":"j1"})");
    const HttpAnswer answer = tremolark::testing::await(generateMusic(settingsFor(peer), "id-token-1",
                                                    {"Classical", "Mozart, Wolfgang Amadeus", "Keyboard", 1, 50, 0.95}));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.text(), R"({"jobId":"j1"})");

    ASSERT_EQ(peer.requests().size(), 1);
    const RawHttpPeer::Request &request = peer.requests().front();
    EXPECT_EQ(request.requestLine(), "POST /generateMusic HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(request.body,
              R"({"period":"Classical","composer":"Mozart, Wolfgang Amadeus","instrumentation":"Keyboard","temperature":1.0,"top_k":50,"top_p":0.95,"custom_prompt":""})");
}

// Percent-encoding the whole id ("a b&jobId=other" becomes a+b%26jobId%3Dother) keeps it one
// value, so the server sees no second jobId. The status request carries no Authorization header.
TEST(JobFunctions, StatusRequestSendsTheIdAsOneQueryValueWithoutCredential) {
    RawHttpPeer peer;
    peer.answer(500, "busy", "");
    const HttpAnswer answer = tremolark::testing::await(checkJobStatus(settingsFor(peer), "a b&jobId=other"));
    EXPECT_EQ(answer.statusCode, 500);
    EXPECT_EQ(answer.text(), "busy");

    ASSERT_EQ(peer.requests().size(), 1);
    const RawHttpPeer::Request &request = peer.requests().front();
    EXPECT_EQ(request.requestLine(), "GET /checkJobStatus?jobId=a+b%26jobId%3Dother HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.body, "");
}

// Each case is sent to a fresh peer. Spaces encode as '+', '&' and '=' are percent-encoded, and
// non-ASCII text goes out as UTF-8 bytes. An empty filePath leaves the bare key with no '='.
TEST(JobFunctions, DownloadQueryReachesTheWireAsEncoded) {
    const struct {
        QString filePath;
        QString filename;
        const char *target;
    } cases[] = {
        {"jobs/j1/out/my song.mid", "my song.mid", "/downloadFile?jobId=j1&filePath=jobs%2Fj1%2Fout%2Fmy+song.mid&filename=my+song.mid"},
        {"a&b.mid", "a&b=c.mid", "/downloadFile?jobId=j1&filePath=a%26b.mid&filename=a%26b%3Dc.mid"},
        {"Dvořák.mid", "Étude ♪.mid", "/downloadFile?jobId=j1&filePath=Dvo%C5%99%C3%A1k.mid&filename=%C3%89tude+%E2%99%AA.mid"},
        {"", "x.mid", "/downloadFile?jobId=j1&filePath&filename=x.mid"},
    };
    for (const auto &c : cases) {
        RawHttpPeer peer;
        peer.answer(200, QByteArray("MThd\0\0\0\x06", 8), "Content-Type: audio/midi\r\n");
        const HttpAnswer answer = tremolark::testing::await(downloadFile(settingsFor(peer), "tok", "j1", c.filePath, c.filename));
        EXPECT_EQ(answer.bytes, QByteArray("MThd\0\0\0\x06", 8));
        // contentLength holds the Content-Length header as received, as text.
        EXPECT_EQ(answer.contentLength, "8");
        ASSERT_EQ(peer.requests().size(), 1);
        const RawHttpPeer::Request &request = peer.requests().front();
        EXPECT_EQ(request.requestLine(), "GET " + QByteArray(c.target) + " HTTP/1.1");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("Content-Type"), std::nullopt);
        EXPECT_EQ(request.header("Accept-Encoding"), "identity") << "the bytes as stored, as many as declared";
    }
}

// The 302 itself comes back as the answer; the redirect is not followed, so the other peer never
// sees the bearer token.
TEST(JobFunctions, TheBearerNeverFollowsARedirectToAnotherOrigin) {
    RawHttpPeer elsewhere;
    RawHttpPeer backend;
    backend.answer(302, "", "Location: " + elsewhere.baseUrl().toUtf8() + "/downloadFile\r\n");
    const HttpAnswer answer = tremolark::testing::await(downloadFile(settingsFor(backend), "tok", "j1", "p", "f"));
    EXPECT_EQ(answer.statusCode, 302);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Non-success messages quote the status and the raw body unchanged, including a JSON body.
TEST(JobFunctions, NonSuccessMessagesQuoteStatusAndBody) {
    EXPECT_EQ(jobRequestFailure(400, "value not in list").text(),
              "Exception: Backend request failed: 400 - value not in list");
    EXPECT_EQ(downloadFailure(404, R"({"error":"File not found"})").text(),
              R"(Exception: Download failed: 404 - {"error":"File not found"})");
}

// A cut-off job request would orphan a job the backend may already run, so only the status
// and download requests have limits of their own.
TEST(JobFunctions, EachRequestEndsAtItsOwnLimitAndTheJobRequestHasNone) {
    // The peer is held through a pointer so the test can destroy it while the job request is still
    // waiting.
    auto peer = std::make_unique<RawHttpPeer>();
    // In hold mode the peer reads every request and never answers, so only a limit or a closed
    // connection can end a call.
    peer->hold();
    BackendSettings settings = settingsFor(*peer);
    settings.statusRequestTimeout = 900ms;
    settings.downloadTimeout = 250ms;
    QCoro::Task<HttpAnswer> job = generateMusic(settings, "t", {});
    // The failure text names the limit in milliseconds, so each request is shown to stop at its
    // own setting, not a shared one.
    EXPECT_EQ(failureOf(checkJobStatus(settings, "j")), "Request timeout: no complete answer within 900 ms");
    EXPECT_EQ(failureOf(downloadFile(settings, "t", "j", "p", "f")), "Request timeout: no complete answer within 250 ms");

    EXPECT_FALSE(job.isReady()) << "the job request still waits for its answer";
    peer.reset();  // only the peer's going ends it
    EXPECT_TRUE(failureOf(std::move(job)).startsWith("Network error")) << "not a time-out";
}

// Every status, including 599, arrives as an HttpAnswer with its body and is not raised as a
// failure.
TEST(JobFunctions, EveryHttpStatusIsAnAnswer) {
    RawHttpPeer peer;
    for (const int status : {201, 400, 401, 403, 404, 405, 407, 409, 410, 418, 422, 429, 500, 501, 503, 504, 599}) {
        peer.answer(status, "body of " + QByteArray::number(status), "Content-Type: text/plain\r\n");
        const HttpAnswer answer = tremolark::testing::await(checkJobStatus(settingsFor(peer), "j"));
        EXPECT_EQ(answer.statusCode, status);
        EXPECT_EQ(answer.text(), "body of " + QString::number(status));
    }
}

// Qt sends a request again by itself when its connection drops before the answer: that
// would be a second job, a second mail.
TEST(JobFunctions, APostGoesOutOnceWhenItsConnectionDrops) {
    const struct {
        const char *requestLine;
        std::function<QString(BackendSettings)> call;
    } cases[] = {
        {"POST /generateMusic HTTP/1.1", [](BackendSettings s) { return failureOf(generateMusic(s, "t", {})); }},
        {"POST /sendCustomVerificationEmail HTTP/1.1",
         [](BackendSettings s) { return failureOf(sendCustomVerificationEmail(s, "u", "e")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requestLine);
        RawHttpPeer peer;
        // In drop mode the peer aborts the connection as soon as the request is whole.
        peer.drop();
        EXPECT_EQ(c.call(settingsFor(peer)), "Network error: Connection closed before the answer was complete");
        // Exactly one recorded request shows the POST was not sent again after the drop.
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(peer.requests().front().requestLine(), c.requestLine);
    }
}

TEST(JobFunctions, ADownloadStreamsToItsSinkAndOtherAnswersAreCapped) {
    // The file is one byte past the in-memory cap, so it can only arrive through a sink.
    const QByteArray file(kMaxAnswerBytes + 1, 'm');
    RawHttpPeer peer;
    peer.answer(200, file, "Content-Type: audio/midi\r\n");
    QByteArray received;
    const HttpAnswer streamed = tremolark::testing::await(
        downloadFile(settingsFor(peer), "tok", "j1", "p", "f", [&](QByteArrayView chunk) { received += chunk; }));
    EXPECT_EQ(streamed.statusCode, 200);
    EXPECT_EQ(streamed.contentLength, QByteArray::number(file.size()));
    // With a sink, the body goes only to the sink and bytes stays empty, while the declared length
    // is still reported.
    EXPECT_TRUE(streamed.bytes.isEmpty());
    EXPECT_EQ(received, file);

    // Held in memory, the same body is past the cap; the peer never finishes it.
    peer.sendAndHold("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(file.size()) + "\r\n\r\n");
    // Without a sink, the declared Content-Length alone is enough to refuse the answer, since no
    // body is ever sent and the failure comes long before the 10 s limit.
    EXPECT_EQ(failureOf(downloadFile(settingsFor(peer), "tok", "j1", "p", "f")),
              "FormatException: the answer is larger than 4194304 bytes");
    EXPECT_EQ(failureOf(checkJobStatus(settingsFor(peer), "j1")), "FormatException: the answer is larger than 4194304 bytes");

    // Streaming, a refusal is held for its text only, and only the first part of it: the
    // answer is whole without the rest, which never comes.
    const QByteArray refusal(kMaxDownloadRefusalBytes, 'r');
    // A refusal of exactly kMaxDownloadRefusalBytes is kept whole and not marked truncated.
    peer.answer(404, refusal, "Content-Type: text/plain\r\n");
    const HttpAnswer refused = tremolark::testing::await(
        downloadFile(settingsFor(peer), "tok", "j1", "p", "f", [&](QByteArrayView) { ADD_FAILURE() << "into the sink"; }));
    EXPECT_EQ(refused.statusCode, 404);
    EXPECT_EQ(refused.bytes, refusal);
    EXPECT_FALSE(refused.truncated);
    // The peer declares twice the refusal size but sends only the refusal plus "more", then holds.
    // The call still returns, with the first kMaxDownloadRefusalBytes bytes and truncated set.
    peer.sendAndHold("HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(2 * refusal.size()) + "\r\n\r\n" +
                     refusal + "more");
    const HttpAnswer cut = tremolark::testing::await(downloadFile(settingsFor(peer), "tok", "j1", "p", "f", [](QByteArrayView) {}));
    EXPECT_EQ(cut.statusCode, 404);
    EXPECT_EQ(cut.bytes, refusal);
    EXPECT_TRUE(cut.truncated);
}
