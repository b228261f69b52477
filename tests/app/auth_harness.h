#pragma once

#include "core/failure.h"
#include "log_capture.h"
#include "providers/auth_provider.h"

#include "support/await.h"
#include "support/faults.h"
#include "support/firebase_fixture.h"
#include "support/secret_scan.h"

#include <firebase/app.h>
#include <firebase/auth.h>
#include <firebase/credential_store.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>


using namespace std::chrono_literals;
using tremolark::testing::waitUntil;

namespace tremolark {
struct AuthProviderTestAccess {
    static QString catMessage(const QString &text) { return AuthProvider::_getCatErrorMessage(text); }
    static int checksRunning() { return AuthProvider::s_checksRunning; }
    // The two start-up timers fire at moments a test cannot arrange; these run their handlers.
    static void fireLoadingTimeout(AuthProvider &p) { p._onLoadingTimeout(); }
    static void fireNoUserTimer(AuthProvider &p) { p._onNoUserTimer(); }
    static bool loadingTimeoutArmed(const AuthProvider &p) { return p.m_loadingTimeout && p.m_loadingTimeout->isActive(); }
};
}  // namespace tremolark

// The shared Firebase fixture (the stand-in on a loopback port, a default Firebase app
// against it) with the developer log captured and an AuthProvider on short timings. Every
// test ends by checking that no password, token or one-time code reached the log.
class AuthHarness : public tremolark::testing::FirebaseFixture {
protected:
    static constexpr const char *kPassword = "s3cret-Passw0rd";

    void SetUp() override {
        tremolark::testing::SecretScan::addSecret(kPassword, "password");
        FirebaseFixture::SetUp();
    }

    void TearDown() override {
        // Checks started by events run on after a test's last step; they end before the app.
        EXPECT_TRUE(waitUntil([] { return tremolark::AuthProviderTestAccess::checksRunning() == 0; }));
        provider.reset();
        expectNoSecretsLogged();
        FirebaseFixture::TearDown();
    }

    // A store that does not answer (a locked keyring) is given up on soon. The memory store
    // answers within the call unless a test holds it, so this clock only ever runs against a
    // store that stalls.
    firebase::ServiceSettings serviceSettings() const override {
        firebase::ServiceSettings settings = FirebaseFixture::serviceSettings();
        settings.credentialStoreTimeout = kStoreTimeout;
        return settings;
    }
    static constexpr std::chrono::milliseconds kStoreTimeout{500};

    // Short retries, so that a check that finds nothing ends soon. The two start-up timers
    // and the suppression window are far longer than any test: whatever a test expects of
    // them it gets by running a timer's handler directly, by holding the peer the service
    // waits for, or by a timing of its own.
    static tremolark::AuthTimings fastTimings() {
        tremolark::AuthTimings t;
        t.loadingTimeout = 10min;
        t.noUserDelay = 10min;
        t.retryDelay = 20ms;
        t.suppressionWindow = 10min;
        return t;
    }

    tremolark::backend::BackendSettings backendSettings() {
        tremolark::backend::BackendSettings settings;
        settings.baseUrl = QString::fromStdString(server().baseUrl());
        settings.verificationMailTimeout = mailTimeout;
        return settings;
    }
    // Bounds a mail request that should be answered; a test of the time-out holds the request
    // and sets a short one before it makes the provider.
    std::chrono::milliseconds mailTimeout = tremolark::testing::kAwaitLimit / 2;

    // A new run of the application: the remembered user comes back from the credential store.
    void restartFirebase() {
        provider.reset();
        restartApp();
    }

    devserver::Account addAccount(const std::string &email, bool emailVerified) {
        devserver::Account account;
        account.uid = "uid-" + email.substr(0, email.find('@'));
        account.email = email;
        account.passwordHash = devserver::Store::hashPassword(kPassword);
        account.emailVerified = emailVerified;
        server().store().putAccount(account);
        return account;
    }

    // Signs in straight through Firebase and comes back as a new run with that user remembered.
    void rememberSignedIn(const std::string &email) {
        tremolark::testing::await(auth().signInWithEmailAndPassword(QString::fromStdString(email), QString::fromLatin1(kPassword)));
        restartFirebase();
    }

    // Signs in straight through Firebase a user whose Firebase flag is set, and waits until
    // the provider's listener has seen it, so that the log holds only what follows.
    void signInQuietly(const std::string &email) {
        tremolark::testing::await(auth().signInWithEmailAndPassword(QString::fromStdString(email), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(waitUntil([&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Auth change - Firebase Auth verified")); }));
        log.developer.clear();
    }

    void putDocument(const std::string &collection, const std::string &id, const nlohmann::json &fields) {
        server().store().putDocument(collection, id, fields);
    }

    tremolark::AuthProvider &makeProvider(tremolark::AuthTimings timings = fastTimings()) {
        provider = std::make_unique<tremolark::AuthProvider>(timings, backendSettings());
        return *provider;
    }

    // A provider whose loading phase is over.
    tremolark::AuthProvider &readyProvider(tremolark::AuthTimings timings = fastTimings()) {
        tremolark::AuthProvider &p = makeProvider(timings);
        EXPECT_TRUE(waitUntil([&] { return !p.isLoading(); }));
        return p;
    }

    // Runs an operation to its end; returns the failure's text, or none when it completed.
    static std::optional<QString> run(QCoro::Task<> task) {
        try {
            tremolark::testing::await(std::move(task));
            return std::nullopt;
        } catch (...) {
            return tremolark::failureText(std::current_exception());
        }
    }

    void expectNoSecretsLogged() {
        // Only our own lines; the stand-in prints its links by design.
        const QStringList everything = log.developer + log.console;
        std::vector<std::string> secrets = server().issuedSecrets();
        secrets.emplace_back(kPassword);
        for (const std::string &secret : secrets) {
            const QString s = QString::fromStdString(secret);
            for (const QString &line : everything)
                ASSERT_FALSE(line.contains(s)) << "a secret reached the log";
        }
    }

    LogCapture log;
    std::unique_ptr<tremolark::AuthProvider> provider;
};

using tremolark::testing::answer;
using tremolark::testing::delayed;
using tremolark::testing::dropped;
using tremolark::testing::held;
using tremolark::testing::once;

inline nlohmann::json boolField(bool value) { return {{"booleanValue", value}}; }
inline nlohmann::json stringField(const std::string &value) { return {{"stringValue", value}}; }
