// Sign-in and sign-up when the stand-in fails at one step: down, a server error, a refusal,
// an answer that is not JSON or of the wrong shape, no answer within the time limit. Each
// ends in the state the operation's failure path leaves, with the user-facing text, and
// with the account and its records as they were.

#include "auth_harness.h"

namespace {

using tremolark::AuthProvider;
using tremolark::testing::malformedJson;

const QString kCatNetwork =
    QStringLiteral("🐾 Internet connection seems to be playing hide and seek like a cat! Check your connection.");
const QString kCatConfused =
    QStringLiteral("😿 Something went wrong and this cat is confused! Please try again, human friend.");
const QString kNotVerified = QStringLiteral(
    "Email not verified! Please check your inbox and click the verification link we sent you. "
    "Don't forget to check your spam folder.");
const QString kMailFailed = QStringLiteral("🐱 Account created but email sending failed. Please contact support.");

enum class Kind { Down, Dropped, ServerError, Refusal, NotJson, WrongShape, Late };

struct FaultCase {
    const char *name;
    Kind kind;
};
void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

const FaultCase kCases[] = {
    {"Down", Kind::Down},       {"Dropped", Kind::Dropped}, {"ServerError", Kind::ServerError}, {"Refusal", Kind::Refusal},
    {"NotJson", Kind::NotJson}, {"WrongShape", Kind::WrongShape}, {"Late", Kind::Late},
};

// The misbehaviour of a kind on a route; `wrongShape` is a 200 answer of that route with a
// member of the wrong type.
devserver::Fault faultOf(Kind kind, const std::string &wrongShape) {
    switch (kind) {
    case Kind::Down:
    case Kind::Dropped:
        return tremolark::testing::dropped();
    case Kind::ServerError:
        return answer(503, R"({"error":{"code":503,"message":"UNAVAILABLE","status":"UNAVAILABLE"}})");
    case Kind::Refusal:
        return answer(400, R"({"error":{"code":400,"message":"INVALID_ARGUMENT","status":"INVALID_ARGUMENT"}})");
    case Kind::NotJson:
        return malformedJson();
    case Kind::WrongShape:
        return answer(200, wrongShape);
    case Kind::Late:
        return held();
    }
    return {};
}

// What the user is told: a transport failure or a time-out names the network.
QString catTextOf(Kind kind) {
    return kind == Kind::Down || kind == Kind::Dropped || kind == Kind::Late ? kCatNetwork : kCatConfused;
}

class AccountFaults : public AuthHarness, public ::testing::WithParamInterface<FaultCase> {
protected:
    // A late answer is one that comes after the client's time limit: the stand-in holds it
    // until it stops, far longer than this.
    firebase::ServiceSettings serviceSettings() const override {
        firebase::ServiceSettings settings = AuthHarness::serviceSettings();
        if (GetParam().kind == Kind::Late)
            settings.requestTimeout = 2s;
        return settings;
    }

    // Plants the fault on the route; "down" stops the stand-in when the route is the first
    // one the operation reaches, and is a dropped connection for a later one.
    void plant(const std::string &route, const std::string &wrongShape) {
        server().setFault(route, faultOf(GetParam().kind, wrongShape));
    }

    void expectSignedOut(const AuthProvider &p) {
        EXPECT_FALSE(p.user().has_value());
        EXPECT_FALSE(auth().currentUser().has_value());
        EXPECT_TRUE(credentialStore().entries.empty());
    }
};

TEST_P(AccountFaults, SignInCallFails) {
    const devserver::Account account = addAccount("sid@example.com", true);
    AuthProvider &p = readyProvider();
    if (GetParam().kind == Kind::Down)
        stopServer();
    else
        plant("accounts:signInWithPassword", R"({"localId":7,"idToken":"a.b.c","refreshToken":"r","expiresIn":"3600"})");

    const auto failure = run(p.signInWithEmailAndPassword(QStringLiteral("sid@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(p.errorMessage(), catTextOf(GetParam().kind)) << failure->toStdString();
    EXPECT_FALSE(p.isAuthenticated());
    expectSignedOut(p);
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Sign in failed: ") + *failure), 1);
    if (GetParam().kind != Kind::Down) {
        EXPECT_TRUE(server().store().accountByEmail(account.email).has_value());
    }
}

TEST_P(AccountFaults, ReloadAfterTheSignInFails) {
    if (GetParam().kind == Kind::Down)
        GTEST_SKIP() << "the stand-in answered the sign-in; a connection it drops at the reload is the Dropped case";
    const devserver::Account account = addAccount("rex@example.com", true);
    AuthProvider &p = readyProvider();
    // The sign-in reads the account once itself; the fault is for the reload that follows.
    server().setFault("accounts:lookup", once(held()));
    QCoro::Task<> signIn = [](AuthProvider &p) -> QCoro::Task<> {
        co_await p.signInWithEmailAndPassword(QStringLiteral("rex@example.com"), QString::fromLatin1(kPassword));
    }(p);
    ASSERT_TRUE(tremolark::testing::waitUntil([&] { return server().waitingRequests() == 1; }));
    plant("accounts:lookup", R"({"users":"nobody"})");
    server().releaseHeld();

    const auto failure = run(std::move(signIn));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(p.errorMessage(), catTextOf(GetParam().kind)) << failure->toStdString();
    // As far as the steps got: the Firebase sign-in stands.
    EXPECT_TRUE(p.user().has_value());
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Sign in successful: rex@example.com")), 1);
    EXPECT_FALSE(log.containsPart(QStringLiteral("🔍 AuthProvider: Firebase Auth emailVerified:")));
    EXPECT_TRUE(server().store().accountByEmail(account.email).has_value());
}

TEST_P(AccountFaults, VerificationReadsFailForAnAccountFirebaseCallsUnverified) {
    if (GetParam().kind == Kind::Down)
        GTEST_SKIP() << "the stand-in answered the sign-in; a connection it drops at the reads is the Dropped case";
    const devserver::Account account = addAccount("vic@example.com", false);
    putDocument("emailVerifications", account.uid, {{"verified", boolField(true)}, {"email", stringField(account.email)}});
    AuthProvider &p = readyProvider();
    plant("documents:get", R"({"name":"n","fields":{"verified":{"booleanValue":"yes"}}})");

    const auto failure = run(p.signInWithEmailAndPassword(QStringLiteral("vic@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(failure.has_value());
    // A check that could not read the record counts as not verified: the gate stays shut.
    EXPECT_EQ(*failure, QStringLiteral("Exception: Email not verified"));
    EXPECT_EQ(p.errorMessage(), kNotVerified);
    EXPECT_TRUE(p.needsVerification());
    EXPECT_EQ(p.pendingVerificationUserId(), QString::fromStdString(account.uid));
    expectSignedOut(p);
    server().clearFaults();
    const auto record = server().store().document("emailVerifications", account.uid);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)["verified"], boolField(true));
}

TEST_P(AccountFaults, AccountCreationFails) {
    AuthProvider &p = readyProvider();
    if (GetParam().kind == Kind::Down)
        stopServer();
    else
        plant("accounts:signUp", R"({"localId":"u1","idToken":["a"],"refreshToken":"r","expiresIn":"3600"})");

    const auto failure = run(p.signUpWithEmailAndPassword(QStringLiteral("sue@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(p.errorMessage(), catTextOf(GetParam().kind)) << failure->toStdString();
    EXPECT_FALSE(p.needsVerification());
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Sign up failed: ") + *failure), 1);
    expectSignedOut(p);
    EXPECT_FALSE(log.containsPart(QStringLiteral("📧 AuthProvider: Sending custom verification email")));
}

TEST_P(AccountFaults, VerificationMailRequestFails) {
    if (GetParam().kind == Kind::Down)
        GTEST_SKIP() << "the stand-in created the account; a connection it drops at the mail request is the Dropped case";
    // The request's own limit is the backend's: short for the late answer.
    if (GetParam().kind == Kind::Late)
        mailTimeout = 300ms;
    AuthProvider &p = readyProvider();
    plant("sendCustomVerificationEmail", R"({"success":"yes"})");
    const auto result = run(p.signUpWithEmailAndPassword(QStringLiteral("max@example.com"), QString::fromLatin1(kPassword)));

    // The account stays and the operation completes; only a 200 counts as a sent mail,
    // whatever its body.
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(server().store().accountByEmail("max@example.com").has_value());
    ASSERT_TRUE(p.user().has_value());
    EXPECT_TRUE(p.needsVerification());
    const bool sent = GetParam().kind == Kind::NotJson || GetParam().kind == Kind::WrongShape;
    EXPECT_EQ(p.errorMessage(), sent ? std::nullopt : std::optional<QString>(kMailFailed));
}

INSTANTIATE_TEST_SUITE_P(Faults, AccountFaults, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
