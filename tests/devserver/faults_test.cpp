/*
 * Exercises the dev server's fault injection and lifecycle through real HTTP requests from the
 * ServerTest fixture's client. Each test plants a Fault on a route key such as
 * "accounts:signInWithPassword" with setFault, sends requests, then checks the answer's status,
 * body and content type or the store. A fault with a remaining count wears off after that many
 * requests on its route, and one without a count lasts until clearFault or clearFaults. Delayed
 * and held requests are watched through waitingRequests and freed with releaseHeld, and stop/start
 * must end them and keep the port and the data.
 */
#include "devserver_support.h"

#include "support/await.h"

#include <chrono>
#include <future>
#include <thread>

namespace devserver::testing {
namespace {

using Clock = std::chrono::steady_clock;

class FaultTest : public ServerTest {
protected:
    // Signs in the seeded demo account with the default demo password; a 200 here means no fault
    // stood in the way, so tests use it as the route's healthy baseline.
    Answer signInDemo() {
        return m_http->post(kAccounts + "signInWithPassword" + kKey,
                            {{"email", "demo@tremolark.test"}, {"password", Options().demoPassword}});
    }
};

TEST_F(FaultTest, CannedAnswerCoversTheNextRequestsOfItsRouteOnly) {
    Fault fault;
    fault.status = 503;
    fault.body = R"({"error": {"code": 503, "message": "UNAVAILABLE"}})";
    // With remaining set to 2, only the next two sign-ins get the canned 503, so the third one,
    // after the loop, is served and answers 200.
    fault.remaining = 2;
    m_server->setFault("accounts:signInWithPassword", fault);

    for (int i = 0; i < 2; ++i) {
        const Answer answer = signInDemo();
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.body, fault.body);
        // The fault sets no content type, yet the test expects application/json for its body.
        EXPECT_EQ(answer.contentType, "application/json");
        // Other routes answer as usual meanwhile.
        EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, Json::object()).message(), "MISSING_ID_TOKEN");
    }
    EXPECT_EQ(signInDemo().status, 200);
}

TEST_F(FaultTest, FaultWithoutCountLastsUntilCleared) {
    Fault fault;
    fault.status = 500;
    fault.body = "plain failure";
    fault.contentType = "text/plain";
    m_server->setFault("accounts:signInWithPassword", fault);
    // The same fault goes on two routes, so clearing one of them below can be told apart from
    // clearing all.
    m_server->setFault("accounts:lookup", fault);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signInDemo().body, "plain failure");

    m_server->clearFault("accounts:signInWithPassword");
    EXPECT_EQ(signInDemo().status, 200);
    // Clearing one route leaves the other route's fault in place until clearFaults.
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, Json::object()).status, 500);
    m_server->clearFaults();
    // Served normally, a lookup without an id token is a 400, the answer behind the
    // MISSING_ID_TOKEN message above.
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, Json::object()).status, 400);
}

TEST_F(FaultTest, DroppedConnectionEndsWithoutAnAnswerAndWithoutEffect) {
    Fault fault;
    fault.dropConnection = true;
    fault.remaining = 1;
    m_server->setFault("accounts:signUp", fault);

    const Answer dropped = m_http->post(kAccounts + "signUp" + kKey, {{"email", "dropped@example.test"}, {"password", "secret-1"}});
    // Status 0 together with a non-Success httplib error means no HTTP answer arrived at all.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, httplib::Error::Success);
    // No account was stored, so the dropped request was not handled behind the client's back.
    EXPECT_FALSE(m_server->store().accountByEmail("dropped@example.test"));

    // The next request, on a new connection, is served.
    EXPECT_EQ(m_http->post(kAccounts + "signUp" + kKey, {{"email", "dropped@example.test"}, {"password", "secret-1"}}).status,
              200);
}

TEST_F(FaultTest, MalformedJsonAnswerIsAnOkayThatDoesNotParse) {
    Fault fault;
    fault.malformedJson = true;
    fault.remaining = 1;
    m_server->setFault("token", fault);
    const Answer answer = m_http->post(kToken + kKey, {{"grant_type", "refresh_token"}, {"refresh_token", "x"}});
    EXPECT_EQ(answer.status, 200);
    // rfind with position 0 is a prefix test, so a charset suffix after the media type still
    // passes.
    EXPECT_EQ(answer.contentType.rfind("application/json", 0), 0u);
    // With exceptions turned off, nlohmann's parse returns a discarded value when the body does
    // not parse.
    EXPECT_TRUE(Json::parse(answer.body, nullptr, false).is_discarded());
}

TEST_F(FaultTest, DelayAndHoldKeepTheAnswerBack) {
    // No test writes this document, so a request that is served as usual answers 404.
    const std::string path = "/v1/projects/demo-tremolark/databases/(default)/documents/users/x";
    const auto session = signIn("demo@tremolark.test", Options().demoPassword);

    Fault delayed;
    delayed.delay = std::chrono::milliseconds(300);
    delayed.remaining = 1;
    m_server->setFault("documents:get", delayed);
    const auto started = Clock::now();
    EXPECT_EQ(m_http->get(path, bearer(session.idToken)).status, 404);  // handled as usual after the wait
    // The answer took at least the planted 300 ms, which shows the delay was applied before the
    // request was handled.
    EXPECT_GE(Clock::now() - started, delayed.delay);

    // A held request waits for its release, however long that takes.
    Fault held;
    held.hold = true;
    held.remaining = 1;
    m_server->setFault("documents:get", held);
    // The held request runs on its own thread and client because it blocks until releaseHeld; that
    // leaves m_http free for the lookup further down.
    auto pending = std::async(std::launch::async, [&] { return Http("127.0.0.1", m_server->port()).get(path, bearer(session.idToken)); });
    // No ASSERT while a request is held: the future would wait for it on the way out.
    EXPECT_TRUE(tremolark::testing::waitUntil([&] { return m_server->waitingRequests() == 1; }));
    // A zero wait that times out shows the held request has still not been answered.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, Json::object()).message(), "MISSING_ID_TOKEN")
        << "other requests go on meanwhile";
    m_server->releaseHeld();
    EXPECT_EQ(pending.get().status, 404);
    // After the release nothing is left waiting, so the count goes back to 0.
    EXPECT_EQ(m_server->waitingRequests(), 0);

    // A client that waits less than the server holds gives up first.
    m_server->setFault("documents:get", held);
    Http impatient("127.0.0.1", m_server->port());
    impatient.client().set_read_timeout(std::chrono::milliseconds(50));
    // The 50 ms read timeout runs out while the server holds the request, so the client gives up
    // with status 0.
    EXPECT_EQ(impatient.get(path, bearer(session.idToken)).status, 0);
    // Frees the handler that is still held, so it does not stay blocked for the rest of the test.
    m_server->releaseHeld();
}

TEST_F(FaultTest, StopDoesNotWaitOutADelayOrAHold) {
    // Runs once with a five-minute delay and once with a hold; neither fault has a count, so each
    // applies to any lookup.
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "hold" : "delay");
        Fault fault;
        if (hold)
            fault.hold = true;
        else
            fault.delay = std::chrono::minutes(5);
        m_server->setFault("accounts:lookup", fault);
        auto pending = std::async(std::launch::async, [port = m_server->port()] {
            Http http("127.0.0.1", port);
            return http.post(kAccounts + "lookup" + kKey, Json::object());
        });
        EXPECT_TRUE(tremolark::testing::waitUntil([&] { return m_server->waitingRequests() == 1; }));
        const auto started = Clock::now();
        m_server->stop();
        // A 30-second bound is far below the five-minute delay, so stop() did not wait the delay
        // or the hold out.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
        // The waiting client gets no answer at all, only a transport failure.
        EXPECT_EQ(pending.get().status, 0);
        EXPECT_EQ(m_server->waitingRequests(), 0);
        // Restarts the server so that the next round and the remainder of the test have a
        // listener.
        m_server->start();
    }
}

TEST_F(FaultTest, RestartedServerKeepsItsAddressAndData) {
    const Session session = signUp("stays@example.test");
    const int port = m_server->port();
    m_server->stop();
    // While the server is stopped, nothing listens on its port, so the request fails with status
    // 0.
    EXPECT_EQ(signInDemo().status, 0);

    m_server->start();
    // start() after stop() binds the same port, and the token issued before the stop is still
    // accepted afterwards.
    EXPECT_EQ(m_server->port(), port);
    EXPECT_EQ(m_http->post(kAccounts + "lookup" + kKey, {{"idToken", session.idToken}}).status, 200);
}

TEST(DevServerLifecycle, StopRightAfterStartEndsTheListener) {
    // stop() must not depend on the listener having served anything yet. The rounds run
    // apart, so that a stop that hangs fails here, at a deadline, and not at CTest's limit.
    std::promise<void> rounds;
    std::future<void> done = rounds.get_future();
    // The promise is moved into a detached thread, so a round that hangs cannot block the wait
    // below; the test fails at the 60-second deadline.
    std::thread([rounds = std::move(rounds)]() mutable {
        for (int round = 0; round < 20; ++round) {
            Options options;
            options.seedDemoAccount = false;
            DevServer server(options);
            server.start();
            server.stop();
        }
        rounds.set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a stop right after start hangs";
}

}  // namespace
}  // namespace devserver::testing
