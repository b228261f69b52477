// Answers that are broken, late or missing end in a clear failure, never a crash or a hang.

#include "firebase/firebase_exception.h"
#include "support/faults.h"
#include "support/firebase_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace tremolark::testing;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// An answer that is valid JSON with status 200 but carries a 5 MiB string, so only a size limit
// can refuse it; the cases expect "larger than" in the failure text.
devserver::Fault huge() {
    return answer(200, R"({"padding": ")" + std::string(5 * 1024 * 1024, 'x') + R"("})");
}

// An answer nested this deep; from 65 levels on it is refused before it is parsed.
devserver::Fault nested(int levels) {
    std::string body;
    for (int i = 1; i < levels; ++i)
        body += R"({"a":)";
    // The innermost {} counts as the last level, and levels - 1 closing braces match the openers:
    // nested(3) builds {"a":{"a":{}}}, three objects deep.
    return answer(200, body + "{}" + std::string(std::size_t(levels - 1), '}'));
}

// One row of a table of failures: a label for the trace, the server route the fault is set on, the
// fault itself, and the substrings the failure text must all contain.
struct Case {
    const char *what;
    const char *route;
    devserver::Fault fault;
    std::vector<std::string> expected;
};

// A fixture whose long request time-out leaves the injected fault as the only thing that can end
// each exchange.
class BadInputTest : public FirebaseFixture {
protected:
    // Far above what any of these exchanges takes, so that only the fault decides: a huge
    // answer fails by its declared length, before its body is read.
    firebase::ServiceSettings serviceSettings() const override {
        auto settings = FirebaseFixture::serviceSettings();
        settings.requestTimeout = std::chrono::seconds(30);
        return settings;
    }

    // Runs the call once per case with the case's fault on its route.
    template <typename Call>
    void expectFailures(const std::vector<Case> &cases, Call call) {
        // Each case starts and ends with no faults set, so one case's fault cannot leak into the
        // next case or into the checks that follow the loop.
        for (const Case &c : cases) {
            // Labels any failed expectation below with the case's name, since all cases share one
            // test.
            SCOPED_TRACE(c.what);
            server().setFault(c.route, c.fault);
            // The call is made after the fault is in place, so its first request already meets the
            // fault.
            const std::string text = failureOf(call()).toStdString();
            // Cleared before the expectations run, so the server answers normally again even when
            // a substring check fails.
            server().clearFaults();
            for (const std::string &part : c.expected)
                EXPECT_THAT(text, HasSubstr(part));
        }
    }
};

// Every case fails the same sign-in against a real account, so the failure comes from the broken
// answer and never from wrong credentials.
TEST_F(BadInputTest, SignInAnswers) {
    const Account account = createAccount();
    // The fields of a complete sign-in answer, so a case can vary only expiresIn and be sure that
    // field alone causes the failure.
    const std::string tokens = R"("localId": "u1", "idToken": "a.b.c", "refreshToken": "r")";
    // nested(64) is still parsed and fails only because it lacks localId, while nested(65) and
    // deeper fail on depth, so the limit sits between the two.
    expectFailures(
        {
            {"not JSON", "accounts:signInWithPassword", malformedJson(), {"[firebase_auth/internal-error] ", "not JSON"}},
            {"an array", "accounts:signInWithPassword", answer(200, "[1, 2]"), {"[firebase_auth/internal-error] ", "not a JSON object"}},
            // A parser that stopped at the NUL would read a complete sign-in before it.
            {"an answer with a NUL in it", "accounts:signInWithPassword",
             answer(200, std::string(R"({"localId": "u1", "idToken": "a.b.c", "refreshToken": "r", "expiresIn": "3600"})") +
                             '\0' + "trailing"),
             {"[firebase_auth/internal-error] ", "not JSON"}},
            {"token of the wrong type", "accounts:signInWithPassword",
             answer(200, R"({"localId": "u1", "idToken": 7, "refreshToken": "r", "expiresIn": "3600"})"),
             {"[firebase_auth/internal-error] ", "idToken"}},
            {"lifetime that is no number", "accounts:signInWithPassword",
             answer(200, "{" + tokens + R"(, "expiresIn": "soon"})"), {"[firebase_auth/internal-error] ", "expiresIn"}},
            {"account data of the wrong shape", "accounts:lookup", answer(200, R"({"users": {"localId": "u1"}})"),
             {"[firebase_auth/internal-error] "}},
            {"flag of the wrong type", "accounts:lookup",
             answer(200, R"({"users": [{"localId": "u1", "emailVerified": "yes"}]})"),
             {"[firebase_auth/internal-error] ", "emailVerified"}},
            {"refusal without a JSON body", "accounts:signInWithPassword", answer(502, "<html>Bad Gateway</html>", "text/html"),
             {"[firebase_auth/internal-error] ", "HTTP status 502"}},
            {"unknown refusal", "accounts:signInWithPassword",
             answer(400, R"({"error": {"code": 400, "message": "OPERATION_NOT_ALLOWED"}})"),
             {"[firebase_auth/internal-error] ", "OPERATION_NOT_ALLOWED"}},
            {"dropped connection", "accounts:signInWithPassword", dropped(), {"[firebase_auth/network-request-failed] ", "network"}},
            // Qt would send it again on a new connection, and the second try would sign in.
            {"connection dropped once", "accounts:signInWithPassword", once(dropped()),
             {"[firebase_auth/network-request-failed] ", "connection closed"}},
            {"huge answer", "accounts:signInWithPassword", huge(), {"[firebase_auth/internal-error] ", "larger than"}},
            {"nested as deep as allowed", "accounts:signInWithPassword", nested(64),
             {"[firebase_auth/internal-error] ", "localId"}},
            {"nested deeper", "accounts:signInWithPassword", nested(65),
             {"[firebase_auth/internal-error] ", "nested deeper than 64 levels"}},
            {"nested 300 000 deep", "accounts:signInWithPassword", nested(300000),
             {"[firebase_auth/internal-error] ", "nested deeper than 64 levels"}},
        },
        [&] { return auth().signInWithEmailAndPassword(account.email, account.password); });
    // Whatever each broken answer held, no failed sign-in leaves a user signed in or anything
    // written to the credential store.
    EXPECT_FALSE(auth().currentUser());
    EXPECT_TRUE(credentialStore().entries.empty());
}

TEST_F(BadInputTest, TokenRefreshAnswersKeepTheSession) {
    // A refresh needs a signed-in user with a refresh token, so the session is set up before the
    // faults.
    signIn(createAccount());
    expectFailures(
        {
            {"not JSON", "token", malformedJson(), {"[firebase_auth/internal-error] "}},
            {"no user id", "token", answer(200, R"({"id_token": "a.b.c", "refresh_token": "r", "expires_in": "3600"})"),
             {"[firebase_auth/internal-error] ", "user_id"}},
        },
        [&] { return auth().currentUser()->getIdToken(/*forceRefresh=*/true); });
    // A failed refresh must not sign the user out.
    EXPECT_TRUE(auth().currentUser());
    // With the faults cleared, a forced refresh now succeeds, so the session's refresh token
    // survived the broken answers.
    EXPECT_FALSE(idToken(/*forceRefresh=*/true).isEmpty());
}

// The read, the query and the merge write each parse their answers differently, so each gets its
// own table of broken answers.
TEST_F(BadInputTest, FirestoreAnswers) {
    signIn(createAccount());
    // The document's content does not matter, since every case fails before it would be read.
    const auto read = [&] { return firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1")); };
    expectFailures(
        {
            {"not JSON", "documents:get", malformedJson(), {"[cloud_firestore/internal] ", "not JSON"}},
            {"value of the wrong type", "documents:get",
             answer(200, R"({"name": "n", "fields": {"verified": {"booleanValue": "yes"}}})"), {"[cloud_firestore/internal] "}},
            {"fields of the wrong shape", "documents:get", answer(200, R"({"name": "n", "fields": [1]})"),
             {"[cloud_firestore/internal] "}},
            {"refusal without a JSON body", "documents:get", answer(500, "oops", "text/plain"),
             {"[cloud_firestore/internal] ", "HTTP status 500"}},
            {"dropped connection", "documents:get", dropped(), {"[cloud_firestore/unavailable] ", "network"}},
            {"huge answer", "documents:get", huge(), {"[cloud_firestore/internal] ", "larger than"}},
            {"nested 300 000 deep", "documents:get", nested(300000),
             {"[cloud_firestore/internal] ", "nested deeper than 64 levels"}},
        },
        read);

    // A query reaches a different route than a read, and its answer is expected to be a JSON array
    // of results.
    const auto query = [&] {
        return firestore().queryWhereEqual(QStringLiteral("emailVerifications"), {{QStringLiteral("verified"), true}}, 1);
    };
    // In the last case the error inside the results is turned into the code invalid-argument
    // together with the service's own message.
    expectFailures(
        {
            {"results that are no array", "documents:runQuery", answer(200, R"({"document": {}})"),
             {"[cloud_firestore/internal] ", "not an array"}},
            {"a match without a name", "documents:runQuery", answer(200, R"([{"document": {"fields": {}}}])"),
             {"[cloud_firestore/internal] "}},
            {"error inside the results", "documents:runQuery",
             answer(400, R"([{"error": {"code": 400, "message": "Bad query.", "status": "INVALID_ARGUMENT"}}])"),
             {"[cloud_firestore/invalid-argument] Bad query."}},
        },
        query);

    // A commit connection dropped once still fails instead of being resent, so a write is not sent
    // twice.
    expectFailures({{"dropped connection", "documents:commit", dropped(), {"[cloud_firestore/unavailable] "}},
                    {"connection dropped once", "documents:commit", once(dropped()),
                     {"[cloud_firestore/unavailable] ", "connection closed"}}},
                   [&] { return firestore().setMerge(QStringLiteral("users"), QStringLiteral("u1"), {{QStringLiteral("a"), 1}}); });
}

// The stand-in holds these requests until it stops, so nothing but the client's own limit
// (the fixture's default) can end them.
class LateAnswerTest : public BadInputTest {
protected:
    // Goes back to the fixture's default time-out instead of BadInputTest's 30 seconds, so that
    // the held requests end within the test.
    firebase::ServiceSettings serviceSettings() const override { return FirebaseFixture::serviceSettings(); }
};

TEST_F(LateAnswerTest, SignInEndsAtTheTimeLimit) {
    const Account account = createAccount();
    // The failure text must name the network and the time-out, so callers can tell a slow service
    // from a refused connection.
    expectFailures({{"answer after the time limit", "accounts:signInWithPassword", held(),
                     {"[firebase_auth/network-request-failed] ", "network", "timeout"}}},
                   [&] { return auth().signInWithEmailAndPassword(account.email, account.password); });
    // A sign-in that timed out leaves no user behind.
    EXPECT_FALSE(auth().currentUser());
}

TEST_F(LateAnswerTest, TokenRefreshEndsAtTheTimeLimitAndKeepsTheSession) {
    signIn(createAccount());
    // The refresh times out, yet the checks below show the session stays.
    expectFailures({{"answer after the time limit", "token", held(), {"[firebase_auth/network-request-failed] "}}},
                   [&] { return auth().currentUser()->getIdToken(/*forceRefresh=*/true); });
    EXPECT_TRUE(auth().currentUser());
    // Once the fault is cleared, the next forced refresh gets a new token.
    EXPECT_FALSE(idToken(/*forceRefresh=*/true).isEmpty());
}

TEST_F(LateAnswerTest, FirestoreReadEndsAtTheTimeLimit) {
    signIn(createAccount());
    // A timed-out read is reported as unavailable and names the time-out.
    expectFailures({{"answer after the time limit", "documents:get", held(), {"[cloud_firestore/unavailable] ", "timeout"}}},
                   [&] { return firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1")); });
}

TEST_F(BadInputTest, ServerDownIsANetworkFailure) {
    const Account account = createAccount();
    stopServer();
    // The text names the cause: callers tell a refused connection from a time-out by its words.
    EXPECT_THAT(failureOf(auth().signInWithEmailAndPassword(account.email, account.password)).toStdString(),
                AllOf(HasSubstr("[firebase_auth/network-request-failed] "), HasSubstr("network"),
                      HasSubstr("connection refused"), Not(HasSubstr("timeout"))));
    // Firestore reports the same refused connection under its own code, unavailable.
    EXPECT_THAT(failureOf(firestore().getDocument(QStringLiteral("users"), QStringLiteral("u1"))).toStdString(),
                AllOf(HasSubstr("[cloud_firestore/unavailable] "), HasSubstr("connection refused")));
}

}  // namespace
