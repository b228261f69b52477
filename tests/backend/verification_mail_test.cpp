/*
 * Tests sendCustomVerificationEmail against RawHttpPeer and against unreachable hosts. RawHttpPeer
 * is a local peer that records raw requests and can be scripted to answer, hold or drop the
 * connection. Awaiting the call checks success, and failureOf gives the failure's text. That text
 * names the cause: an HTTP status with its body, a decoding failure, a timeout or a network error.
 */
#include "backend/http.h"
#include "backend/verification_mail.h"

#include "backend_peer.h"
#include "support/await.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tremolark::testing::failureOf;
using namespace tremolark;
using namespace tremolark::backend;

TEST(VerificationMail, PostsTheBodyWithoutCredentialAndSucceedsOn200) {
    RawHttpPeer peer;
    peer.answer(200, "not read");
    // The 200 body is never read, so "not read" does not need to be JSON.
    tremolark::testing::await(sendCustomVerificationEmail(settingsFor(peer), "uid-7", "cat@example.com"));

    ASSERT_EQ(peer.requests().size(), 1);
    const RawHttpPeer::Request &request = peer.requests().front();
    EXPECT_EQ(request.requestLine(), "POST /sendCustomVerificationEmail HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    // The request carries no Authorization header at all.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.body, R"({"userId":"uid-7","email":"cat@example.com"})");
}

TEST(VerificationMail, FailuresCarryTheirCauseInTheirText) {
    RawHttpPeer peer;
    peer.answer(429, "Too many accounts from IP address 127.0.0.1", "Content-Type: text/plain; charset=utf-8\r\n");
    EXPECT_EQ(failureOf(sendCustomVerificationEmail(settingsFor(peer), "u", "e")),
              "Exception: HTTP 429: Too many accounts from IP address 127.0.0.1");

    // Bytes that are invalid UTF-8 in a JSON answer fail decoding, so the failure is a
    // FormatException rather than an HTTP error.
    peer.answer(500, "caf\xFF", "Content-Type: application/json\r\n");
    EXPECT_TRUE(failureOf(sendCustomVerificationEmail(settingsFor(peer), "u", "e")).startsWith("FormatException"));

    // hold keeps the connection open without answering, so only the 300 ms timeout ends the call.
    peer.hold();
    BackendSettings impatient = settingsFor(peer);
    impatient.verificationMailTimeout = 300ms;
    EXPECT_TRUE(failureOf(sendCustomVerificationEmail(impatient, "u", "e")).contains("timeout"));

    peer.drop();
    EXPECT_TRUE(failureOf(sendCustomVerificationEmail(settingsFor(peer), "u", "e")).startsWith("Network error: "));
}

TEST(VerificationMail, UnreachableHostsAreNetworkFailures) {
    BackendSettings settings;
    settings.verificationMailTimeout = 10s;
    {
        // Listening on port 0 takes a free port. Leaving the block closes the server, so a
        // connection to that port is refused.
        QTcpServer closed;  // a port that was just free: nobody listens on it
        closed.listen(QHostAddress::LocalHost, 0);
        settings.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    EXPECT_EQ(failureOf(sendCustomVerificationEmail(settings, "u", "e")), "Network error: Connection refused");

    // A name under the .invalid top-level domain never resolves, which gives a lookup failure.
    settings.baseUrl = QStringLiteral("http://no-such-host.invalid");
    EXPECT_EQ(failureOf(sendCustomVerificationEmail(settings, "u", "e")),
              "Network error: Failed host lookup: 'no-such-host.invalid'");
}
