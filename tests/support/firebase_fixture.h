#pragma once

#include "devserver/dev_server.h"
#include "firebase/app.h"
#include "firebase/auth.h"
#include "firebase/credential_store.h"
#include "firebase/firestore.h"
#include "support/await.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

namespace tremolark::testing {

// The Auth service a test's client talks to: our stand-in, or the official Auth emulator
// (whose host:port is in TREMOLARK_TEST_AUTH_EMULATOR). Firestore is always the stand-in.
enum class AuthPeer { StandIn, Emulator };
void PrintTo(AuthPeer peer, std::ostream *out);

// A credential store that counts every refresh token the client keeps as a secret of the run.
class RecordingCredentialStore : public firebase::MemoryCredentialStore {
public:
    QCoro::Task<> write(QString key, QByteArray data) override;
};

// Starts the stand-in in-process on an ephemeral port (its log kept in memory) and the
// default Firebase app against it, with a RecordingCredentialStore and a bounding request
// time-out; deletes the app and stops the server in TearDown. Subclasses adjust
// serverOptions() and serviceSettings(); one that overrides SetUp calls
// FirebaseFixture::SetUp() first and returns when IsSkipped().
class FirebaseFixture : public ::testing::Test {
public:
    struct Account {
        QString uid;
        QString email;
        QString password;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    virtual AuthPeer authPeer() const { return AuthPeer::StandIn; }
    virtual devserver::Options serverOptions() const;
    // Emulator hosts and the credential store are filled in by the fixture.
    virtual firebase::ServiceSettings serviceSettings() const;
    static firebase::FirebaseOptions firebaseOptions();

    devserver::DevServer &server() { return *m_server; }
    firebase::App &app() { return *m_app; }
    firebase::Auth &auth() { return m_app->auth(); }
    firebase::Firestore &firestore() { return m_app->firestore(); }
    RecordingCredentialStore &credentialStore() { return *m_store; }
    std::vector<std::string> serverLog() const;

    // Deletes the default app and initialises it again with the same settings and store,
    // as a restart of the application would; fails the test (AwaitTimeout) when the start
    // takes longer than `limit`.
    void restartApp(std::chrono::milliseconds limit = kAwaitLimit);
    // Stops the stand-in (its secrets are collected first); later calls find nobody there.
    void stopServer();

    // An address nobody else uses in this run.
    static QString uniqueEmail(const QString &name = QStringLiteral("user"));
    // An account made directly in the Auth peer's store (the stand-in's memory, or the
    // emulator through its REST API), not through the client under test.
    Account createAccount(bool emailVerified = false, QString email = {});
    void setEmailVerified(const QString &uid, bool verified);
    void removeAccount(const QString &uid);
    // Out-of-band codes the peer issued for an address, as "REQUEST_TYPE" entries.
    std::vector<std::string> oobRequestTypesFor(const QString &email);

    // Signs in through the client under test and returns the user.
    firebase::User signIn(const Account &account);
    // The current user's ID token, counted as a secret of the run.
    QString idToken(bool forceRefresh = false);

private:
    std::string authHostPort() const;
    void startApp(std::chrono::milliseconds limit = kAwaitLimit);

    std::unique_ptr<devserver::DevServer> m_server;
    std::shared_ptr<RecordingCredentialStore> m_store;
    firebase::ServiceSettings m_settings;
    firebase::App *m_app = nullptr;
    std::string m_emulatorHost;
    struct Log {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Log> m_log = std::make_shared<Log>();  // written from the server's threads
};

// The same tests against both Auth peers: INSTANTIATE_TEST_SUITE_P(Peers, MyTest,
// allAuthPeers(), authPeerName) names them ".../StandIn" and ".../Emulator". Without
// TREMOLARK_TEST_AUTH_EMULATOR the emulator cases are skipped; with it set and nothing
// answering there, they fail.
class AuthPeerFixture : public FirebaseFixture, public ::testing::WithParamInterface<AuthPeer> {
protected:
    AuthPeer authPeer() const override { return GetParam(); }
};

::testing::internal::ParamGenerator<AuthPeer> allAuthPeers();
std::string authPeerName(const ::testing::TestParamInfo<AuthPeer> &info);

}  // namespace tremolark::testing
