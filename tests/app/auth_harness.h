#pragma once

#include "core/failure.h"
#include "await_task.h"
#include "log_capture.h"
#include "providers/auth_provider.h"

#include "devserver/dev_server.h"

#include <firebase/app.h>
#include <firebase/auth.h>
#include <firebase/credential_store.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <mutex>

using namespace std::chrono_literals;

// The stand-in services on a loopback port, a default Firebase app pointed at them with an
// in-memory credential store, and the developer log captured. Every test ends by checking
// that no password, token or one-time code reached the log.
class AuthHarness : public ::testing::Test {
protected:
    static constexpr const char *kPassword = "s3cret-Passw0rd";

    AuthHarness() : server(serverOptions()) {}

    void SetUp() override {
        server.start();
        startFirebase();
    }

    void TearDown() override {
        provider.reset();
        firebase::App::deleteDefault();
        expectNoSecretsLogged();
        server.stop();
    }

    devserver::Options serverOptions() {
        devserver::Options options;
        options.seedDemoAccount = false;
        options.log = [this](const std::string &line) {
            std::lock_guard lock(serverLogMutex);
            serverLog.push_back(line);
        };
        return options;
    }

    // Short timings: the same steps, a fraction of the waiting.
    static tremolark::AuthTimings fastTimings() {
        tremolark::AuthTimings t;
        t.loadingTimeout = 600ms;
        t.noUserDelay = 200ms;
        t.retryDelay = 20ms;
        t.suppressionWindow = 20s;
        return t;
    }

    tremolark::backend::BackendSettings backendSettings() const {
        tremolark::backend::BackendSettings settings;
        settings.baseUrl = QString::fromStdString(server.baseUrl());
        settings.verificationMailTimeout = 500ms;
        return settings;
    }

    void startFirebase() {
        firebase::FirebaseOptions options{QStringLiteral("test-api-key"), QStringLiteral("1:1:web:1"),
                                          QStringLiteral("1"), QStringLiteral("demo-tremolark"),
                                          QStringLiteral("demo-tremolark.appspot.com")};
        firebase::ServiceSettings settings;
        settings.authEmulatorHost = QString::fromStdString(server.hostPort());
        settings.firestoreEmulatorHost = QString::fromStdString(server.hostPort());
        settings.credentialStore = credentials;
        settings.requestTimeout = 5s;
        awaitTask(firebase::App::initializeApp(options, settings));
    }

    // A new run of the application: the remembered user comes back from the credential store.
    void restartFirebase() {
        provider.reset();
        firebase::App::deleteDefault();
        startFirebase();
    }

    firebase::Auth &auth() { return firebase::App::instance().auth(); }

    devserver::Account addAccount(const std::string &email, bool emailVerified) {
        devserver::Account account;
        account.uid = "uid-" + email.substr(0, email.find('@'));
        account.email = email;
        account.passwordHash = devserver::Store::hashPassword(kPassword);
        account.emailVerified = emailVerified;
        server.store().putAccount(account);
        return account;
    }

    // Signs in straight through Firebase and comes back as a new run with that user remembered.
    void rememberSignedIn(const std::string &email) {
        awaitTask(auth().signInWithEmailAndPassword(QString::fromStdString(email), QString::fromLatin1(kPassword)));
        restartFirebase();
    }

    // Signs in straight through Firebase a user whose Firebase flag is set, and waits until
    // the provider's listener has seen it, so that the log holds only what follows.
    void signInQuietly(const std::string &email) {
        awaitTask(auth().signInWithEmailAndPassword(QString::fromStdString(email), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return log.containsPart(QStringLiteral("✅ AuthProvider: Auth change - Firebase Auth verified")); }, 2000));
        log.developer.clear();
    }

    void putDocument(const std::string &collection, const std::string &id, const nlohmann::json &fields) {
        server.store().putDocument(collection, id, fields);
    }

    tremolark::AuthProvider &makeProvider(tremolark::AuthTimings timings = fastTimings()) {
        provider = std::make_unique<tremolark::AuthProvider>(timings, backendSettings());
        return *provider;
    }

    // A provider whose loading phase is over.
    tremolark::AuthProvider &readyProvider(tremolark::AuthTimings timings = fastTimings()) {
        tremolark::AuthProvider &p = makeProvider(timings);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p.isLoading(); }, 5000));
        return p;
    }

    // Runs an operation to its end; returns the failure's text, or none when it completed.
    static std::optional<QString> run(QCoro::Task<> task) {
        try {
            awaitTask(std::move(task));
            return std::nullopt;
        } catch (...) {
            return tremolark::failureText(std::current_exception());
        }
    }

    void expectNoSecretsLogged() {
        // Only our own lines; the stand-in prints its links by design.
        const QStringList everything = log.developer + log.console;
        std::vector<std::string> secrets = server.issuedSecrets();
        secrets.emplace_back(kPassword);
        for (const std::string &secret : secrets) {
            const QString s = QString::fromStdString(secret);
            for (const QString &line : everything)
                ASSERT_FALSE(line.contains(s)) << "a secret reached the log";
        }
    }

    std::vector<std::string> serverLines() {
        std::lock_guard lock(serverLogMutex);
        return serverLog;
    }

    LogCapture log;
    std::mutex serverLogMutex;
    std::vector<std::string> serverLog;
    devserver::DevServer server;
    std::shared_ptr<firebase::MemoryCredentialStore> credentials = std::make_shared<firebase::MemoryCredentialStore>();
    std::unique_ptr<tremolark::AuthProvider> provider;
};

inline devserver::Fault answer(int status, std::string body) {
    devserver::Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

inline devserver::Fault dropped() {
    devserver::Fault fault;
    fault.dropConnection = true;
    return fault;
}

inline devserver::Fault delayed(std::chrono::milliseconds delay, int remaining = -1) {
    devserver::Fault fault;
    fault.delay = delay;
    fault.remaining = remaining;
    return fault;
}

inline nlohmann::json boolField(bool value) { return {{"booleanValue", value}}; }
inline nlohmann::json stringField(const std::string &value) { return {{"stringValue", value}}; }
