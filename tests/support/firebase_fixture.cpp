#include "support/firebase_fixture.h"

#include "support/secret_scan.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUuid>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

namespace tremolark::testing {

namespace {

using nlohmann::json;

// The same key goes into firebaseOptions(), into the ?key= query of each emulator identity call,
// and into the secrets recorded in SetUp.
constexpr char kApiKey[] = "fixture-api-key-6c1e0b9f";
constexpr char kProjectId[] = "demo-tremolark";
// Holds the emulator's host:port; when it is unset or empty, the emulator cases are skipped in
// SetUp.
constexpr char kEmulatorVariable[] = "TREMOLARK_TEST_AUTH_EMULATOR";

std::string toStd(const QString &text) { return text.toStdString(); }

QString randomText(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return text;
}

// A call to the emulator's REST API, for setting up what a test needs.
json emulatorCall(const std::string &hostPort, const std::string &path, const json &body, bool asOwner) {
    httplib::Client client("http://" + hostPort);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Headers headers;
    // asOwner adds the header that the update and delete calls send; sign-up and the code listing
    // go without it.
    if (asOwner)
        headers.emplace("Authorization", "Bearer owner");
    // A null body, as oobRequestTypesFor passes, selects GET; any other value is serialised and
    // POSTed.
    const auto result = body.is_null() ? client.Get(path, headers)
                                       : client.Post(path, headers, body.dump(), "application/json");
    if (!result)
        throw std::runtime_error("the Auth emulator at " + hostPort + " did not answer");
    // The message cuts the path at '?', so the key query stays out of it:
    // .../accounts:update?key=... is reported as .../accounts:update.
    if (result->status != 200)
        throw std::runtime_error("the Auth emulator refused " + path.substr(0, path.find('?')) + " with status " +
                                 std::to_string(result->status));
    // Throws when the body is not JSON.
    return json::parse(result->body);
}

// For example, accounts:signUp gives /identitytoolkit.googleapis.com/v1/accounts:signUp?key=
// followed by kApiKey.
std::string identityPath(const std::string &operation) {
    return "/identitytoolkit.googleapis.com/v1/" + operation + "?key=" + kApiKey;
}

}  // namespace

QCoro::Task<> RecordingCredentialStore::write(QString key, QByteArray data) {
    // Parses without exceptions, so a blob that is not JSON yields a discarded value, fails
    // is_object(), and is stored without being recorded.
    const auto blob = json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (blob.is_object() && blob.contains("refreshToken") && blob["refreshToken"].is_string())
        SecretScan::addSecret(blob["refreshToken"].get<std::string>(), "refresh token");
    co_await MemoryCredentialStore::write(std::move(key), std::move(data));
}

firebase::FirebaseOptions FirebaseFixture::firebaseOptions() {
    return {QString::fromLatin1(kApiKey), QStringLiteral("1:000000000000:web:fixture"), QStringLiteral("000000000000"),
            QString::fromLatin1(kProjectId), QStringLiteral("demo-tremolark.appspot.com")};
}

devserver::Options FirebaseFixture::serverOptions() const {
    devserver::Options options;
    options.projectId = kProjectId;
    return options;
}

firebase::ServiceSettings FirebaseFixture::serviceSettings() const {
    firebase::ServiceSettings settings;
    // Only bounds a request that should have been answered; a test of the time-out sets its own.
    settings.requestTimeout = std::chrono::seconds(10);
    return settings;
}

void FirebaseFixture::SetUp() {
    SecretScan::addSecret(kApiKey, "API key");
    // GTEST_SKIP and FAIL return from SetUp before any server or store exists, so TearDown then
    // finds a null m_store, m_app and m_server.
    if (authPeer() == AuthPeer::Emulator) {
        const char *host = std::getenv(kEmulatorVariable);
        if (!host || !*host)
            GTEST_SKIP() << kEmulatorVariable << " is not set: start the official Auth emulator with "
                         << "`eval \"$(scripts/auth-emulator start)\"` (scripts/test does) to run this case against it";
        m_emulatorHost = host;
        httplib::Client probe("http://" + m_emulatorHost);
        probe.set_connection_timeout(std::chrono::seconds(3));
        probe.set_read_timeout(std::chrono::seconds(5));
        // Any answer counts; only a failed connection or read fails the case.
        if (!probe.Get("/"))
            FAIL() << "the official Auth emulator does not answer at " << m_emulatorHost << " (" << kEmulatorVariable << ")";
    }

    devserver::Options options = serverOptions();
    // A log callback set by a subclass is kept. Otherwise lines go to m_log under its mutex, since
    // the server calls the callback from its own threads. The shared_ptr is captured by value,
    // which keeps the log alive for as long as the callback exists.
    if (!options.log) {
        options.log = [log = m_log](const std::string &line) {
            std::lock_guard lock(log->mutex);
            log->lines.push_back(line);
        };
    }
    m_server = std::make_unique<devserver::DevServer>(options);
    m_server->start();

    m_store = std::make_shared<RecordingCredentialStore>();
    m_settings = serviceSettings();
    // Comes after start(), so hostPort() is read from the running server.
    m_settings.authEmulatorHost = QString::fromStdString(authHostPort());
    m_settings.firestoreEmulatorHost = QString::fromStdString(m_server->hostPort());
    m_settings.credentialStore = m_store;
    // A start that takes longer than kAwaitLimit throws AwaitTimeout out of SetUp.
    startApp();
}

void FirebaseFixture::TearDown() {
    // Calls a test left waiting in the store end, so that nothing waits on past the test.
    if (m_store) {
        m_store->holdCalls = false;
        m_store->releaseHeld();
    }
    if (m_app) {
        // The token the client holds now; earlier ones were counted where they were taken.
        if (auto user = auth().currentUser()) {
            try {
                // A failure to fetch the token is swallowed so that TearDown goes on to delete the
                // app and stop the server.
                SecretScan::addSecret(toStd(await(user->getIdToken())), "ID token");
            } catch (const std::exception &) {
            }
        }
    }
    firebase::App::deleteDefault();
    m_app = nullptr;
    stopServer();
}

void FirebaseFixture::startApp(std::chrono::milliseconds limit) {
    m_app = await(firebase::App::initializeApp(firebaseOptions(), m_settings), limit);
}

void FirebaseFixture::restartApp(std::chrono::milliseconds limit) {
    firebase::App::deleteDefault();
    m_app = nullptr;
    // m_settings still holds the same store, so credentials written before a restart are there
    // after it.
    startApp(limit);
}

void FirebaseFixture::stopServer() {
    if (!m_server)
        return;
    // Each request's client goes with deleteLater, which needs an event loop that may not run
    // again before this; its open connection would hold the stand-in's stop for seconds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const std::string &secret : m_server->issuedSecrets())
        SecretScan::addSecret(secret, "secret issued by the stand-in");
    m_server->stop();
}

std::vector<std::string> FirebaseFixture::serverLog() const {
    std::lock_guard lock(m_log->mutex);
    return m_log->lines;
}

std::string FirebaseFixture::authHostPort() const {
    return authPeer() == AuthPeer::Emulator ? m_emulatorHost : m_server->hostPort();
}

QString FirebaseFixture::uniqueEmail(const QString &name) {
    // For example, name "user" gives user- followed by the first 12 of the UUID's 32 hex digits
    // (Id128 has no braces or dashes) and @example.com.
    return QStringLiteral("%1-%2@example.com").arg(name, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

FirebaseFixture::Account FirebaseFixture::createAccount(bool emailVerified, QString email) {
    // The uid starts empty and is filled in by whichever peer creates the account; the password is
    // Pw- followed by 12 random characters.
    Account account{{}, email.isEmpty() ? uniqueEmail() : email, QStringLiteral("Pw-") + randomText(12)};
    SecretScan::addSecret(toStd(account.password), "password");
    if (authPeer() == AuthPeer::StandIn) {
        account.uid = randomText(28);
        devserver::Account stored;
        stored.uid = toStd(account.uid);
        stored.email = toStd(account.email);
        // Only the hash from Store::hashPassword is stored, not the password.
        stored.passwordHash = devserver::Store::hashPassword(toStd(account.password));
        stored.emailVerified = emailVerified;
        // Milliseconds since the epoch of system_clock.
        stored.createdAtMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        server().store().putAccount(stored);
        return account;
    }
    // Sign-up goes without owner authorisation; the tokens it returns are not used but are still
    // recorded.
    const json created = emulatorCall(m_emulatorHost, identityPath("accounts:signUp"),
                                      {{"email", toStd(account.email)},
                                       {"password", toStd(account.password)},
                                       {"returnSecureToken", true}},
                                      false);
    SecretScan::addSecret(created.value("idToken", ""), "ID token");
    SecretScan::addSecret(created.value("refreshToken", ""), "refresh token");
    account.uid = QString::fromStdString(created.at("localId").get<std::string>());
    // The verified flag is set by a separate owner update after sign-up.
    if (emailVerified)
        setEmailVerified(account.uid, true);
    return account;
}

void FirebaseFixture::setEmailVerified(const QString &uid, bool verified) {
    if (authPeer() == AuthPeer::StandIn) {
        server().store().setEmailVerified(toStd(uid), verified);
        return;
    }
    emulatorCall(m_emulatorHost, identityPath("accounts:update"), {{"localId", toStd(uid)}, {"emailVerified", verified}},
                 true);
}

void FirebaseFixture::removeAccount(const QString &uid) {
    if (authPeer() == AuthPeer::StandIn) {
        server().store().removeAccount(toStd(uid));
        return;
    }
    emulatorCall(m_emulatorHost, identityPath("accounts:delete"), {{"localId", toStd(uid)}}, true);
}

std::vector<std::string> FirebaseFixture::oobRequestTypesFor(const QString &email) {
    // Both peers are queried through authHostPort() on the same listing path.
    const json listed = emulatorCall(authHostPort(), std::string("/emulator/v1/projects/") + kProjectId + "/oobCodes",
                                     nullptr, false);
    std::vector<std::string> types;
    // A reply without oobCodes gives an empty result. Codes for every address are recorded as
    // secrets, but only the request types of codes for this email are returned.
    for (const json &code : listed.value("oobCodes", json::array())) {
        SecretScan::addSecret(code.value("oobCode", ""), "out-of-band code");
        if (code.value("email", "") == toStd(email))
            types.push_back(code.value("requestType", ""));
    }
    return types;
}

firebase::User FirebaseFixture::signIn(const Account &account) {
    // A failed sign-in rethrows its failure, and a slow one throws AwaitTimeout.
    const auto credential = await(auth().signInWithEmailAndPassword(account.email, account.password));
    if (!credential.user)
        throw std::runtime_error("the sign-in gave no user");
    // The token is fetched only so that it can be recorded.
    SecretScan::addSecret(toStd(await(credential.user->getIdToken())), "ID token");
    return *credential.user;
}

QString FirebaseFixture::idToken(bool forceRefresh) {
    auto user = auth().currentUser();
    if (!user)
        throw std::runtime_error("nobody is signed in");
    const QString token = await(user->getIdToken(forceRefresh));
    SecretScan::addSecret(toStd(token), "ID token");
    return token;
}

::testing::internal::ParamGenerator<AuthPeer> allAuthPeers() {
    // StandIn cases are instantiated before Emulator cases.
    return ::testing::Values(AuthPeer::StandIn, AuthPeer::Emulator);
}

std::string authPeerName(const ::testing::TestParamInfo<AuthPeer> &info) {
    // These become the test-name suffixes; any value other than StandIn is named Emulator.
    return info.param == AuthPeer::StandIn ? "StandIn" : "Emulator";
}

// Lets gtest print the parameter by name in its messages.
void PrintTo(AuthPeer peer, std::ostream *out) { *out << (peer == AuthPeer::StandIn ? "StandIn" : "Emulator"); }

}  // namespace tremolark::testing
