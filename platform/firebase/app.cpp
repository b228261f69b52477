#include "firebase/app.h"

#include "firebase/auth.h"
#include "firebase/credential_store.h"
#include "firebase/firebase_exception.h"
#include "firebase/firestore.h"
#include "firebase/rest.h"

#include "core/ascii.h"
#include "core/lifetime.h"

#include <algorithm>

namespace firebase {

namespace {

App *s_default = nullptr;

FirebaseException coreFailure(const QString &code, const QString &message) {
    return FirebaseException(QStringLiteral("core"), code, message);
}

FirebaseException invalidOptions(const QString &message) {
    return coreFailure(QStringLiteral("invalid-options"), message);
}

void validate(const FirebaseOptions &options, const ServiceSettings &settings) {
    if (options.apiKey.trimmed().isEmpty())
        throw invalidOptions(QStringLiteral("The Firebase option apiKey is empty."));
    if (options.projectId.isEmpty())
        throw invalidOptions(QStringLiteral("The Firebase option projectId is empty."));
    // The id names paths of every request, so it may hold only the characters of an id.
    const auto idCharacter = [](QChar c) {
        return tremolark::isAsciiAlphanumeric(c.unicode()) || c == u'.' || c == u'_' || c == u':' || c == u'-';
    };
    if (!std::all_of(options.projectId.cbegin(), options.projectId.cend(), idCharacter))
        throw invalidOptions(QStringLiteral("The Firebase option projectId \"%1\" is not a project id.").arg(options.projectId));
    // Emulators speak plain HTTP, so tokens and passwords may only travel to this machine.
    const std::pair<const QString &, const char *> hosts[] = {
        {settings.authEmulatorHost, "Auth"}, {settings.firestoreEmulatorHost, "Firestore"}};
    for (const auto &[host, name] : hosts) {
        if (!host.isEmpty() && !detail::loopbackBase(host))
            throw invalidOptions(QStringLiteral("The %1 emulator host must be host:port on a loopback address, not \"%2\".")
                                     .arg(QLatin1String(name), host));
    }
    if (settings.requestTimeout.count() <= 0)
        throw invalidOptions(QStringLiteral("The request time-out must be positive."));
    if (settings.credentialStoreTimeout.count() <= 0)
        throw invalidOptions(QStringLiteral("The credential store time-out must be positive."));
}

}  // namespace

struct App::Private {
    Private(FirebaseOptions options, ServiceSettings settings)
        : options(std::move(options)), settings(std::move(settings)), rest(this->settings.requestTimeout) {}

    FirebaseOptions options;
    ServiceSettings settings;
    // Declared before the services so that it outlives them: replies still running when
    // the app goes are aborted once nothing can observe them.
    detail::RestClient rest;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<Firestore> firestore;
};

App::App(FirebaseOptions options, ServiceSettings settings)
    : d(std::make_unique<Private>(std::move(options), std::move(settings))) {
    d->auth.reset(new Auth(*this));
    d->firestore.reset(new Firestore(*this));
}

App::~App() {
    if (s_default == this)
        s_default = nullptr;
    d->firestore.reset();
    d->auth.reset();
}

QCoro::Task<App *> App::initializeApp(FirebaseOptions options, ServiceSettings settings) {
    validate(options, settings);
    if (s_default)
        throw coreFailure(QStringLiteral("duplicate-app"),
                          QStringLiteral("A default Firebase app already exists; delete it before initialising another."));
    auto *app = new App(std::move(options), std::move(settings));
    s_default = app;
    // Not waited for: a store that is slow to answer (a locked keyring, a session bus being
    // started) must not hold up the first window.
    tremolark::detach(app->auth().restoreSession(), QStringLiteral("Firebase: remembered user"));
    co_return app;
}

App &App::instance() {
    if (!s_default)
        throw coreFailure(QStringLiteral("no-app"),
                          QStringLiteral("No Firebase app has been created; call App::initializeApp() first."));
    return *s_default;
}

void App::deleteDefault() { delete s_default; }

const FirebaseOptions &App::options() const { return d->options; }
const ServiceSettings &App::settings() const { return d->settings; }
Auth &App::auth() { return *d->auth; }
Firestore &App::firestore() { return *d->firestore; }
detail::RestClient &App::rest() { return d->rest; }

}  // namespace firebase
