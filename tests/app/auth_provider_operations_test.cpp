/*
 * Drives AuthProvider's operations against the local auth and document server that AuthHarness
 * runs, with faults injected per route. The operations covered are sign-in with its verification
 * gate and suppression window, sign-up and the verification mail, resend, password reset, sign-out
 * and account deletion. Each test checks the provider's state (user, errorMessage,
 * needsVerification, pendingVerificationUserId, suppressVerification), the server's store and
 * exact developer log lines. Some tests swap the developer log sink to inject a fault the moment a
 * given line is logged, reaching a point inside one operation. Others call Firebase directly to
 * make auth events that only the provider's listener sees.
 */
#include "auth_harness.h"

#include "core/failure.h"

#include <httplib.h>

#include <functional>

using tremolark::AuthProvider;

namespace {

// Texts the provider stores in errorMessage. They are compared exactly, so they must match the
// provider's strings character for character.
const QString kNotVerified = QStringLiteral(
    "Email not verified! Please check your inbox and click the verification link we sent you. "
    "Don't forget to check your spam folder.");
const QString kWrongPassword =
    QStringLiteral("🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes...");
const QString kAccountLimit = QStringLiteral(
    "🌐 Account limit reached! Maximum 2 accounts allowed per IP address to prevent abuse. "
    "Please try from a different network.");
const QString kMailFailed = QStringLiteral("🐱 Account created but email sending failed. Please contact support.");

}  // namespace

// The keyword table is matched in order and without regard to case. The third row mentions both
// wrong-password and network but gets the wrong-password text; "Connection refused" maps to the
// network text; anything with no known keyword falls back to the generic confused-cat text.
TEST(CatErrorMessage, OrderedCaseInsensitiveKeywordTable) {
    const QString unknownEmail = QStringLiteral(
        "🐱 Meow! This kitty doesn't recognize that email address. Are you sure you typed it right?");
    const QString network = QStringLiteral(
        "🐾 Internet connection seems to be playing hide and seek like a cat! Check your connection.");
    const std::pair<const char *, QString> cases[] = {
        {"[firebase_auth/user-not-found] There is no user record.", unknownEmail},
        {"[FIREBASE_AUTH/INVALID-EMAIL] The email address is badly formatted.", unknownEmail},
        {"[firebase_auth/wrong-password] network hiccup", kWrongPassword},  // the first row wins
        {"[firebase_auth/invalid-credential] The supplied auth credential is incorrect.", kWrongPassword},
        {"[firebase_auth/too-many-requests] Try again later.", QStringLiteral("😾 Hold your horses, kitty! Too many attempts. Take a cat nap and try again later.")},
        {"[firebase_auth/weak-password] Password should be at least 6 characters", QStringLiteral("😸 Your password is weaker than a kitten's meow! Make it stronger, human.")},
        {"[firebase_auth/email-already-in-use] taken", QStringLiteral("😺 This email is already claimed by another cat! Try a different one, please.")},
        {"[firebase_auth/network-request-failed] A network error has occurred.", network},
        {"Connection refused", network},
        {"Exception: Something odd", QStringLiteral("😿 Something went wrong and this cat is confused! Please try again, human friend.")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(tremolark::AuthProviderTestAccess::catMessage(QString::fromUtf8(text)), expected) << text;
}

// ---- sign-in -----------------------------------------------------------------------------

class SignIn : public AuthHarness {};

// The account has the Firebase flag set but no custom record, and the sign-in still succeeds. The
// custom check runs anyway and gives up after 5 attempts, 20 ms apart under fastTimings. The
// suppression window then opens for this uid, lasting at least suppressionWindow from the start of
// the call.
TEST_F(SignIn, FirebaseFlagAloneLetsTheUserInAfterTheCustomCheckRan) {
    addAccount("ann@example.com", true);
    const tremolark::AuthTimings timings = fastTimings();
    AuthProvider &p = readyProvider(timings);
    // Taken before the call, so the window's end can be bounded from below.
    const QDateTime before = QDateTime::currentDateTime();

    EXPECT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("ann@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_FALSE(p.errorMessage().has_value());
    EXPECT_FALSE(p.pendingVerificationUserId().has_value());
    ASSERT_TRUE(p.suppressVerification().has_value());
    EXPECT_EQ(p.suppressVerification()->userId, QStringLiteral("uid-ann"));
    EXPECT_GE(p.suppressVerification()->until, before.addMSecs(timings.suppressionWindow.count()));
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Verification failed after 5 attempts")), 1);
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Email verified! (Firebase: true, Custom: false)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("🔄 AuthProvider: User reloaded after verification")), 1);
}

TEST_F(SignIn, CustomRecordLetsAnUnverifiedFirebaseUserIn) {
    const devserver::Account account = addAccount("ben@example.com", false);
    // A verified record in emailVerifications is enough without the Firebase flag.
    putDocument("emailVerifications", account.uid, {{"verified", boolField(true)}});
    AuthProvider &p = readyProvider();

    EXPECT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("ben@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Email verified! (Firebase: false, Custom: true)")), 1);
}

// Neither check passes. The sign-in fails with "Exception: Email not verified", the user is signed
// out of both the provider and Firebase, and the uid is kept as pending for a later resend.
TEST_F(SignIn, UnverifiedEmailIsRefusedAndTheUserSignedOut) {
    const devserver::Account account = addAccount("cat@example.com", false);
    AuthProvider &p = readyProvider();
    QSignalSpy notified(&p, &AuthProvider::changed);

    const auto failure = run(p.signInWithEmailAndPassword(QStringLiteral("cat@example.com"), QString::fromLatin1(kPassword)));
    EXPECT_EQ(failure, QStringLiteral("Exception: Email not verified"));
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(auth().currentUser().has_value());
    EXPECT_TRUE(p.needsVerification());
    EXPECT_EQ(p.pendingVerificationUserId(), QString::fromStdString(account.uid));
    EXPECT_EQ(p.errorMessage(), kNotVerified);
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Email not verified (both checks failed)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Sign in failed: Exception: Email not verified")), 1);

    // On entry, after the sign-out, and with the failure; the listener's own events may add more.
    ASSERT_GE(notified.count(), 3);

    // A wrong password afterwards keeps what the refusal left for a resend.
    addAccount("dan@example.com", true);
    // A wrong password fails with Firebase's raw text. The stored cat text changes, but
    // needsVerification and the pending uid stay as the refusal left them.
    EXPECT_TRUE(run(p.signInWithEmailAndPassword(QStringLiteral("dan@example.com"), QStringLiteral("not-it")))
                    ->contains(QStringLiteral("[firebase_auth/")));
    EXPECT_EQ(p.errorMessage(), kWrongPassword);
    EXPECT_TRUE(p.needsVerification());
    EXPECT_EQ(p.pendingVerificationUserId(), QString::fromStdString(account.uid));
}

TEST_F(SignIn, PassingTheGateClearsWhatAnEarlierRefusalLeft) {
    addAccount("abe@example.com", true);
    const devserver::Account account = addAccount("bea@example.com", false);
    AuthProvider &p = readyProvider();
    // A first verified sign-in opens the suppression window, so that from here on only the
    // sign-in's own steps judge the e-mail, never the listener.
    ASSERT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("abe@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    ASSERT_EQ(run(p.signOut()), std::nullopt);

    ASSERT_TRUE(run(p.signInWithEmailAndPassword(QStringLiteral("bea@example.com"), QString::fromLatin1(kPassword))).has_value());
    ASSERT_TRUE(p.needsVerification());
    ASSERT_EQ(p.pendingVerificationUserId(), QString::fromStdString(account.uid));

    putDocument("emailVerifications", account.uid, {{"verified", boolField(true)}});
    // The custom record is now verified, so the same sign-in passes, and passing clears the
    // pending uid, the error and the needs-verification flag.
    EXPECT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("bea@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_FALSE(p.needsVerification());
    EXPECT_FALSE(p.pendingVerificationUserId().has_value());
    EXPECT_FALSE(p.errorMessage().has_value());
}

TEST_F(SignIn, FailingClosingReloadStillSucceeds) {
    addAccount("eli@example.com", true);
    AuthProvider &p = readyProvider();
    // Break reloads once the gate has been passed, i.e. for the closing reload only.
    tremolark::log::setDeveloperLogSink([this](const QString &line) {
        log.developer << line;
        if (line.startsWith(QStringLiteral("✅ AuthProvider: Email verified!")))
            server().setFault("accounts:lookup", answer(500, R"({"error":{"code":500,"message":"INTERNAL"}})"));
    });

    // The sign-in still succeeds; a failed closing reload is only logged as a warning.
    EXPECT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("eli@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Failed to reload user after verification: ")));
}

// Firebase's flag lets the user in at once, while the sign-in's own check still retries:
// a sign-out in that time leaves the closing reload without a user.
TEST_F(SignIn, UserGoneBeforeTheClosingReloadFailsOnlyThatStep) {
    addAccount("amy@example.com", true);
    AuthProvider &p = readyProvider();
    // The check's second attempt waits for its first read until the user has gone.
    tremolark::log::setDeveloperLogSink([this](const QString &line) {
        log.developer << line;
        // log.count(line) == 1 limits the fault to the first "Not verified yet" line, so it holds
        // exactly the next document read, the check's second attempt.
        if (line.startsWith(QStringLiteral("⏳ AuthProvider: Not verified yet")) && log.count(line) == 1)
            server().setFault("documents:get", once(held()));
    });

    QCoro::Task<> signIn = p.signInWithEmailAndPassword(QStringLiteral("amy@example.com"), QString::fromLatin1(kPassword));
    // The sign-in is suspended on the held read, and signing out now removes the user before the
    // check finishes.
    ASSERT_TRUE(waitUntil([&] { return server().waitingRequests() == 1; }));
    ASSERT_EQ(run(p.signOut()), std::nullopt);
    // Releasing the read lets the check end. The closing reload then finds no user, which is
    // logged as a warning, while the sign-in itself still succeeds with nobody signed in.
    server().releaseHeld();

    EXPECT_EQ(run(std::move(signIn)), std::nullopt);
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Failed to reload user after verification: ")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("🔄 AuthProvider: User reloaded after verification")));
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(auth().currentUser().has_value());
}

TEST_F(SignIn, EventsAfterTheSuppressionWindowRunTheCheckAgain) {
    addAccount("gay@example.com", false);
    putDocument("users", "uid-gay", {{"emailVerified", boolField(true)}});
    tremolark::AuthTimings timings = fastTimings();
    // A 200 ms window, short enough for the test to wait past it.
    timings.suppressionWindow = 200ms;
    AuthProvider &p = readyProvider(timings);
    ASSERT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("gay@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    ASSERT_TRUE(p.suppressVerification().has_value());
    const QDateTime until = p.suppressVerification()->until;
    // Past the deadline, however slow the machine, and the check of the sign-in's own event
    // (delivered while the sign-in ran) over.
    ASSERT_TRUE(waitUntil([&] {
        return QDateTime::currentDateTime() > until && tremolark::AuthProviderTestAccess::checksRunning() == 0;
    }));
    log.developer.clear();

    // A direct Firebase sign-in fires the listener. Past the window, the listener checks again and
    // finds emailVerified true in the users document.
    tremolark::testing::await(auth().signInWithEmailAndPassword(QStringLiteral("gay@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("🔁 AuthProvider: Auth change verification status: true")); }));
    EXPECT_FALSE(log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping verification check")));
    EXPECT_TRUE(p.isAuthenticated());
}

TEST_F(SignIn, EventsInsideTheSuppressionWindowSkipTheCheck) {
    addAccount("fin@example.com", false);
    putDocument("users", "uid-fin", {{"emailVerified", boolField(true)}});
    AuthProvider &p = readyProvider();
    // The users document makes the check pass, so this sign-in opens the window for this uid.
    ASSERT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("fin@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    // The check of the sign-in's own event (delivered before the window opened) is over.
    ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
    log.developer.clear();

    // A later sign-in event for the same user inside the window runs no check.
    tremolark::testing::await(auth().signInWithEmailAndPassword(QStringLiteral("fin@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping verification check due to suppression window")); }));
    EXPECT_FALSE(log.containsPart(QStringLiteral("🔍 AuthProvider: Checking custom email verification")));
    EXPECT_FALSE(p.isLoading());
    EXPECT_TRUE(p.isAuthenticated());
}

// The window belongs to the account whose verified sign-in opened it, and a sign-out ends it.
TEST_F(SignIn, TheSuppressionWindowSkipsOnlyItsOwnAccountAndEndsWithASignOut) {
    const struct {
        const char *name;
        bool signOutFirst;
        bool sameAccount;
    } cases[] = {
        {"another account after a sign-out", true, false},
        {"another account replacing the session", false, false},
        {"the same account after a sign-out", true, true},
    };
    // One provider serves all three rounds. Each round uses fresh addresses numbered by the round,
    // so no account or document carries over between rounds.
    AuthProvider &p = readyProvider();
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string earner = "earner" + std::to_string(++round) + "@example.com";
        const std::string unverified = "late" + std::to_string(round) + "@example.com";
        addAccount(earner, false);
        // The earner's users document makes the check pass, so its sign-in opens the window.
        putDocument("users", "uid-earner" + std::to_string(round), {{"emailVerified", boolField(true)}});
        addAccount(unverified, false);
        ASSERT_EQ(run(p.signInWithEmailAndPassword(QString::fromStdString(earner), QString::fromLatin1(kPassword))), std::nullopt);
        ASSERT_TRUE(p.suppressVerification().has_value());
        ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
        if (c.signOutFirst) {
            ASSERT_EQ(run(p.signOut()), std::nullopt);
        }
        log.developer.clear();

        // Straight through Firebase, so that only the listener judges the e-mail.
        const std::string next = c.sameAccount ? earner : unverified;
        tremolark::testing::await(
            auth().signInWithEmailAndPassword(QString::fromStdString(next), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(waitUntil([&] {
            return log.containsPart(QStringLiteral("🔁 AuthProvider: Auth change verification status: ")) ||
                   log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping verification check"));
        }));
        EXPECT_FALSE(log.containsPart(QStringLiteral("⏳ AuthProvider: Skipping verification check")));
        // In every case the listener must run its check. Only the earner passes it, so only the
        // same account after a sign-out ends up authenticated, and only the other account needs
        // verification.
        EXPECT_EQ(p.isAuthenticated(), c.sameAccount);
        EXPECT_EQ(p.needsVerification(), !c.sameAccount);

        ASSERT_EQ(run(p.signOut()), std::nullopt);
        // Waited for rather than read at once, since the window may be cleared only after signOut
        // returns.
        EXPECT_TRUE(waitUntil([&] { return !p.suppressVerification(); })) << "the sign-out ends the window";
        ASSERT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
    }
}

// ---- sign-up and the verification mail ---------------------------------------------------

struct MailCase {
    const char *name;
    devserver::Fault fault;  // on "sendCustomVerificationEmail"; status 0: none
    // The errorMessage expected after sign-up; none when the mail was accepted.
    std::optional<QString> storedText;
};

// Test names carry the case's name, not the bytes of the struct.
void PrintTo(const MailCase &c, std::ostream *out) { *out << c.name; }

class SignUp : public AuthHarness, public ::testing::WithParamInterface<MailCase> {};

TEST_P(SignUp, CreatesTheAccountWhateverTheMailRequestAnswers) {
    const MailCase &c = GetParam();
    // A default Fault (status 0, no delay, no hold) means no fault is installed for the route.
    if (c.fault.status || c.fault.delay.count() || c.fault.hold)
        server().setFault("sendCustomVerificationEmail", c.fault);
    if (c.fault.hold)
        mailTimeout = 300ms;  // nothing but this limit ends the held request
    AuthProvider &p = readyProvider();

    // Whatever the mail route answers, the sign-up succeeds, the account exists, and the user
    // stays signed in needing verification; only errorMessage differs. 429, or a body mentioning
    // the IP address, gives the account-limit text; any other failure or no answer in time gives
    // the mail-failed text.
    EXPECT_EQ(run(p.signUpWithEmailAndPassword(QStringLiteral("new@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(server().store().accountByEmail("new@example.com").has_value());
    ASSERT_TRUE(p.user().has_value());
    EXPECT_TRUE(p.needsVerification());
    EXPECT_EQ(p.errorMessage(), c.storedText);
}

// The last lambda names each instance after its case, for example
// AuthProvider/SignUp.CreatesTheAccountWhateverTheMailRequestAnswers/TooManyRequests.
INSTANTIATE_TEST_SUITE_P(
    AuthProvider, SignUp,
    ::testing::Values(MailCase{"Accepted", {}, std::nullopt},
                      MailCase{"TooManyRequests", answer(429, R"({"error":"slow down"})"), kAccountLimit},
                      MailCase{"IpAddressInBody", answer(403, "Too many accounts from this IP address"), kAccountLimit},
                      MailCase{"OtherStatus", answer(500, "mailer down"), kMailFailed},
                      MailCase{"NoAnswerInTime", held(), kMailFailed}),
    [](const auto &info) { return std::string(info.param.name); });

// When Firebase refuses the address, the operation fails with Firebase's raw text, while
// errorMessage gets the cat text.
TEST_F(AuthHarness, SignUpRefusedByFirebaseStoresTheCatText) {
    addAccount("taken@example.com", false);
    AuthProvider &p = readyProvider();
    const auto failure = run(p.signUpWithEmailAndPassword(QStringLiteral("taken@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("[firebase_auth/email-already-in-use]"))) << failure->toStdString();
    EXPECT_EQ(p.errorMessage(), QStringLiteral("😺 This email is already claimed by another cat! Try a different one, please."));
}

class Resend : public AuthHarness {};

TEST_F(Resend, RightAfterSignUpReachesTheNewAccount) {
    const devserver::Account other = addAccount("old@example.com", false);
    AuthProvider &p = readyProvider();
    // An earlier refusal left another account's id pending.
    run(p.signInWithEmailAndPassword(QStringLiteral("old@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_EQ(p.pendingVerificationUserId(), QString::fromStdString(other.uid));

    ASSERT_EQ(run(p.signUpWithEmailAndPassword(QStringLiteral("fresh@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    const QString newUid = p.user()->uid();
    const auto signUpLink = server().backend().verificationLink(newUid.toStdString());
    ASSERT_TRUE(signUpLink.has_value());

    // Still signed in, the new account goes before the id an earlier refusal left.
    EXPECT_EQ(run(p.resendEmailVerification(QStringLiteral("fresh@example.com"))), std::nullopt);
    const auto firstLink = server().backend().verificationLink(newUid.toStdString());
    // A new link in place of the sign-up's shows that a mail went to the new account, and the
    // earlier account never gets one.
    EXPECT_TRUE(firstLink.has_value() && *firstLink != *signUpLink);
    EXPECT_FALSE(server().backend().verificationLink(other.uid).has_value());

    // Signs out but keeps needsVerification, and makes the new account's uid the pending one for
    // resends while nobody is signed in.
    tremolark::testing::await(p.signOutAfterRegistration());
    EXPECT_FALSE(p.user().has_value());
    EXPECT_TRUE(p.needsVerification());
    EXPECT_EQ(p.pendingVerificationUserId(), newUid);

    EXPECT_EQ(run(p.resendEmailVerification(QStringLiteral("fresh@example.com"))), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Custom verification email resent")), 2);
    // A new mail went to the new account (compared, never printed: the links hold tokens).
    const auto secondLink = server().backend().verificationLink(newUid.toStdString());
    EXPECT_TRUE(secondLink.has_value() && *secondLink != *firstLink);
    EXPECT_FALSE(server().backend().verificationLink(other.uid).has_value());
}

TEST_F(Resend, OnlyStatus200CountsAndNobodyMeansNoRequest) {
    AuthProvider &p = readyProvider();
    // For one request only: a request sent for nobody would use it up before the real one.
    server().setFault("sendCustomVerificationEmail", once(answer(201, R"({"ok":true})")));

    // Nobody signed in, nothing pending: fails before any request is made.
    EXPECT_EQ(run(p.resendEmailVerification(QString())),
              QStringLiteral("Exception: No userId available to resend verification"));

    addAccount("gil@example.com", true);
    signInQuietly("gil@example.com");
    QSignalSpy notified(&p, &AuthProvider::changed);
    // Only status 200 counts as sent. 201 fails with "HTTP 201:" followed by the body, is logged
    // once, and emits no changed signal.
    EXPECT_EQ(run(p.resendEmailVerification(QStringLiteral("gil@example.com"))),
              QStringLiteral("Exception: HTTP 201: {\"ok\":true}"));
    EXPECT_EQ(log.count(QStringLiteral("❌ AuthProvider: Resend email failed: Exception: HTTP 201: {\"ok\":true}")), 1);
    EXPECT_EQ(notified.count(), 0);
}

// A locked keyring never answers: the sign-up goes on without it, and the sign-out after it
// gives up at its bound and changes nothing.
TEST_F(Resend, FailedSignOutAfterRegistrationKeepsWhatWasPending) {
    const devserver::Account other = addAccount("ola@example.com", false);
    AuthProvider &p = readyProvider();
    run(p.signInWithEmailAndPassword(QStringLiteral("ola@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_EQ(p.pendingVerificationUserId(), QString::fromStdString(other.uid));
    // Every credential store call now waits; the harness gives up on the store after
    // kStoreTimeout, 500 ms.
    credentialStore().holdCalls = true;

    ASSERT_EQ(run(p.signUpWithEmailAndPassword(QStringLiteral("pia@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    tremolark::testing::await(p.signOutAfterRegistration());
    EXPECT_TRUE(log.containsPart(QStringLiteral(
        "❌ AuthProvider: Sign out failed: [firebase_auth/internal-error] The credential store did not answer within 500 ms.")));
    // The failed sign-out keeps the user and leaves the earlier pending uid untouched.
    EXPECT_TRUE(p.user().has_value());
    EXPECT_EQ(p.pendingVerificationUserId(), QString::fromStdString(other.uid));
}

// A reset mail goes out for a known address. A failure is passed on as Firebase's raw text and,
// unlike sign-in and sign-up, stores no errorMessage.
TEST_F(AuthHarness, PasswordResetPassesFailuresOn) {
    AuthProvider &p = readyProvider();
    addAccount("hap@example.com", true);
    EXPECT_EQ(run(p.sendPasswordResetEmail(QStringLiteral("hap@example.com"))), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("✅ AuthProvider: Password reset email sent to hap@example.com")), 1);

    const auto failure = run(p.sendPasswordResetEmail(QStringLiteral("not an address")));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("[firebase_auth/")));
    EXPECT_FALSE(p.errorMessage().has_value());
}

// ---- sign-out and deletion ---------------------------------------------------------------

class SignOutAndDelete : public AuthHarness {
protected:
    // Adds an account with the Firebase flag set and signs it in through a new ready provider. The
    // sign-in result is checked, not asserted, so the test goes on regardless.
    AuthProvider &signedIn(const std::string &email) {
        addAccount(email, true);
        AuthProvider &p = readyProvider();
        EXPECT_EQ(run(p.signInWithEmailAndPassword(QString::fromStdString(email), QString::fromLatin1(kPassword))), std::nullopt);
        return p;
    }
};

// When removing the stored credential fails, signOut still completes without throwing. It stores
// "Sign out failed: " plus Firebase's text, keeps the user and notifies once; a later working
// sign-out clears both.
TEST_F(SignOutAndDelete, RefusedSignOutStoresTheTextAndKeepsTheUser) {
    AuthProvider &p = signedIn("ivy@example.com");
    credentialStore().failRemoves = true;
    QSignalSpy notified(&p, &AuthProvider::changed);

    EXPECT_EQ(run(p.signOut()), std::nullopt);
    ASSERT_TRUE(p.errorMessage().has_value());
    EXPECT_TRUE(p.errorMessage()->startsWith(QStringLiteral("Sign out failed: [firebase_auth/"))) << p.errorMessage()->toStdString();
    EXPECT_TRUE(p.user().has_value());
    EXPECT_EQ(notified.count(), 1);

    credentialStore().failRemoves = false;
    EXPECT_EQ(run(p.signOut()), std::nullopt);
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(p.errorMessage().has_value());
}

// With the store holding every call, the sign-in still finishes, and the sign-out gives up after
// 500 ms with the store's time-out text and the user kept.
TEST_F(SignOutAndDelete, AStoreThatNeverAnswersHoldsUpNeitherSignInNorSignOut) {
    addAccount("una@example.com", true);
    AuthProvider &p = readyProvider();
    credentialStore().holdCalls = true;

    EXPECT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("una@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());
    EXPECT_EQ(run(p.signOut()), std::nullopt);
    EXPECT_EQ(p.errorMessage(),
              QStringLiteral("Sign out failed: [firebase_auth/internal-error] The credential store did not answer within 500 ms."));
    EXPECT_TRUE(p.user().has_value());
}

// Each operation runs after a fresh sign-up. Both end with no user, yet neither changes
// needsVerification or the pending uid the earlier refusal left.
TEST_F(SignOutAndDelete, NeitherSignOutNorDeletionTouchesTheVerificationState) {
    const std::pair<const char *, std::function<QCoro::Task<>(AuthProvider &)>> operations[] = {
        {"signOut", [](AuthProvider &p) { return p.signOut(); }},
        {"deleteAccount", [](AuthProvider &p) { return p.deleteAccount(); }},
    };
    const devserver::Account refused = addAccount("max@example.com", false);
    AuthProvider &p = readyProvider();
    run(p.signInWithEmailAndPassword(QStringLiteral("max@example.com"), QString::fromLatin1(kPassword)));
    ASSERT_EQ(p.pendingVerificationUserId(), QString::fromStdString(refused.uid));

    int n = 0;
    for (const auto &[name, operation] : operations) {
        // A new account is signed in and still needs verification.
        const QString email = QStringLiteral("new%1@example.com").arg(++n);
        ASSERT_EQ(run(p.signUpWithEmailAndPassword(email, QString::fromLatin1(kPassword))), std::nullopt) << name;
        ASSERT_TRUE(p.needsVerification());

        EXPECT_EQ(run(operation(p)), std::nullopt) << name;
        EXPECT_FALSE(p.user().has_value()) << name;
        EXPECT_TRUE(p.needsVerification()) << name;
        EXPECT_EQ(p.pendingVerificationUserId(), QString::fromStdString(refused.uid)) << name;
    }
}

struct DeletionCase {
    const char *name;
    bool withEmail;
    const char *faultRoute;  // or null
    devserver::Fault fault;
    // recordWritten expects one deletedAccounts document; the two Left flags say whether the users
    // and emailVerifications documents survive.
    bool recordWritten;
    bool usersDocumentLeft;
    bool verificationDocumentLeft;
};

void PrintTo(const DeletionCase &c, std::ostream *out) { *out << c.name; }

class DeletionGuards : public SignOutAndDelete, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionGuards, TheAccountGoesWhateverTheGuardedStepsDid) {
    const DeletionCase &c = GetParam();
    AuthProvider &p = signedIn("ned@example.com");
    putDocument("users", "uid-ned", {{"emailVerified", boolField(true)}});
    putDocument("emailVerifications", "uid-ned", {{"verified", boolField(true)}});
    if (!c.withEmail) {
        devserver::Account account = *server().store().accountByUid("uid-ned");
        account.email.clear();
        server().store().putAccount(account);
        // Reloads the signed-in user so its cached email matches the account with the cleared
        // address.
        tremolark::testing::await(auth().currentUser()->reload());
        ASSERT_TRUE(auth().currentUser()->email().value_or(QString()).isEmpty()) << "the account kept its address";
    }
    if (c.faultRoute)
        server().setFault(c.faultRoute, c.fault);

    // The account itself is deleted in every case, whatever the steps before it did.
    EXPECT_EQ(run(p.deleteAccount()), std::nullopt);
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(server().store().accountByUid("uid-ned").has_value());
    EXPECT_EQ(server().store().collection("deletedAccounts").size(), c.recordWritten ? 1u : 0u);
    EXPECT_EQ(server().store().document("users", "uid-ned").has_value(), c.usersDocumentLeft);
    EXPECT_EQ(server().store().document("emailVerifications", "uid-ned").has_value(), c.verificationDocumentLeft);
}

INSTANTIATE_TEST_SUITE_P(
    AuthProvider, DeletionGuards,
    ::testing::Values(DeletionCase{"WithoutEmailNoRecord", false, nullptr, {}, false, false, false},
                      // The second document is not tried once the first delete failed.
                      DeletionCase{"FirstDocumentDeleteFails", true, "documents:delete",
                                   once(answer(503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})")), true, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignOutAndDelete, DeletionRecordsItAndRemovesDocumentsAndAccount) {
    AuthProvider &p = signedIn("jo@example.com");
    putDocument("users", "uid-jo", {{"emailVerified", boolField(true)}});
    putDocument("emailVerifications", "uid-jo", {{"verified", boolField(true)}});

    EXPECT_EQ(run(p.deleteAccount()), std::nullopt);
    EXPECT_FALSE(p.user().has_value());
    EXPECT_FALSE(server().store().accountByUid("uid-jo").has_value());
    EXPECT_FALSE(server().store().document("users", "uid-jo").has_value());
    EXPECT_FALSE(server().store().document("emailVerifications", "uid-jo").has_value());

    const auto records = server().store().collection("deletedAccounts");
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json &record = records.front().second;
    // Document fields come back typed, as {"stringValue": ...}, hence stringField for the
    // comparison.
    EXPECT_EQ(record["email"], stringField("jo@example.com"));
    EXPECT_EQ(record["userId"], stringField("uid-jo"));
    EXPECT_EQ(record["reason"], stringField("user_requested"));
    // Only the presence of a timestamp is checked, since its value depends on when the test runs.
    EXPECT_TRUE(record["deletedAt"].contains("timestampValue"));
}

TEST_F(SignOutAndDelete, FailingRecordAndDocumentDeletesDoNotStopTheDeletion) {
    AuthProvider &p = signedIn("kim@example.com");
    server().setFault("documents:commit", answer(503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})"));
    server().setFault("documents:delete", answer(503, R"({"error":{"code":503,"status":"UNAVAILABLE"}})"));

    // The record write and the document deletes fail, yet the deletion completes and each failure
    // is logged as a warning.
    EXPECT_EQ(run(p.deleteAccount()), std::nullopt);
    EXPECT_FALSE(server().store().accountByUid("uid-kim").has_value());
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Failed to record deletion (continuing): ")));
    EXPECT_TRUE(log.containsPart(QStringLiteral("⚠️ AuthProvider: Firestore deletion failed (may not exist): ")));
}

TEST_F(SignOutAndDelete, FailingAccountDeleteStoresTheTextWithTheDocumentsAlreadyGone) {
    AuthProvider &p = signedIn("lu@example.com");
    putDocument("users", "uid-lu", {{"emailVerified", boolField(true)}});
    server().setFault("accounts:delete", answer(400, R"({"error":{"code":400,"message":"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"}})"));

    // Failure of the Firebase account delete is the one that fails the operation. errorMessage is
    // "Account deletion failed: " plus the failure text, while the record and the documents were
    // already handled.
    const auto failure = run(p.deleteAccount());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Account deletion failed: ") + *failure);
    EXPECT_TRUE(p.user().has_value());
    EXPECT_TRUE(server().store().accountByUid("uid-lu").has_value());
    EXPECT_FALSE(server().store().document("users", "uid-lu").has_value());
    EXPECT_EQ(server().store().collection("deletedAccounts").size(), 1u);
}

TEST_F(SignOutAndDelete, AccountCreatedVerifiedByItsLinkSignedInAndDeleted) {
    AuthProvider &p = readyProvider();
    ASSERT_EQ(run(p.signUpWithEmailAndPassword(QStringLiteral("zoe@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    const std::string uid = p.user()->uid().toStdString();
    tremolark::testing::await(p.signOutAfterRegistration());

    const auto link = server().backend().verificationLink(uid);
    ASSERT_TRUE(link.has_value());
    httplib::Client browser(server().baseUrl());
    // Opens the verification link with a plain HTTP client on the server's base URL, cutting the
    // base off to get the path; this marks the account verified, so the later sign-in passes.
    const auto page = browser.Get(link->substr(server().baseUrl().size()));
    ASSERT_TRUE(page && page->status == 200);

    ASSERT_EQ(run(p.signInWithEmailAndPassword(QStringLiteral("zoe@example.com"), QString::fromLatin1(kPassword))), std::nullopt);
    EXPECT_TRUE(p.isAuthenticated());

    ASSERT_EQ(run(p.deleteAccount()), std::nullopt);
    const auto records = server().store().collection("deletedAccounts");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().second["reason"], stringField("user_requested"));
    EXPECT_FALSE(server().store().document("users", uid).has_value());
    EXPECT_FALSE(server().store().document("emailVerifications", uid).has_value());
    EXPECT_FALSE(server().store().accountByUid(uid).has_value());
}

TEST_F(SignOutAndDelete, DeletionWithNobodySignedInFailsWithItsOwnText) {
    AuthProvider &p = readyProvider();
    // With nobody signed in, the failure is thrown and also stored with the "Account deletion
    // failed: " prefix.
    EXPECT_EQ(run(p.deleteAccount()), QStringLiteral("Exception: No user logged in"));
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Account deletion failed: Exception: No user logged in"));
}
