#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace firebase {

class Auth;
class Firestore;
class CredentialStore;
namespace detail {
class RestClient;
}

// The five project options of a Firebase app.
struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
};

// How this client reaches the services. Empty emulator hosts mean the production services.
struct ServiceSettings {
    QString authEmulatorHost;       // "host:port" of an Auth emulator (plain HTTP, loopback)
    QString firestoreEmulatorHost;  // "host:port" of a Firestore emulator (plain HTTP, loopback)
    // Null: the OS credential store. Tests pass a MemoryCredentialStore.
    std::shared_ptr<CredentialStore> credentialStore;
    // Total time allowed for one REST call; a call that runs longer fails as a network failure.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    // How long a sign-out waits for the credential store (a locked keyring may never
    // answer). Start-up and saving the user never wait for it.
    std::chrono::milliseconds credentialStoreTimeout{std::chrono::seconds(10)};
};

// The default Firebase app: owns the Auth and Firestore instances.
class App : public QObject {
    Q_OBJECT
public:
    // Initialises the default app without waiting for the credential store: the user
    // remembered from an earlier run comes back from it alone (no network) when it answers,
    // with an auth-state event (Auth::authStateReady()); the user's token is renewed on first
    // use. Fails with "[core/...]" on options it cannot work with (e.g. an empty API key or
    // project id) or when a default app exists.
    static QCoro::Task<App *> initializeApp(FirebaseOptions options, ServiceSettings settings = {});

    // The default app. Throws FirebaseException with code "no-app" when none was initialised.
    static App &instance();

    // Deletes the default app (tests; and the root at exit).
    static void deleteDefault();

    const FirebaseOptions &options() const;
    const ServiceSettings &settings() const;
    Auth &auth();
    Firestore &firestore();

    ~App() override;

private:
    friend class Auth;
    friend class Firestore;
    App(FirebaseOptions options, ServiceSettings settings);
    detail::RestClient &rest();
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace firebase
