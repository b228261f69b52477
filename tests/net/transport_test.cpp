#include "net/http.h"

#include "support/await.h"
#include "support/raw_http_peer.h"

#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace tremolark::net;
using tremolark::testing::await;
using tremolark::testing::RawHttpPeer;

namespace {

Request requestTo(const RawHttpPeer &peer, const QByteArray &method = "GET", const char *path = "/x") {
    Request request;
    request.method = method;
    request.url = QUrl(peer.baseUrl() + QLatin1String(path));
    return request;
}

// The kind of the transport failure the exchange ended in; a test failure when it answered.
std::optional<TransportFailure::Kind> failureKind(Request request, QObject *scope = nullptr) {
    try {
        await(send(std::move(request), scope));
    } catch (const TransportFailure &failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "the exchange was answered";
    return std::nullopt;
}

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

}  // namespace

// Nothing but the request's own limit can end these exchanges: the peer never completes them.
TEST(Transport, TheTotalLimitEndsAnExchangeThatHoldsOrTrickles) {
    const struct {
        const char *what;
        std::function<void(RawHttpPeer &)> behave;
    } cases[] = {
        {"no answer at all", [](RawHttpPeer &peer) { peer.hold(); }},
        {"a head and no body", [](RawHttpPeer &peer) { peer.sendAndHold("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"); }},
        // A byte at a time keeps any inactivity timer from firing.
        {"a body that trickles", [](RawHttpPeer &peer) { peer.trickle("HTTP/1.1 200 OK\r\n\r\n", 20ms); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        c.behave(peer);
        Request request = requestTo(peer);
        request.timeout = 200ms;
        EXPECT_EQ(failureKind(request), TransportFailure::Kind::TimedOut);
    }
}

// Without a time limit only the cap can end these, and it must not wait for the body's end.
TEST(Transport, TheCapEndsAnAnswerAsSoonAsItsCountPassesIt) {
    constexpr qint64 cap = 1000;
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a declared length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n"},
        {"a body without length that passes it", "HTTP/1.1 200 OK\r\n\r\n" + pattern(cap + 1)},
        {"a refusal's body passes it too", "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + pattern(cap + 1) + "\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        peer.sendAndHold(c.bytes);
        Request request = requestTo(peer);
        request.maxBodyBytes = cap;
        EXPECT_EQ(failureKind(request), TransportFailure::Kind::TooLarge);
    }

    RawHttpPeer peer;
    peer.answer(200, pattern(cap), "");
    Request request = requestTo(peer);
    request.maxBodyBytes = cap;
    EXPECT_EQ(await(send(request)).bytes, pattern(cap)) << "a body of exactly the cap is held";
}

TEST(Transport, ASuccessStreamsToTheSinkAndAnythingElseIsHeld) {
    const QByteArray body = pattern(3 * 1024 * 1024 + 17);
    RawHttpPeer peer;
    peer.answer(200, body, "Content-Type: audio/midi\r\n");

    QByteArray received;
    int chunks = 0;
    qsizetype largest = 0;
    Request request = requestTo(peer);
    request.maxBodyBytes = 1024;  // holds nothing of it
    request.sink = [&](QByteArrayView chunk) {
        received += chunk;
        ++chunks;
        largest = std::max(largest, chunk.size());
    };
    const Answer answer = await(send(request));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.contentLength, QByteArray::number(body.size()));
    EXPECT_EQ(answer.contentType, "audio/midi");
    EXPECT_TRUE(answer.bytes.isEmpty());
    EXPECT_EQ(received, body);
    EXPECT_GT(chunks, 1);
    EXPECT_LT(largest, body.size() / 4) << "the body arrived in one piece";

    // Into a file that only takes the new content once all of it has come.
    QTemporaryDir folder;
    QSaveFile file(folder.filePath(QStringLiteral("piece.mid")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    request.sink = [&](QByteArrayView chunk) {
        if (file.write(chunk.data(), chunk.size()) != chunk.size())
            throw std::runtime_error("write failed");
    };
    await(send(request));
    ASSERT_TRUE(file.commit());
    QFile written(folder.filePath(QStringLiteral("piece.mid")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);

    // A refusal's body is held for its text and never reaches the sink.
    peer.answer(404, "no such file", "Content-Type: text/plain\r\n");
    received.clear();
    request.sink = [&](QByteArrayView chunk) { received += chunk; };
    const Answer refused = await(send(request));
    EXPECT_EQ(refused.statusCode, 404);
    EXPECT_EQ(refused.bytes, "no such file");
    EXPECT_TRUE(received.isEmpty());
}

TEST(Transport, ASinkThatFailsEndsTheExchangeWithItsOwnFailure) {
    RawHttpPeer peer;
    peer.trickle("HTTP/1.1 200 OK\r\n\r\n", 20ms);
    Request request = requestTo(peer);
    request.sink = [](QByteArrayView) { throw std::runtime_error("disk full"); };
    try {
        await(send(request));
        ADD_FAILURE() << "the exchange completed";
    } catch (const std::runtime_error &failure) {
        EXPECT_STREQ(failure.what(), "disk full");
    }
}

// Qt sends a request again by itself when its connection drops before the answer; a POST
// must not reach the peer twice.
TEST(Transport, APostGoesOutOnceEvenWhenItsConnectionDrops) {
    RawHttpPeer peer;
    peer.drop();
    Request request = requestTo(peer, "POST");
    request.body = R"({"job":1})";
    EXPECT_EQ(failureKind(request), TransportFailure::Kind::Closed);
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().front().body, R"({"job":1})");
    EXPECT_EQ(peer.requests().front().header("Content-Length"), "9");
}

TEST(Transport, MissingAnswersFailByTheirCause) {
    QString closedPort;
    {
        QTcpServer closed;  // a port that was just free: nobody listens on it
        closed.listen(QHostAddress::LocalHost, 0);
        closedPort = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    }
    Request refused;
    refused.url = QUrl(closedPort);
    EXPECT_EQ(failureKind(refused), TransportFailure::Kind::Refused);

    Request unknown;
    unknown.url = QUrl(QStringLiteral("http://no-such-host.invalid/x"));
    EXPECT_EQ(failureKind(unknown), TransportFailure::Kind::HostNotFound);

    const struct {
        const char *what;
        QByteArray bytes;
        TransportFailure::Kind kind;
    } cases[] = {
        {"a body that breaks off", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", TransportFailure::Kind::Closed},
        // A success with a body that cannot be read must not pass for an empty one.
        {"a body that cannot be decompressed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
         TransportFailure::Kind::Other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        peer.send(c.bytes);
        EXPECT_EQ(failureKind(requestTo(peer)), c.kind);
    }
}

TEST(Transport, AnExchangeEndsWithItsScope) {
    RawHttpPeer peer;
    peer.hold();
    auto scope = std::make_unique<QObject>();
    auto running = send(requestTo(peer), scope.get());
    scope.reset();
    try {
        await(std::move(running));
        ADD_FAILURE() << "the exchange completed";
    } catch (const TransportFailure &failure) {
        EXPECT_EQ(failure.kind(), TransportFailure::Kind::Cancelled);
    }
}

// Credentials go only where the caller sent them.
TEST(Transport, NoRedirectLeavesTheOrigin) {
    for (const Redirects policy : {Redirects::None, Redirects::SameOrigin}) {
        RawHttpPeer elsewhere;
        RawHttpPeer peer;
        peer.answer(302, "", "Location: " + elsewhere.baseUrl().toUtf8() + "/x\r\n");
        Request request = requestTo(peer);
        request.redirects = policy;
        request.headers = {bearer(QStringLiteral("tok"))};
        EXPECT_EQ(await(send(request)).statusCode, 302);
        EXPECT_TRUE(elsewhere.requests().isEmpty());
        EXPECT_EQ(peer.requests().front().header("Authorization"), "Bearer tok");
    }
}
