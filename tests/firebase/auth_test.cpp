// Auth operations over real loopback HTTP, against our stand-in and the official emulator.

#include "firebase/firebase_exception.h"
#include "support/collected_messages.h"
#include "support/firebase_fixture.h"
#include "support/secret_scan.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace tremolark::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AuthTest : public AuthPeerFixture {
protected:
    // Every auth-state event delivered to a listener subscribed now, as the e-mail it
    // carried ("" for none).
    std::shared_ptr<std::vector<QString>> recordEvents(QObject *context) {
        // The vector sits behind a shared_ptr because the listener lambda keeps its own copy and
        // outlives this helper; the test reads the events through the returned pointer.
        auto events = std::make_shared<std::vector<QString>>();
        auth().authStateChanges(context, [events](const std::optional<firebase::User> &user) {
            // A user without an e-mail is recorded as "?", which keeps it distinct from "", the
            // signed-out state.
            events->push_back(user ? user->email().value_or(QStringLiteral("?")) : QString());
        });
        return events;
    }

    // Auth-state events arrive through the event loop and not inside the subscribing call, so
    // tests pump the loop before checking what a listener heard.
    static void processEvents() { QCoreApplication::processEvents(); }
};

TEST_P(AuthTest, SignInMakesTheAccountTheCurrentUser) {
    // The account is verified at the service before sign-in, so the flag the user carries must
    // come from the service's answer.
    const Account account = createAccount(/*emailVerified=*/true);
    const auto credential = await(auth().signInWithEmailAndPassword(account.email, account.password));

    ASSERT_TRUE(credential.user);
    EXPECT_EQ(credential.user->uid(), account.uid);
    EXPECT_EQ(credential.user->email(), account.email);
    EXPECT_TRUE(credential.user->emailVerified());
    EXPECT_EQ(auth().currentUser(), credential.user);
}

TEST_P(AuthTest, CreatedAccountIsSignedInUnverifiedAndCanSignInAgain) {
    const QString email = uniqueEmail(QStringLiteral("new"));
    const QString password = QStringLiteral("Fresh-Password-91");
    // The password is made here and not by createAccount, so it is handed to the secret scan by
    // hand, the same way the fixture's own passwords are.
    tremolark::testing::SecretScan::addSecret(password.toStdString(), "password");

    const auto credential = await(auth().createUserWithEmailAndPassword(email, password));
    ASSERT_TRUE(credential.user);
    EXPECT_FALSE(credential.user->uid().isEmpty());
    EXPECT_EQ(credential.user->email(), email);
    EXPECT_FALSE(credential.user->emailVerified());
    EXPECT_EQ(auth().currentUser(), credential.user);

    // Signing out and back in with the same uid shows that the account lives at the service and
    // not only in the client's session.
    await(auth().signOut());
    const auto again = await(auth().signInWithEmailAndPassword(email, password));
    ASSERT_TRUE(again.user);
    EXPECT_EQ(again.user->uid(), credential.user->uid());
}

// The service's refusals reach the caller with the code callers match on, the service's
// detail in the text, and nobody signed in.
TEST_P(AuthTest, RefusalsCarryTheirCode) {
    // An existing account gives "wrong password" and "e-mail in use" something to hit.
    const Account account = createAccount();
    struct Case {
        const char *what;
        std::function<QCoro::Task<firebase::UserCredential>()> call;
        const char *expected;
    };
    // Each call is wrapped in a lambda, so it starts only inside the loop, under its own
    // SCOPED_TRACE.
    const std::vector<Case> cases = {
        {"wrong password", [&] { return auth().signInWithEmailAndPassword(account.email, QStringLiteral("Not-The-Password-1")); },
         "[firebase_auth/wrong-password] "},
        {"unknown e-mail", [&] { return auth().signInWithEmailAndPassword(uniqueEmail(QStringLiteral("nobody")), account.password); },
         "[firebase_auth/user-not-found] "},
        {"malformed e-mail", [&] { return auth().signInWithEmailAndPassword(QStringLiteral("not-an-address"), account.password); },
         "[firebase_auth/invalid-email] "},
        {"e-mail in use", [&] { return auth().createUserWithEmailAndPassword(account.email, QStringLiteral("Another-Password-7")); },
         "[firebase_auth/email-already-in-use] "},
        {"weak password", [&] { return auth().createUserWithEmailAndPassword(uniqueEmail(), QStringLiteral("12345")); },
         "[firebase_auth/weak-password] Password should be at least 6 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(failureOf(c.call()).toStdString(), HasSubstr(c.expected));
        // Nobody was signed in beforehand, so this checks that a refusal sets no user.
        EXPECT_FALSE(auth().currentUser());
    }
}

TEST_P(AuthTest, ListenerHearsSubscriptionSignInAndSignOutButNotReloadOrRefusal) {
    const Account account = createAccount();
    QObject context;
    auto events = recordEvents(&context);
    EXPECT_THAT(*events, IsEmpty()) << "the first event comes from the event loop, not from inside the call";
    processEvents();
    // The first event reports the state at the moment of subscribing: nobody, recorded as "".
    EXPECT_THAT(*events, ElementsAre(QString()));

    // A refused sign-in and the reload below add no events; only the sign-in and the sign-out do,
    // which gives "", e-mail, "".
    failureOf(auth().signInWithEmailAndPassword(account.email, QStringLiteral("Not-The-Password-1")));
    const firebase::User user = signIn(account);
    await(user.reload());
    await(auth().signOut());
    processEvents();
    EXPECT_THAT(*events, ElementsAre(QString(), account.email, QString()));

    // A listener that subscribes while someone is signed in hears that user first.
    signIn(account);
    auto late = recordEvents(&context);
    processEvents();
    EXPECT_THAT(*late, ElementsAre(account.email));
}

TEST_P(AuthTest, SubscriptionEndsWithItsContextOrDisconnect) {
    const Account account = createAccount();
    // The context lives on the heap so it can be destroyed partway through the test.
    auto context = std::make_unique<QObject>();
    auto withContext = recordEvents(context.get());
    QObject other;
    auto disconnected = std::make_shared<int>(0);
    const auto connection = auth().authStateChanges(&other, [disconnected](const auto &) { ++*disconnected; });
    // Disconnected straight after subscribing, before the loop has delivered the subscription's
    // first event.
    QObject::disconnect(connection);
    // Destroying the context must end the subscription it was given.
    context.reset();

    signIn(account);
    processEvents();
    EXPECT_THAT(*withContext, IsEmpty());
    EXPECT_EQ(*disconnected, 0) << "not even the first event after an immediate disconnect";
}

TEST_P(AuthTest, ReloadFetchesTheFlagChangedAtTheService) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    EXPECT_FALSE(user.emailVerified());

    // This changes the flag at the service only; the client keeps the value it last loaded.
    setEmailVerified(account.uid, true);
    EXPECT_FALSE(auth().currentUser()->emailVerified()) << "the flag as last loaded, until a reload";
    await(user.reload());
    EXPECT_TRUE(auth().currentUser()->emailVerified());
}

TEST_P(AuthTest, PasswordResetMailIsIssuedForKnownAddressesOnly) {
    const Account account = createAccount();
    await(auth().sendPasswordResetEmail(account.email));
    // Exactly one out-of-band request, of the password-reset type, was issued for the address.
    EXPECT_THAT(oobRequestTypesFor(account.email), ElementsAre("PASSWORD_RESET"));

    EXPECT_THAT(failureOf(auth().sendPasswordResetEmail(uniqueEmail(QStringLiteral("nobody")))).toStdString(),
                HasSubstr("[firebase_auth/user-not-found] "));
}

TEST_P(AuthTest, DeleteRemovesTheAccountAndSignsOut) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    QObject context;
    auto events = recordEvents(&context);

    await(user.deleteUser());
    processEvents();
    EXPECT_FALSE(auth().currentUser());
    EXPECT_THAT(*events, ElementsAre(account.email, QString()));
    // Deleting the account also clears the remembered session from the credential store.
    EXPECT_TRUE(credentialStore().entries.empty());
    EXPECT_THAT(failureOf(auth().signInWithEmailAndPassword(account.email, account.password)).toStdString(),
                HasSubstr("[firebase_auth/user-not-found] "));
    EXPECT_THAT(failureOf(user.reload()).toStdString(), HasSubstr("[firebase_auth/no-current-user] "))
        << "a user snapshot acts only while it is the signed-in user";
}

TEST_P(AuthTest, ForcedRefreshGivesATokenTheServiceAccepts) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    // A forced refresh gets a new token from the service; a JWT has three dot-separated parts, so
    // it contains two dots.
    const QString token = idToken(/*forceRefresh=*/true);
    EXPECT_EQ(token.count(QLatin1Char('.')), 2) << "a JWT";
    // The refreshed token still names the user at the service.
    await(user.reload());
    EXPECT_EQ(auth().currentUser()->uid(), account.uid);
}

// A session the service no longer honours ends: the user is signed out and forgotten.
TEST_P(AuthTest, RefusedRefreshSignsOut) {
    const Account account = createAccount();
    const firebase::User user = signIn(account);
    // The account is removed at the service while the client still holds its session, so the
    // forced refresh below is refused.
    removeAccount(account.uid);
    QObject context;
    auto events = recordEvents(&context);

    const QString failure = failureOf(user.getIdToken(/*forceRefresh=*/true));
    // Either code is accepted, since the refusal may name the missing user or the token that is no
    // longer valid.
    EXPECT_TRUE(failure.contains(QLatin1String("[firebase_auth/user-not-found] ")) ||
                failure.contains(QLatin1String("[firebase_auth/invalid-user-token] ")))
        << failure.toStdString();
    processEvents();
    EXPECT_FALSE(auth().currentUser());
    EXPECT_TRUE(credentialStore().entries.empty());
    EXPECT_THAT(*events, ElementsAre(account.email, QString()));
}

// The signed-in user survives a restart through the credential store.
TEST_P(AuthTest, SignedInUserIsRestoredAfterRestart) {
    const Account account = createAccount(/*emailVerified=*/true);
    signIn(account);

    // restartApp brings the app back up from the credential store, which this store answers at
    // once.
    restartApp();
    const auto restored = auth().currentUser();
    ASSERT_TRUE(restored) << "a store that answers at once has the user back when initializeApp completes";
    EXPECT_EQ(restored->uid(), account.uid);
    EXPECT_EQ(restored->email(), account.email);
    EXPECT_TRUE(restored->emailVerified());
    // The token call succeeds only if the restored session is still good at the service.
    idToken();  // the restored session works at the service

    await(auth().signOut());
    restartApp();
    // The sign-out removed the stored session, so the restart finds nobody.
    EXPECT_FALSE(auth().currentUser());
}

// A start asks the service nothing, so a session it no longer honours ends on first use.
TEST_P(AuthTest, SessionNoLongerValidAfterARestartIsForgottenOnFirstUse) {
    const Account account = createAccount();
    signIn(account);
    // Removed at the service before the restart; the start does not contact the service, so the
    // user is still restored.
    removeAccount(account.uid);

    restartApp();
    const auto restored = auth().currentUser();
    ASSERT_TRUE(restored);
    const QString failure = failureOf(restored->reload());
    EXPECT_TRUE(failure.contains(QLatin1String("[firebase_auth/user-not-found] ")) ||
                failure.contains(QLatin1String("[firebase_auth/invalid-user-token] ")))
        << failure.toStdString();
    // The first failed use signs the user out and clears the store.
    EXPECT_FALSE(auth().currentUser());
    EXPECT_TRUE(credentialStore().entries.empty());
}

TEST_P(AuthTest, NothingIsKeptWhenTheStoreRefusesToWrite) {
    // Every store write fails from here on, but signing in does not depend on the write.
    credentialStore().failWrites = true;
    signIn(createAccount());
    EXPECT_TRUE(auth().currentUser()) << "the sign-in itself succeeds";
    EXPECT_TRUE(credentialStore().entries.empty());

    restartApp();
    // Nothing was written, so the restart has nobody to restore.
    EXPECT_FALSE(auth().currentUser());
}

TEST_P(AuthTest, SignOutFailsAndKeepsTheUserWhenTheStoreRefusesToForget) {
    const Account account = createAccount();
    signIn(account);
    // Removals fail, so the sign-out cannot forget the stored session.
    credentialStore().failRemoves = true;
    QObject context;
    auto events = recordEvents(&context);

    EXPECT_THAT(failureOf(auth().signOut()).toStdString(), HasSubstr("[firebase_auth/"));
    processEvents();
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->uid(), account.uid);
    // The stored entry stays, matching the user who is still signed in.
    EXPECT_EQ(credentialStore().entries.size(), 1u);
    EXPECT_THAT(*events, ElementsAre(account.email)) << "no sign-out event";
}

// Test names come from authPeerName, so each peer's run can be told apart.
INSTANTIATE_TEST_SUITE_P(Peers, AuthTest, allAuthPeers(), authPeerName);

// A locked keyring may never answer: the store's calls are held here until released.
class SilentStoreTest : public FirebaseFixture {
protected:
    firebase::ServiceSettings serviceSettings() const override {
        auto settings = FirebaseFixture::serviceSettings();
        // The bound on a store call; SignOutPastTheBound expects this 300 ms in its failure text.
        settings.credentialStoreTimeout = std::chrono::milliseconds(300);
        return settings;
    }

    // Holding is switched off before the held calls are released, so calls made from then on go
    // straight through instead of being held again.
    void release() {
        credentialStore().holdCalls = false;
        credentialStore().releaseHeld();
    }
};

TEST_F(SilentStoreTest, SignInGoesOnWithoutTheStoreWhichRemembersTheUserWhenItAnswers) {
    const struct {
        const char *name;
        bool refusesLater;
    } cases[] = {{"answers later", false}, {"refuses later", true}};
    // The fixture is reused across cases; each case ends signed out, so the next one starts from
    // the same state.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CollectedMessages messages;
        credentialStore().holdCalls = true;
        const Account account = createAccount();
        signIn(account);
        ASSERT_TRUE(auth().currentUser()) << "signed in without an answer from the store";
        EXPECT_TRUE(credentialStore().entries.empty());
        // The one held call is the write of the new session; the sign-in finished without it.
        EXPECT_EQ(credentialStore().heldCalls(), 1);

        // failWrites is set only while the held write is released and is cleared right after, so
        // later steps and cases are not affected.
        credentialStore().failWrites = c.refusesLater;
        release();
        credentialStore().failWrites = false;
        EXPECT_EQ(credentialStore().entries.size(), c.refusesLater ? 0u : 1u);
        // A late refusal is reported once, with a message containing "could not be remembered".
        EXPECT_EQ(messages.countContaining(QStringLiteral("could not be remembered")), c.refusesLater ? 1 : 0);

        // The restart shows whether the late write stuck.
        restartApp();
        EXPECT_EQ(auth().currentUser().has_value(), !c.refusesLater) << "remembered from then on";
        await(auth().signOut());
    }
}

// Start-up does not wait for the store: the remembered user comes back with an auth-state
// event whenever it answers, unless a sign-in or sign-out came first and decided who is in.
TEST_F(SilentStoreTest, StartUpGoesOnWithoutTheStoreAndTheRememberedUserComesBackWhenItAnswers) {
    // What happens before the store answers the start-up read.
    enum class First { Nothing, SignIn, SignOut };
    const struct {
        const char *name;
        First first;
    } cases[] = {{"the store answers", First::Nothing},
                 {"another account signs in first", First::SignIn},
                 {"a sign-out comes first", First::SignOut}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Account remembered = createAccount();
        signIn(remembered);
        // Holding starts after the sign-in, so the session has been written, but the read made at
        // start-up waits.
        credentialStore().holdCalls = true;
        restartApp();
        EXPECT_FALSE(auth().currentUser());
        EXPECT_EQ(credentialStore().heldCalls(), 1) << "the read of the remembered user waits";
        QObject context;
        auto events = std::make_shared<std::vector<QString>>();
        auth().authStateChanges(&context, [events](const std::optional<firebase::User> &user) {
            events->push_back(user ? user->email().value_or(QStringLiteral("?")) : QString());
        });
        // authStateReady stays pending while the start-up read is held, unless a sign-in or
        // sign-out settles who is signed in first.
        QCoro::Task<> ready = auth().authStateReady();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ready.isReady());

        std::vector<QString> expected{QString()};  // the subscription's first event
        QString signedIn = remembered.email;
        if (c.first == First::SignIn) {
            const Account other = createAccount();
            await(auth().signInWithEmailAndPassword(other.email, other.password));
            expected.push_back(signedIn = other.email);
        } else if (c.first == First::SignOut) {
            // The sign-out waits for the held remove, but it has already decided the state, so
            // ready completes before the store answers.
            QCoro::Task<> signingOut = auth().signOut();  // waits for the store to forget
            EXPECT_TRUE(ready.isReady());
            release();
            await(std::move(signingOut));
            signedIn.clear();
        }
        // ready completes early only when a sign-in or sign-out came first; otherwise it waits for
        // the store.
        EXPECT_EQ(ready.isReady(), c.first != First::Nothing);
        release();
        if (c.first == First::Nothing)
            expected.push_back(remembered.email);
        // The remembered user's event can only come after the release, so the test waits for it,
        // with a time limit.
        ASSERT_TRUE(waitUntil([&] { return ready.isReady() && events->size() >= expected.size(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(*events, expected);
        // A late answer from the store does not override a sign-in or sign-out that came first.
        EXPECT_EQ(auth().currentUser() ? auth().currentUser()->email().value_or(QString()) : QString(), signedIn);
        if (auth().currentUser())
            await(auth().signOut());
    }
}

// Whoever waits for the remembered user is not left waiting by an app that goes first.
TEST_F(SilentStoreTest, AWaitForTheRememberedUserEndsWithTheApp) {
    signIn(createAccount());
    credentialStore().holdCalls = true;
    restartApp();
    QCoro::Task<> ready = auth().authStateReady();
    ASSERT_FALSE(ready.isReady());
    // Deleting the app must complete the pending wait instead of leaving it to hang.
    firebase::App::deleteDefault();
    ASSERT_TRUE(ready.isReady());
    EXPECT_THAT(failureOf(std::move(ready)).toStdString(), HasSubstr("[core/no-app] "));
    release();
    // The fixture's tear-down needs an app, so one is started again.
    restartApp();  // the fixture's own app again, for its tear-down
}

TEST_F(SilentStoreTest, SignOutPastTheBoundFailsAndKeepsTheUserRemembered) {
    const Account account = createAccount();
    signIn(account);
    QObject context;
    const auto events = std::make_shared<int>(0);
    auth().authStateChanges(&context, [events](const auto &) { ++*events; });
    QCoreApplication::processEvents();
    credentialStore().holdCalls = true;

    // The exact text includes the 300 ms bound set in serviceSettings.
    EXPECT_EQ(failureOf(auth().signOut()),
              QStringLiteral("[firebase_auth/internal-error] The credential store did not answer within 300 ms."));
    QCoreApplication::processEvents();
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->uid(), account.uid);
    EXPECT_EQ(*events, 1) << "the subscription's first event only, no sign-out";

    // The late forget goes through, and the user who stayed signed in is remembered again.
    release();
    // One entry: the remove went through late, and the session of the user who is still signed in
    // was then written again.
    EXPECT_EQ(credentialStore().entries.size(), 1u);
}

}  // namespace
