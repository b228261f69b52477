/*
 * Checks that the provider turns each sign-in and sign-up refusal from the auth service into the
 * matching cat text in errorMessage(), once for every peer that allAuthPeers() yields. SetUp
 * builds an AuthProvider aimed at the peer server's base URL and waits until it has stopped
 * loading. Each test then triggers a refusal and compares the message. TearDown destroys the
 * provider before the peer fixture tears down, so the provider is gone before the server it talks
 * to.
 */
#include "log_capture.h"
#include "providers/auth_provider.h"

#include "support/await.h"
#include "support/firebase_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

using tremolark::AuthProvider;
using tremolark::testing::failureOf;

namespace {

// Expected for an unknown address at sign-in, and also for a malformed address at sign-up.
const QString kUnknownEmail =
    QStringLiteral("🐱 Meow! This kitty doesn't recognize that email address. Are you sure you typed it right?");
const QString kWrongPassword =
    QStringLiteral("🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes...");

// The refusals of the real Auth service, as our client reports them, must reach the keyword
// table: against the stand-in and against the official emulator alike.
class AuthRefusals : public tremolark::testing::AuthPeerFixture {
protected:
    void SetUp() override {
        AuthPeerFixture::SetUp();
        if (IsSkipped())
            return;
        tremolark::AuthTimings timings;
        // Keeps any retry inside the provider down to 10 ms, so a refusal settles quickly.
        timings.retryDelay = std::chrono::milliseconds(10);
        tremolark::backend::BackendSettings backend;
        backend.baseUrl = QString::fromStdString(server().baseUrl());
        provider = std::make_unique<AuthProvider>(timings, backend);
        // SetUp fails unless the provider leaves its loading state, so every test starts from a
        // settled provider.
        ASSERT_TRUE(tremolark::testing::waitUntil([&] { return !provider->isLoading(); }));
    }
    void TearDown() override {
        // The provider goes first, while the server it may still be talking to is up.
        provider.reset();
        AuthPeerFixture::TearDown();
    }

    LogCapture log;
    std::unique_ptr<AuthProvider> provider;
};

TEST_P(AuthRefusals, SignInAndSignUpRefusalsBecomeCatTexts) {
    // One existing account serves both the wrong-password case and the already-claimed sign-up
    // case.
    const Account account = createAccount(true);

    const QString wrong = failureOf(provider->signInWithEmailAndPassword(account.email, QStringLiteral("Not-the-password-1")));
    // The raw failure must keep the service's "[firebase_auth/" form, while errorMessage() carries
    // the translated text.
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("[firebase_auth/"))) << wrong.toStdString();
    EXPECT_EQ(provider->errorMessage(), kWrongPassword);

    // Services that hide which addresses exist answer this like a wrong password.
    failureOf(provider->signInWithEmailAndPassword(uniqueEmail(QStringLiteral("nobody")), QStringLiteral("Whatever-123")));
    // Either text passes, because a peer may report an unknown address as a wrong password.
    EXPECT_TRUE(provider->errorMessage() == kUnknownEmail || provider->errorMessage() == kWrongPassword)
        << provider->errorMessage().value_or(QString()).toStdString();

    failureOf(provider->signUpWithEmailAndPassword(account.email, QStringLiteral("Another-pass-1")));
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("😺 This email is already claimed by another cat! Try a different one, please."));

    // "123" is too weak for the service to accept at sign-up.
    failureOf(provider->signUpWithEmailAndPassword(uniqueEmail(QStringLiteral("weak")), QStringLiteral("123")));
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("😸 Your password is weaker than a kitten's meow! Make it stronger, human."));

    // A text without an address form gets the same text as an unknown address.
    failureOf(provider->signUpWithEmailAndPassword(QStringLiteral("not-an-address"), QStringLiteral("Good-pass-123")));
    EXPECT_EQ(provider->errorMessage(), kUnknownEmail);
}

// One instance of the suite per peer, each test named by authPeerName.
INSTANTIATE_TEST_SUITE_P(Peers, AuthRefusals, tremolark::testing::allAuthPeers(), tremolark::testing::authPeerName);

}  // namespace
