/*
 * Drives AuthProvider through start-up, the custom email-verification check, the self-heal writes
 * and the auth-state events against the harness's local server. Tests seed accounts and Firestore
 * documents and arm per-route faults: fixed answers, dropped connections, or requests held until
 * released. They then judge the captured developer log, the changed signal and the provider's
 * state. Timer handlers are run directly through AuthProviderTestAccess where their moment cannot
 * be arranged around the events. A parameter table maps document layouts and faults to the check's
 * result and its count of attempts.
 */
#include "auth_harness.h"

#include "core/failure.h"
#include "support/timer_watch.h"

#include <firebase/firestore.h>

#include <QElapsedTimer>

using tremolark::AuthProvider;

namespace {

// Counts the log lines that begin with prefix; two lines starting "📧 AuthProvider: Verification
// attempt " give 2.
int countStarting(const QStringList &lines, const QString &prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
}

}  // namespace

// An empty subclass only gives these tests their own group name.
class AuthStartup : public AuthHarness {};



TEST_F(AuthStartup, NobodySignedInEndsLoadingAtTheFirstEventAndTheTimersFindNothing) {
    using Access = tremolark::AuthProviderTestAccess;
    // Both timers are far off, so that only the event can end loading here.
    AuthProvider &p = makeProvider();
    // The spy counts changed emissions only from here on.
    QSignalSpy notified(&p, &AuthProvider::changed);
    EXPECT_TRUE(p.isLoading());

    // With nobody remembered, the first auth-state event alone must end loading.
    ASSERT_TRUE(waitUntil([&] { return !p.isLoading(); }));
    EXPECT_EQ(log.count(QStringLiteral("🔄 AuthProvider: Auth state changed: none")), 1);
    // Exactly one event and exactly one notification: ending loading is announced once.
    EXPECT_EQ(notified.count(), 1);

    // What the timers would do, had they fired now.
    EXPECT_FALSE(Access::loadingTimeoutArmed(p)) << "the event cancels the loading time-out";
    // Run after loading has ended, the no-user handler must neither log nor notify, and the user
    // stays absent.
    Access::fireNoUserTimer(p);
    EXPECT_FALSE(log.containsPart(QStringLiteral("⚡ AuthProvider")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("⏰ AuthProvider")));
    EXPECT_EQ(notified.count(), 1);
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(p.needsVerification());
}

TEST_F(AuthStartup, RestoredUserWithFirebaseFlagNeedsNoFirestoreRead) {
    // The account's Firebase flag is set, so the provider should trust it and never read
    // Firestore.
    addAccount("ada@example.com", true);
    rememberSignedIn("ada@example.com");
    // Any Firestore read would fail and show up as a failed check.
    server().setFault("documents:get", answer(500, R"({"error":{"code":500,"status":"INTERNAL"}})"));

    AuthProvider &p = readyProvider();
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_EQ(log.count(QStringLiteral("👤 AuthProvider: Current user: ada@example.com")), 1);
    // Counted exactly once: only start-up logs this line, and the auth-change event logs its own
    // line.
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth already verified, skipping custom check")), 1);
    // The first auth-state event has been judged too.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Auth change - Firebase Auth verified")); }));
    // No custom check may start, either at start-up or at the first event.
    EXPECT_FALSE(log.containsPart(QStringLiteral("🔍 AuthProvider: Checking custom email verification")));
}

// Firebase's flag as last loaded is remembered with the user, so it holds without a network.
TEST_F(AuthStartup, FirebaseVerifiedUserWhoStartsOfflineStaysVerified) {
    addAccount("vic@example.com", true);
    // Signing in directly through the Firebase auth loads the user's verified flag and stores it
    // with the user.
    tremolark::testing::await(auth().signInWithEmailAndPassword(QStringLiteral("vic@example.com"), QString::fromLatin1(kPassword)));
    // The app goes first, so that no open connection of its holds up the stand-in's stop.
    firebase::App::deleteDefault();
    // With the server gone, every request of the next start fails at the network.
    stopServer();
    restartFirebase();
    // After the restart the user and its verified flag come back from what was stored, not from
    // the server.
    ASSERT_TRUE(auth().currentUser().has_value());
    EXPECT_TRUE(auth().currentUser()->emailVerified());

    AuthProvider &p = readyProvider();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Auth change - Firebase Auth verified")); }));
    // The start-up reload fails at the network and is only logged, while the stored flag still
    // decides.
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Startup verification check failed: [firebase_auth/network-request-failed]")));
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_FALSE(p.needsVerification());
}

TEST_F(AuthStartup, RestoredUnverifiedUserIsRoutedToSignInWhenTheServerCannotBeReached) {
    addAccount("bo@example.com", false);
    rememberSignedIn("bo@example.com");
    // A dropped read fails the check at once, where a held read would make it wait.
    server().setFault("documents:get", dropped());

    AuthProvider &p = readyProvider();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("🔁 AuthProvider: Auth change")); }));
    EXPECT_TRUE(p.user().has_value());
    EXPECT_TRUE(p.needsVerification());
    EXPECT_FALSE(p.isAuthenticated());
    // The check at start-up finds no record and logs false exactly once.
    EXPECT_EQ(log.count(QStringLiteral("🔁 AuthProvider: Startup verification status: false")), 1);
    // The failed read ends each check at its first attempt.
    EXPECT_EQ(countStarting(log.developer, QStringLiteral("📧 AuthProvider: Verification attempt ")), 2);
    EXPECT_TRUE(log.containsPart(QStringLiteral("❌ AuthProvider: Error checking verification: ")));
}

TEST_F(AuthStartup, FailedStartupReloadIsOnlyLoggedAndTheSubscriptionStillFollows) {
    addAccount("dot@example.com", true);
    rememberSignedIn("dot@example.com");
    // Only the account lookup fails, so the start-up reload fails while the auth-state
    // subscription still works.
    server().setFault("accounts:lookup", answer(500, R"({"error":{"code":500,"message":"INTERNAL"}})"));

    AuthProvider &p = readyProvider();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("🔄 AuthProvider: Auth state changed: dot@example.com")); }));
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Startup verification check failed: ")));
    // A failed reload must not count as a failed initialisation, nor leave a message for the user.
    EXPECT_FALSE(log.containsPart(QStringLiteral("❌ AuthProvider: Error during initialization")));
    EXPECT_FALSE(p.errorMessage().has_value()) << p.errorMessage()->toStdString();
    // The remembered user's Firebase flag is enough to count as authenticated.
    EXPECT_TRUE(p.isAuthenticated());
}

// The timers fire at moments a test cannot arrange around the auth-state events, so their
// handlers are run directly, in the states that matter.
TEST_F(AuthStartup, TimersActOnlyWhileLoadingAndTheTimeoutAlwaysReportsItself) {
    using Access = tremolark::AuthProviderTestAccess;
    const QString timeoutLine = QStringLiteral("⏰ AuthProvider: Timeout reached, stopping loading");
    const QString noUserLine = QStringLiteral("⚡ AuthProvider: No user found, stopping loading");
    {
        // A restored user whose start-up check is still under way.
        addAccount("ari@example.com", true);
        rememberSignedIn("ari@example.com");
        // Holding the first account lookup keeps the start-up check pending, so the provider stays
        // loading with a user present.
        server().setFault("accounts:lookup", once(held()));
        AuthProvider &p = makeProvider();
        QSignalSpy notified(&p, &AuthProvider::changed);
        ASSERT_TRUE(p.isLoading() && p.user().has_value());

        Access::fireNoUserTimer(p);
        EXPECT_TRUE(p.isLoading()) << "the no-user timer leaves a present user alone";
        EXPECT_EQ(log.count(noUserLine), 0);

        // The time-out ends loading even with a user present, and announces it with one
        // notification.
        Access::fireLoadingTimeout(p);
        EXPECT_FALSE(p.isLoading());
        EXPECT_EQ(notified.count(), 1);
        // The held lookup is released and the check allowed to finish, so nothing of the first
        // provider is still running in the second block.
        ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
        server().releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Startup - Firebase Auth")); }));
        // Signing out, restarting Firebase and clearing the log give the second block a start with
        // nobody signed in and log counts from zero.
        tremolark::testing::await(auth().signOut());
        restartFirebase();
        log.developer.clear();
    }
    {
        // Nobody signed in, before the first auth-state event has arrived.
        AuthProvider &p = makeProvider();
        QSignalSpy notified(&p, &AuthProvider::changed);
        // Before any event, the no-user handler ends loading itself and notifies once.
        Access::fireNoUserTimer(p);
        EXPECT_FALSE(p.isLoading());
        EXPECT_EQ(log.count(noUserLine), 1);
        EXPECT_EQ(notified.count(), 1);
        EXPECT_TRUE(Access::loadingTimeoutArmed(p)) << "the no-user timer does not cancel the time-out";

        // Loading is over: the time-out still reports, but tells nobody; the no-user timer does nothing.
        Access::fireLoadingTimeout(p);
        Access::fireNoUserTimer(p);
        // Counting both lines again: the time-out logged once, while the second no-user run added
        // nothing and nobody was notified again.
        EXPECT_EQ(log.count(timeoutLine), 1);
        EXPECT_EQ(log.count(noUserLine), 1);
        EXPECT_EQ(notified.count(), 1);
    }
}

TEST_F(AuthStartup, LoadingTimeoutEndsASlowStartupCheckAndTheOutcomeRoutesAgain) {
    addAccount("cy@example.com", false);
    rememberSignedIn("cy@example.com");
    // The check's first read gets no answer until the time-out has ended loading.
    server().setFault("documents:get", once(held()));
    tremolark::AuthTimings timings = fastTimings();
    // 100 ms is short enough that the time-out fires while the check's first read is still held.
    timings.loadingTimeout = 100ms;

    AuthProvider &p = makeProvider(timings);
    QSignalSpy notified(&p, &AuthProvider::changed);
    ASSERT_TRUE(waitUntil([&] { return !p.isLoading(); }));
    EXPECT_EQ(log.count(QStringLiteral("⏰ AuthProvider: Timeout reached, stopping loading")), 1);
    // The check is still waiting for its held read after loading has already ended.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; })) << "the check waits for its read";
    EXPECT_TRUE(p.isAuthenticated()) << "published before the check knows better";

    server().releaseHeld();
    // Once released, the read finds no record and the check's result routes the user to
    // verification after all.
    ASSERT_TRUE(waitUntil([&] { return p.needsVerification(); }));
    // At least two notifications: one for the end of loading and one for the later routing.
    EXPECT_GE(notified.count(), 2);
}

// ---- checkCustomEmailVerification --------------------------------------------------------

struct CheckCase {
    const char *name;
    nlohmann::json ownRecord;    // "emailVerifications"/uid fields, or null
    nlohmann::json userRecord;   // "users"/uid fields, or null
    nlohmann::json otherRecord;  // a record under another id, or null
    // The result checkCustomEmailVerification must return.
    bool expected;
    // The expected count of "Verification attempt" lines; the "Not verified yet" lines are one
    // fewer, so 5 attempts give 4 of those lines.
    int attempts;
    const char *faultRoute = nullptr;  // a stand-in route that misbehaves during the check
    // Used only when faultRoute is set.
    devserver::Fault fault = {};
};


// Test names carry the case's name, not the bytes of the struct.
void PrintTo(const CheckCase &c, std::ostream *out) { *out << c.name; }

// Each test takes one CheckCase as its parameter.
class VerificationCheck : public AuthHarness, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(VerificationCheck, FindsTheRecordOrGivesUp) {
    const CheckCase &c = GetParam();
    // Firebase's own flag is set so that the listener skips its check; the direct call below
    // runs the custom check regardless.
    const devserver::Account account = addAccount("dee@example.com", true);
    // Only the records that are not null are written, so a null field means the document is
    // missing.
    if (!c.ownRecord.is_null())
        putDocument("emailVerifications", account.uid, c.ownRecord);
    if (!c.userRecord.is_null())
        putDocument("users", account.uid, c.userRecord);
    if (!c.otherRecord.is_null())
        putDocument("emailVerifications", "record-by-link", c.otherRecord);

    AuthProvider &p = readyProvider();
    signInQuietly("dee@example.com");
    // The fault is armed after the sign-in, so that only the check's own requests meet it.
    if (c.faultRoute)
        server().setFault(c.faultRoute, c.fault);

    const bool result = tremolark::testing::await(p.checkCustomEmailVerification(QString::fromStdString(account.uid)));
    EXPECT_EQ(result, c.expected);
    const QStringList &lines = log.developer;
    EXPECT_EQ(countStarting(lines, QStringLiteral("📧 AuthProvider: Verification attempt ")), c.attempts);
    // Every attempt but the last is followed by a "Not verified yet" wait.
    EXPECT_EQ(countStarting(lines, QStringLiteral("⏳ AuthProvider: Not verified yet")), c.attempts - 1);
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-")) || line.contains(QStringLiteral("token:"))) << "token value logged";
}

// The attempt counts separate two kinds of outcome. A check gives up after one attempt on a found
// flag, a text flag or a failed read. It runs all 5 attempts when nothing verified is found: flags
// missing or null, no records at all, an unverified record found by email, or a failing fallback
// query.
INSTANTIATE_TEST_SUITE_P(
    AuthProvider, VerificationCheck,
    ::testing::Values(
        CheckCase{"OwnRecordVerified", {{"verified", boolField(true)}, {"token", stringField("tok-1")}}, nullptr, nullptr, true, 1},
        CheckCase{"UsersFlagWhenRecordSaysNo", {{"verified", boolField(false)}}, {{"emailVerified", boolField(true)}}, nullptr, true, 1},
        CheckCase{"MissingAndNullFlagsAreFalse", {{"verified", {{"nullValue", nullptr}}}}, {{"email", stringField("dee@example.com")}}, nullptr, false, 5},
        CheckCase{"NothingAnywhere", nullptr, nullptr, nullptr, false, 5},
        CheckCase{"TextFlagFailsAtOnce", {{"verified", stringField("true")}}, nullptr, nullptr, false, 1},
        CheckCase{"OtherRecordMustBeVerified",
                  nullptr, nullptr, {{"email", stringField("dee@example.com")}, {"verified", boolField(false)}}, false, 5},
        CheckCase{"FailedReadEndsTheCheckAtOnce", {{"verified", boolField(true)}}, nullptr, nullptr, false, 1,
                  "documents:get", once(answer(503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})"))},
        // The first read of the check comes back empty: found only in the second attempt if
        // that first read was the user's own verification record.
        CheckCase{"OwnRecordIsReadFirst", {{"verified", boolField(true)}}, nullptr, nullptr, true, 2,
                  "documents:get", once(answer(404, R"({"error":{"code":404,"status":"NOT_FOUND"}})"))},
        CheckCase{"FailedFallbackQueryDoesNotEndTheAttempts", nullptr, nullptr, nullptr, false, 5,
                  "documents:runQuery", answer(500, R"({"error":{"code":500,"status":"INTERNAL"}})")}),
    [](const auto &info) { return std::string(info.param.name); });

class VerificationCheckTimings : public AuthHarness {};

// With the service's own timings the attempts are 2 s apart, the wait on a precise timer (a
// coarse one may fire 5 % early). Only a lower bound of time is checked: a busy machine makes
// the check longer, never shorter.
TEST_F(VerificationCheckTimings, AttemptsOfItsOwnTimingsAreTwoSecondsApart) {
    const devserver::Account account = addAccount("gus@example.com", true);
    putDocument("emailVerifications", account.uid, {{"verified", boolField(true)}});
    // AuthTimings{} uses the service's own timings instead of the harness's faster ones.
    AuthProvider &p = readyProvider(tremolark::AuthTimings{});
    signInQuietly("gus@example.com");
    // Missed in the first attempt, found in the second.
    server().setFault("documents:get", once(answer(404, R"({"error":{"code":404,"status":"NOT_FOUND"}})")));

    // Watches the timers created while it lives; the last check asks which timer types were used
    // for 2 s waits.
    const tremolark::testing::TimerWatch timers;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(tremolark::testing::await(p.checkCustomEmailVerification(QString::fromStdString(account.uid))));
    // One wait of at least 2000 ms lies between the two attempts, and the bound is checked from
    // below only.
    EXPECT_GE(clock.elapsed(), 2000) << "no wait between the attempts";
    EXPECT_EQ(countStarting(log.developer, QStringLiteral("📧 AuthProvider: Verification attempt ")), 2);
    // Only precise timers may be used for the 2 s wait.
    EXPECT_EQ(timers.typesOf(2s), std::vector<Qt::TimerType>{Qt::PreciseTimer});
}

// What the service and the backend calls are built with when nobody passes anything else.
TEST(OwnTimings, AreTheDurationsTheUserIsPromised) {
    using std::chrono::milliseconds;
    const tremolark::AuthTimings auth;
    // The backend settings come from the deployment, as they would in the running app.
    const tremolark::backend::BackendSettings backend = tremolark::backend::BackendSettings::fromDeployment();
    const struct {
        const char *what;
        milliseconds value;
        milliseconds expected;
    } cases[] = {
        {"the loading time-out", auth.loadingTimeout, 3s},
        {"the end of loading with nobody signed in", auth.noUserDelay, 1s},
        {"the window without checks after a verified sign-in", auth.suppressionWindow, 20s},
        {"the verification mail's time-out", backend.verificationMailTimeout, 30s},
        {"a download's time-out", backend.downloadTimeout, 300s},
    };
    // Each duration is compared on its own, and its label names the one that differs.
    for (const auto &c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    // The count of attempts is not a duration, so it is checked apart from the table.
    EXPECT_EQ(auth.verificationAttempts, 5);
}

class VerificationSelfHeal : public AuthHarness {};

TEST_F(VerificationSelfHeal, RecordFoundByEmailIsCopiedToBothOfTheUsersDocuments) {
    const devserver::Account account = addAccount("eve@example.com", true);
    // Stored under another id with the user's email, so only the email-based lookup can find it.
    putDocument("emailVerifications", "record-by-link",
                {{"email", stringField("eve@example.com")},
                 {"verified", boolField(true)},
                 {"token", stringField("tok-secret-42")},
                 {"createdAt", {{"timestampValue", "2026-01-02T03:04:05.123456Z"}}}});

    AuthProvider &p = readyProvider();
    signInQuietly("eve@example.com");
    EXPECT_TRUE(tremolark::testing::await(p.checkCustomEmailVerification(QString::fromStdString(account.uid))));
    // Found in the first attempt, which then copies the record.
    EXPECT_TRUE(log.containsPart(QStringLiteral("🩹 AuthProvider: Found verified token by email on attempt 1: ")));

    const auto users = server().store().document("users", account.uid);
    ASSERT_TRUE(users.has_value());
    // The users document gets the email, the verified flag and a fresh verifiedAt.
    EXPECT_EQ((*users)["email"], stringField("eve@example.com"));
    EXPECT_EQ((*users)["emailVerified"], boolField(true));
    EXPECT_TRUE((*users)["verifiedAt"].contains("timestampValue"));

    const auto own = server().store().document("emailVerifications", account.uid);
    ASSERT_TRUE(own.has_value());
    // The record under the uid keeps the token and createdAt as found, gets a null expiresAt and a
    // fresh verifiedAt.
    EXPECT_EQ((*own)["token"], stringField("tok-secret-42"));
    EXPECT_EQ((*own)["verified"], boolField(true));
    EXPECT_EQ((*own)["createdAt"], (nlohmann::json{{"timestampValue", "2026-01-02T03:04:05.123456Z"}}));
    EXPECT_EQ((*own)["expiresAt"], (nlohmann::json{{"nullValue", nullptr}}));
    EXPECT_TRUE((*own)["verifiedAt"].contains("timestampValue"));

    // The copy moves the token between documents, but its value never reaches the log.
    for (const QString &line : log.developer)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-secret-42"))) << line.toStdString();
}

TEST_F(VerificationSelfHeal, StillTrueWhenBothWritesFail) {
    const devserver::Account account = addAccount("fay@example.com", true);
    putDocument("emailVerifications", "record-by-link",
                {{"email", stringField("fay@example.com")}, {"verified", boolField(true)}});
    AuthProvider &p = readyProvider();
    signInQuietly("fay@example.com");
    // Every commit fails, so both self-heal writes fail.
    server().setFault("documents:commit", answer(503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})"));

    // The record found by email still makes the result true, and each failed write is only logged.
    EXPECT_TRUE(tremolark::testing::await(p.checkCustomEmailVerification(QString::fromStdString(account.uid))));
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Failed to set users.emailVerified during self-heal: ")));
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Failed to set emailVerifications during self-heal: ")));
    // The users document was never written.
    EXPECT_FALSE(server().store().document("users", account.uid).has_value());
}

TEST_F(VerificationSelfHeal, NoQueryWithoutAnEmailAddress) {
    devserver::Account account = addAccount("nomail@example.com", true);
    AuthProvider &p = readyProvider();
    signInQuietly("nomail@example.com");
    // The account on the server loses its address, and the reload below gives the client's user no
    // email either.
    account.email.clear();  // the account loses its address
    server().store().putAccount(account);
    tremolark::testing::await(auth().currentUser()->reload());
    // If a query ran, this fault would log "Email-based fallback lookup failed"; its absence shows
    // that no query was attempted.
    server().setFault("documents:runQuery", answer(500, "{}"));

    EXPECT_FALSE(tremolark::testing::await(p.checkCustomEmailVerification(QString::fromStdString(account.uid))));
    EXPECT_FALSE(log.containsPart(QStringLiteral("Email-based fallback lookup failed")));
    // Without an address the check still runs all 5 attempts before it fails.
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Verification failed after 5 attempts")), 1);
}

// ---- auth-state events -----------------------------------------------------------------

class AuthStateEvents : public AuthHarness {};

TEST_F(AuthStateEvents, SignOutEventKeepsNeedsVerification) {
    addAccount("gus@example.com", false);
    rememberSignedIn("gus@example.com");
    AuthProvider &p = readyProvider();
    // The unverified remembered user has been routed to verification.
    ASSERT_TRUE(waitUntil([&] { return p.needsVerification(); }));

    tremolark::testing::await(auth().signOut());
    ASSERT_TRUE(waitUntil([&] { return !p.user().has_value(); }));
    // Signing out clears the user but leaves needsVerification as it was.
    EXPECT_TRUE(p.needsVerification());
}

TEST_F(AuthStateEvents, CheckForAUserWhoSignedOutMeanwhileIsDropped) {
    addAccount("hal@example.com", false);
    AuthProvider &p = readyProvider();

    // The listener starts a check for hal, which signs out while the check's first read is
    // held.
    server().setFault("documents:get", once(held()));
    tremolark::testing::await(auth().signInWithEmailAndPassword(QStringLiteral("hal@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    tremolark::testing::await(auth().signOut());
    server().releaseHeld();
    // Signed out, the reads are refused and the check ends with false: the answer that must
    // not reach needsVerification.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("⏭️ AuthProvider: Auth change verification result dropped: user changed")); }));
    EXPECT_TRUE(log.containsPart(QStringLiteral("❌ AuthProvider: Error checking verification")) ||
                log.containsPart(QStringLiteral("❌ AuthProvider: Verification failed after")));

    // The dropped result leaves needsVerification false, and no auth-change status is logged.
    EXPECT_FALSE(p.needsVerification()) << "an old check must not judge the current (absent) user";
    EXPECT_FALSE(log.containsPart(QStringLiteral("🔁 AuthProvider: Auth change verification status")));
}

TEST_F(AuthStateEvents, DisposeWhileACheckIsWaitingLeavesTheServiceAlone) {
    addAccount("ida@example.com", false);
    rememberSignedIn("ida@example.com");
    tremolark::AuthTimings timings = fastTimings();
    // With 50 ms between attempts, the check is still waiting between attempts when the service is
    // disposed.
    timings.retryDelay = 50ms;
    AuthProvider &p = makeProvider(timings);
    QSignalSpy notified(&p, &AuthProvider::changed);
    // The check has made at least one attempt and is now waiting, with the loading time-out still
    // armed.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("⏳ AuthProvider: Not verified yet")); }));
    ASSERT_TRUE(tremolark::AuthProviderTestAccess::loadingTimeoutArmed(p));

    // dispose and then destruction, both while the check is still waiting.
    p.dispose();
    provider.reset();  // gone while the check waits and the loading time-out is armed
    // From here on the log counts only what happens after the service's end.
    log.developer.clear();
    // The check runs on to its end with nobody to tell.
    ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));

    EXPECT_EQ(notified.count(), 0);
    EXPECT_FALSE(log.containsPart(QStringLiteral("AuthProvider"))) << "the service was touched after its end";
}

TEST_F(AuthStateEvents, DisposeWhileASignInWaitsForItsCheckLeavesTheServiceAlone) {
    addAccount("jan@example.com", false);
    tremolark::AuthTimings timings = fastTimings();
    timings.retryDelay = 50ms;
    AuthProvider &p = readyProvider(timings);

    // The sign-in task is kept unawaited, so it is still waiting on its check when the service
    // ends.
    QCoro::Task<> signIn = p.signInWithEmailAndPassword(QStringLiteral("jan@example.com"), QString::fromLatin1(kPassword));
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("⏳ AuthProvider: Not verified yet")); }));
    p.dispose();
    provider.reset();
    log.developer.clear();

    // Run to its end after the service is gone, the sign-in yields no value.
    EXPECT_EQ(run(std::move(signIn)), std::nullopt) << "a sign-in cut short by the end of the service just ends";
    EXPECT_FALSE(log.containsPart(QStringLiteral("AuthProvider"))) << "the service was touched after its end";
}
