/*
 * Runs send() end to end against RawHttpPeer, a local server that each test scripts to answer,
 * hold, trickle, drop or close. Results are read through await, which yields the Answer or
 * rethrows the failure. Most tests loop over both modes, held with no sink and streamed with a
 * sink set by inMode, and expect the same TransportFailure kinds from each. Together they cover
 * the total time limit, the body cap, streaming to a sink, a POST going out once, cancellation by
 * scope, redirect policy and the exact bytes of a streamed request.
 */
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
using tremolark::testing::waitUntil;

namespace {

// path is appended to the peer's base URL as it stands; an empty path gives the base URL itself.
Request requestTo(const RawHttpPeer &peer, const QByteArray &method = "GET", const char *path = "/x") {
    Request request;
    request.method = method;
    request.url = QUrl(peer.baseUrl() + QLatin1String(path));
    return request;
}

// The kind of the transport failure the exchange ended in; a test failure when it answered.
std::optional<TransportFailure::Kind> failureKind(Request request, QObject *scope = nullptr) {
    // Only TransportFailure is caught here; any other exception, such as one thrown by a sink,
    // passes out of this helper.
    try {
        await(send(std::move(request), scope));
    } catch (const TransportFailure &failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "the exchange was answered";
    return std::nullopt;
}

// Letters a to z, repeating, so each byte depends on its position modulo 26.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// The two ways an exchange goes: its body held in the answer (Qt's client), or a success's
// body streamed to a sink (our own).
enum class Mode { Held, Streamed };
// Tests loop over these to run each case once held and once streamed.
constexpr Mode kModes[] = {Mode::Held, Mode::Streamed};
const char *nameOf(Mode mode) { return mode == Mode::Held ? "held" : "streamed"; }

// The request with its success body going to `received` when streamed.
Request inMode(Request request, Mode mode, const std::shared_ptr<QByteArray> &received = std::make_shared<QByteArray>()) {
    // Held mode leaves the sink unset. The sink keeps its own copy of the shared pointer, so the
    // buffer outlives the caller's handle; callers that check the body pass their own `received`.
    if (mode == Mode::Streamed)
        request.sink = [received](QByteArrayView chunk) { *received += chunk; };
    return request;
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
    for (const Mode mode : kModes) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(nameOf(mode)) + ": " + c.what);
            RawHttpPeer peer;
            c.behave(peer);
            Request request = inMode(requestTo(peer), mode);
            // 200ms bounds the whole exchange. No case ever completes, so only this limit can end
            // it, and the failure must be TimedOut in both modes.
            request.timeout = 200ms;
            EXPECT_EQ(failureKind(request), TransportFailure::Kind::TimedOut);
        }
    }
}

// Without a time limit only the cap can end these, and it must not wait for the body's end.
// (Streamed, a success is not held, and a refusal is cut at the cap: see below.)
TEST(Transport, TheCapEndsAnAnswerAsSoonAsItsCountPassesIt) {
    constexpr qint64 cap = 1000;
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a declared length past the cap", "HTTP/1.1 200 X\r\nContent-Length: 1001\r\n\r\n"},
        {"a body without length that passes it", "HTTP/1.1 200 X\r\n\r\n" + pattern(cap + 1)},
        {"a refusal's body passes it too", "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + pattern(cap + 1) + "\r\n"},
    };
    // In the refusal case the chunk size 3e9 is 1001 in decimal, the cap plus one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        // The peer keeps the connection open after these bytes and the request has no time limit,
        // so an exchange that waited for the body's end would never finish.
        peer.sendAndHold(c.bytes);
        Request request = requestTo(peer);
        request.maxBodyBytes = cap;
        EXPECT_EQ(failureKind(request), TransportFailure::Kind::TooLarge);
    }

    // Exactly the cap is not past it: the 1000-byte body comes back whole in answer.bytes.
    RawHttpPeer peer;
    peer.answer(200, pattern(cap), "");
    Request request = requestTo(peer);
    request.maxBodyBytes = cap;
    EXPECT_EQ(await(send(request)).bytes, pattern(cap)) << "a body of exactly the cap is held";
}

// Streamed, a refusal is held for its failure text only: its first `cap` bytes, and the answer
// is complete as soon as more come, without waiting for the rest.
TEST(StreamedTransport, ARefusalIsCutAtTheCapAndAnsweredWithoutItsRest) {
    constexpr qint64 cap = 1000;
    const QByteArray body = pattern(cap + 500);
    const struct {
        const char *what;
        QByteArray bytes;
        QByteArray held;
        bool truncated;
    } cases[] = {
        {"a declared length", "HTTP/1.1 500 X\r\nContent-Length: 1500\r\n\r\n" + body, body.left(cap), true},
        {"chunks", "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n5dc\r\n" + body + "\r\n", body.left(cap), true},
        {"to the close", "HTTP/1.1 500 X\r\n\r\n" + body, body.left(cap), true},
        {"exactly the cap", "HTTP/1.1 500 X\r\nContent-Length: 1000\r\n\r\n" + body.left(cap), body.left(cap), false},
        {"less", "HTTP/1.1 500 X\r\nContent-Length: 10\r\n\r\n" + body.left(10), body.left(10), false},
    };
    // In the chunked case the size 5dc is 1500 in decimal, the whole of `body`.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        peer.sendAndHold(c.bytes);
        Request request = inMode(requestTo(peer), Mode::Streamed);
        request.maxBodyBytes = cap;
        const Answer answer = await(send(request));
        EXPECT_EQ(answer.statusCode, 500);
        EXPECT_TRUE(answer.bytes == c.held) << answer.bytes.size() << " bytes held";
        // truncated is set only when bytes past the cap arrived; a body of 1000 bytes or fewer is
        // held whole, with truncated false.
        EXPECT_EQ(answer.truncated, c.truncated);
    }
}

TEST(Transport, ASuccessStreamsToTheSinkAndAnythingElseIsHeld) {
    // Over 3 MiB, large enough to arrive over several reads.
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
    // More than one chunk, and none as large as a quarter of the body: the sink gets the body
    // piece by piece as it arrives.
    EXPECT_GT(chunks, 1);
    EXPECT_LT(largest, body.size() / 4) << "the body arrived in one piece";

    // Into a file that only takes the new content once all of it has come.
    QTemporaryDir folder;
    // QSaveFile writes to a temporary file and replaces piece.mid only at commit(), so a failed
    // exchange leaves no partial file under that name.
    QSaveFile file(folder.filePath(QStringLiteral("piece.mid")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    request.sink = [&](QByteArrayView chunk) {
        // A short write throws, and the exchange ends with that exception, as the next test shows.
        if (file.write(chunk.data(), chunk.size()) != chunk.size())
            throw std::runtime_error("write failed");
    };
    // The same request again, now writing to the file; the peer still has the same 200 answer set.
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
    // The body has no framing and only trickles, so the exchange is still open when the sink
    // throws.
    peer.trickle("HTTP/1.1 200 OK\r\n\r\n", 20ms);
    Request request = requestTo(peer);
    request.sink = [](QByteArrayView) { throw std::runtime_error("disk full"); };
    // The sink's own exception must come out of await unchanged; failureKind would not catch it,
    // because it is not a TransportFailure.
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
    for (const Mode mode : kModes) {
        SCOPED_TRACE(nameOf(mode));
        RawHttpPeer peer;
        // The peer drops the connection on the request, before any answer.
        peer.drop();
        Request request = inMode(requestTo(peer, "POST"), mode);
        request.body = R"({"job":1})";
        EXPECT_EQ(failureKind(request), TransportFailure::Kind::Closed);
        // Exactly one request arrived, so the POST was not resent after the drop, in either mode.
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(peer.requests().front().body, R"({"job":1})");
        // The body {"job":1} is 9 bytes.
        EXPECT_EQ(peer.requests().front().header("Content-Length"), "9");
    }
}

TEST(Transport, MissingAnswersFailByTheirCause) {
    QString closedPort;
    {
        QTcpServer closed;  // a port that was just free: nobody listens on it
        // Port 0 lets the system choose the port; once `closed` is destroyed at the end of the
        // block, a connect there is refused.
        closed.listen(QHostAddress::LocalHost, 0);
        closedPort = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    }
    for (const Mode mode : kModes) {
        SCOPED_TRACE(nameOf(mode));
        Request refused;
        refused.url = QUrl(closedPort);
        EXPECT_EQ(failureKind(inMode(refused, mode)), TransportFailure::Kind::Refused);

        Request unknown;
        unknown.url = QUrl(QStringLiteral("http://no-such-host.invalid/x"));
        // The .invalid top-level domain is reserved and never resolves.
        EXPECT_EQ(failureKind(inMode(unknown, mode)), TransportFailure::Kind::HostNotFound);

        RawHttpPeer peer;
        peer.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
        // Content-Length says 10, but only 5 bytes come before the peer closes.
        EXPECT_EQ(failureKind(inMode(requestTo(peer), mode)), TransportFailure::Kind::Closed) << "a body that breaks off";
    }

    // A success with a body that cannot be read must not pass for an empty one. (A streamed
    // body is asked for and handed on as it is stored.)
    RawHttpPeer peer;
    peer.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!");
    // This case runs in held mode only, since requestTo sets no sink.
    EXPECT_EQ(failureKind(requestTo(peer)), TransportFailure::Kind::Other);
}

TEST(Transport, AnExchangeEndsWithItsScope) {
    for (const Mode mode : kModes) {
        SCOPED_TRACE(nameOf(mode));
        RawHttpPeer peer;
        // The peer takes the request and never answers, so only the scope can end the exchange.
        peer.hold();
        auto scope = std::make_unique<QObject>();
        auto running = send(inMode(requestTo(peer), mode), scope.get());
        // Waiting until the request reaches the peer makes the cancel happen mid-exchange rather
        // than before anything was sent.
        ASSERT_TRUE(waitUntil([&] { return peer.requests().size() == 1; })) << "the request never came";
        // Destroying the scope object must fail the running exchange with Cancelled.
        scope.reset();
        try {
            await(std::move(running));
            ADD_FAILURE() << "the exchange completed";
        } catch (const TransportFailure &failure) {
            EXPECT_EQ(failure.kind(), TransportFailure::Kind::Cancelled);
        }
    }
}

// Credentials go only where the caller sent them.
TEST(Transport, NoRedirectLeavesTheOrigin) {
    for (const Mode mode : kModes) {
        // Both None and SameOrigin must refuse this redirect, because `elsewhere` listens on
        // another port and so is another origin.
        for (const Redirects policy : {Redirects::None, Redirects::SameOrigin}) {
            SCOPED_TRACE(nameOf(mode));
            RawHttpPeer elsewhere;
            RawHttpPeer peer;
            // The 302 points at the other peer's /x.
            peer.answer(302, "", "Location: " + elsewhere.baseUrl().toUtf8() + "/x\r\n");
            Request request = inMode(requestTo(peer), mode);
            request.redirects = policy;
            request.headers = {bearer(QStringLiteral("tok"))};
            EXPECT_EQ(await(send(request)).statusCode, 302);
            // The 302 itself is the answer and nothing reached the other peer, so the bearer token
            // went only to `peer`.
            EXPECT_TRUE(elsewhere.requests().isEmpty());
            EXPECT_EQ(peer.requests().front().header("Authorization"), "Bearer tok");
        }
    }
}

namespace {

// Chunks of many sizes, so that their lines fall anywhere in the reads.
QByteArray inChunks(const QByteArray &body) {
    QByteArray bytes;
    // Sizes run 1, 8, 57, 400, 2801, 19608, 67256, 50787 and on, each being size * 7 % 70001 + 1,
    // so they vary widely but stay between 1 and 70001.
    for (qsizetype at = 0, size = 1; at < body.size(); at += size, size = size * 7 % 70001 + 1) {
        const QByteArray chunk = body.mid(at, size);
        // The size line is written in hexadecimal from the chunk's actual length, which is shorter
        // than `size` when the body runs out.
        bytes += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return bytes + "0\r\n\r\n";
}

}  // namespace

// Where a streamed body ends is its framing's to say: a close before that end is a broken
// answer, and an answer that is whole needs no close.
TEST(StreamedTransport, TheFramingAloneSaysWhetherTheBodyIsWhole) {
    using Kind = TransportFailure::Kind;
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: audio/midi\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray large = pattern(3 * 1024 * 1024 + 5);
    const struct {
        const char *what;
        QByteArray bytes;
        bool close;                      // the peer closes after them; else it holds on
        std::optional<QByteArray> body;  // none: the exchange fails
        // Failed cases default to Closed, the kind expected for an answer cut off before its
        // framing's end; malformed, coded and non-HTTP answers name their own kind.
        Kind kind = Kind::Closed;
        QByteArray method = "GET";
    } cases[] = {
        {"chunks, whole", chunked + "4\r\nMThd\r\n3;ext=1\r\n-ab\r\n0\r\nX-Sum: 1\r\n\r\n", true, "MThd-ab"},
        {"chunks, whole, with the connection left open", chunked + "4\r\nMThd\r\n0\r\n\r\n", false, "MThd"},
        {"many chunks over many reads", chunked + inChunks(large), true, large},
        {"a length, with the connection left open", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nMThd", false, "MThd"},
        {"a HEAD request, with the connection left open", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", false, "",
         Kind::Closed, "HEAD"},
        {"a 204, with the connection left open", "HTTP/1.1 204 No Content\r\n\r\n", false, ""},
        {"no framing: up to the close", "HTTP/1.1 200 OK\r\n\r\nMThd", true, "MThd"},
        {"cut off inside a chunk", chunked + "20\r\nMThd-first-part-", true, std::nullopt},
        {"cut off before the zero chunk", chunked + "4\r\nMThd\r\n", true, std::nullopt},
        {"cut off before the last CRLF", chunked + "4\r\nMThd\r\n0\r\n", true, std::nullopt},
        {"cut off in the trailers", chunked + "4\r\nMThd\r\n0\r\nX-Sum: 1\r\n", true, std::nullopt},
        {"cut off before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nMThd", true, std::nullopt},
        {"cut off in the head", "HTTP/1.1 200 OK\r\nContent-Le", true, std::nullopt},
        {"closed without a byte", "", true, std::nullopt},
        {"a malformed chunk size", chunked + "4x\r\nMThd\r\n0\r\n\r\n", true, std::nullopt, Kind::Other},
        {"no CRLF after a chunk's data", chunked + "4\r\nMThd!\r\n0\r\n\r\n", true, std::nullopt, Kind::Other},
        {"a coding we did not ask for", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", true,
         std::nullopt, Kind::Other},
        // Asked for as stored, a body in a content coding would reach the sink still coded.
        {"a content coding", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nMThd", true,
         std::nullopt, Kind::Encoded},
        {"two content codings, one of them identity",
         "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Encoding: br\r\nContent-Length: 4\r\n\r\nMThd", true,
         std::nullopt, Kind::Encoded},
        {"the identity content coding", "HTTP/1.1 200 OK\r\nContent-Encoding: Identity\r\nContent-Length: 4\r\n\r\nMThd",
         true, "MThd"},
        {"no HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", true, std::nullopt, Kind::Other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer;
        // Cases sent with sendAndHold leave the connection open, so they can complete only from
        // their framing.
        if (c.close)
            peer.send(c.bytes);
        else
            peer.sendAndHold(c.bytes);
        const auto received = std::make_shared<QByteArray>();
        const Request request = inMode(requestTo(peer, c.method), Mode::Streamed, received);
        if (!c.body) {
            EXPECT_EQ(failureKind(request), c.kind);
            continue;
        }
        const Answer answer = await(send(request));
        // Bytes 9 to 11 are the status digits, since "HTTP/1.1 " takes the first 9 bytes.
        EXPECT_EQ(answer.statusCode, c.bytes.mid(9, 3).toInt());
        EXPECT_TRUE(*received == *c.body) << "a body of " << received->size() << " bytes";
        // A streamed success holds nothing; its body went only to the sink.
        EXPECT_TRUE(answer.bytes.isEmpty());
    }
}

TEST(StreamedTransport, TheRequestGoesOutAsItsUrlAndHeadersSay) {
    RawHttpPeer peer;
    peer.answer(200, "ok");
    // section(':', -1) takes what follows the last colon of the base URL, the port.
    const QByteArray host = "Host: 127.0.0.1:" + peer.baseUrl().section(':', -1).toUtf8() + "\r\n";
    const struct {
        const char *url;
        QByteArray target;
    } targets[] = {
        {"/files/a%20b?job=j1&filename=x%2By", "/files/a%20b?job=j1&filename=x%2By"},
        {"", "/"},
        {"?only=query", "/?only=query"},
        {"/x#fragment", "/x"},
    };
    // Each URL must give its target in the request line: an empty path becomes "/", a bare query
    // gets "/" in front, and a fragment is never sent.
    for (const auto &t : targets) {
        SCOPED_TRACE(t.url);
        Request request = inMode(requestTo(peer, "GET", t.url), Mode::Streamed);
        request.headers = {bearer(QStringLiteral("tok")), {"Accept-Encoding", "identity"}};
        await(send(request));
        // The head is compared byte for byte: Host first, then the caller's headers in their
        // order, then Connection: close, with no other fields.
        EXPECT_EQ(peer.requests().last().head, "GET " + t.target + " HTTP/1.1\r\n" + host +
                                                   "Authorization: Bearer tok\r\nAccept-Encoding: identity\r\n"
                                                   "Connection: close\r\n\r\n");
    }

    Request post = inMode(requestTo(peer, "POST"), Mode::Streamed);
    post.body = "{}";
    await(send(post));
    // A body adds Content-Length after Connection: close; "{}" is 2 bytes.
    EXPECT_EQ(peer.requests().last().head, "POST /x HTTP/1.1\r\n" + host + "Connection: close\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(peer.requests().last().body, "{}");

    // A value that would end its line early goes nowhere.
    const qsizetype before = peer.requests().size();
    Request injected = inMode(requestTo(peer), Mode::Streamed);
    injected.headers = {{"X-Name", "a\r\nX-Injected: yes"}};
    // A CRLF in a header value fails the exchange as Other before anything is sent, as the
    // unchanged request count shows.
    EXPECT_EQ(failureKind(injected), TransportFailure::Kind::Other);
    EXPECT_EQ(peer.requests().size(), before);
}

TEST(StreamedTransport, RedirectsAreFollowedWithinTheOriginAndWithinBounds) {
    // "/go/<status>" redirects to "/there?x=1"; "/there" answers; "/loop" redirects to itself;
    // "/stall" never answers.
    RawHttpPeer peer;
    const QString origin = peer.baseUrl();
    // The handler picks its answer by request target, so one peer serves every case.
    peer.respondWith([&](const RawHttpPeer::Request &request) -> QByteArray {
        // The target is the second space-separated part of the request line; value(1) gives an
        // empty array when there is none.
        const QByteArray target = request.requestLine().split(' ').value(1);
        const auto redirect = [](const QByteArray &status, const QByteArray &location) -> QByteArray {
            return "HTTP/1.1 " + status + " X\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved";
        };
        if (target.startsWith("/go/"))
            return redirect(target.mid(4), "/there?x=1");
        if (target == "/absolute")
            return redirect("302", origin.toUtf8() + "/there?x=1");
        // mid(4) drops "http" from the origin, so the Location has the same host and port under
        // https, which is another origin.
        if (target == "/other-scheme")
            return redirect("302", "https" + origin.toUtf8().mid(4) + "/there");
        if (target == "/nowhere")
            return "HTTP/1.1 302 X\r\nContent-Length: 0\r\n\r\n";
        if (target == "/loop")
            return redirect("307", "/loop");
        if (target == "/to-stall")
            return redirect("302", "/stall");
        if (target == "/stall")
            return {};
        return "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere";
    });
    // Only 301, 302, 303, 307 and 308 are followed, and only for GET under SameOrigin. A 300, a
    // POST, the None policy, a change of scheme or a missing Location leave the 3xx as the answer.
    const struct {
        const char *path;
        int status;         // of the answer
        int requests;       // the peer gets
        QByteArray method = "GET";
        Redirects policy = Redirects::SameOrigin;
    } cases[] = {
        {"/go/301", 200, 2}, {"/go/302", 200, 2}, {"/go/303", 200, 2}, {"/go/307", 200, 2}, {"/go/308", 200, 2},
        {"/absolute", 200, 2},
        {"/go/300", 300, 1},
        {"/go/302", 302, 1, "GET", Redirects::None},
        {"/go/302", 302, 1, "POST"},
        {"/other-scheme", 302, 1},
        {"/nowhere", 302, 1},
        {"/loop", 307, 11},  // ten redirects followed, then the eleventh is the answer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto received = std::make_shared<QByteArray>();
        Request request = inMode(requestTo(peer, c.method, c.path), Mode::Streamed, received);
        if (c.method == "POST")
            request.body = "{}";
        request.redirects = c.policy;
        request.headers = {bearer(QStringLiteral("tok"))};
        const qsizetype before = peer.requests().size();
        const Answer answer = await(send(request));
        EXPECT_EQ(answer.statusCode, c.status);
        // The count covers this case alone, measured from `before`.
        ASSERT_EQ(peer.requests().size() - before, c.requests);
        // Every hop, redirects included, carried the token, since each one stays within the
        // origin.
        for (qsizetype i = before; i < peer.requests().size(); ++i)
            EXPECT_EQ(peer.requests()[i].header("Authorization"), "Bearer tok");
        if (c.status == 200) {
            EXPECT_EQ(peer.requests().last().requestLine(), "GET /there?x=1 HTTP/1.1");
            EXPECT_EQ(*received, "here");
        } else {
            EXPECT_TRUE(received->isEmpty());
            // A 3xx that is the answer is held with its own body, "moved", or empty for /nowhere,
            // and none of it reaches the sink.
            EXPECT_EQ(answer.bytes, c.path == QByteArray("/nowhere") ? "" : "moved") << "the 3xx is the answer";
        }
    }

    // The time limit is the whole exchange's, the hops after a redirect included.
    Request request = inMode(requestTo(peer, "GET", "/to-stall"), Mode::Streamed);
    request.redirects = Redirects::SameOrigin;
    request.timeout = 1s;
    // The first hop answers at once and /stall never does, so the 1s limit can only fire during
    // the hop after the redirect.
    EXPECT_EQ(failureKind(request), TransportFailure::Kind::TimedOut);
}
