#include "firebase/auth.h"

#include "firebase/app.h"
#include "firebase/credential_store.h"
#include "firebase/firebase_exception.h"
#include "firebase/rest.h"

#include "core/lifetime.h"

#include <QDebug>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <variant>

namespace firebase {

using detail::Json;
using detail::fromStd;
using detail::toStd;
using Clock = std::chrono::steady_clock;

namespace {

// A token that expires sooner than this is renewed before it is handed out.
constexpr auto kRefreshMargin = std::chrono::minutes(5);
// No ID token lives longer; a lifetime said to be longer is taken as this, so that the time
// it ends at can be reckoned without overflowing, and the token is renewed no later.
constexpr std::chrono::seconds kLongestLifetime = std::chrono::hours(1);

const QString kPlugin = QStringLiteral("firebase_auth");

FirebaseException authFailure(const QString &code, const QString &message) {
    return FirebaseException(kPlugin, code, message);
}

FirebaseException malformedAnswer(const QString &what) {
    return authFailure(QStringLiteral("internal-error"),
                       QStringLiteral("The authentication service's answer could not be read (%1).").arg(what));
}

// Names the actual cause, so that callers matching on words such as "timeout" or
// "connection" see only the one that happened. An answer past the cap did arrive: it is
// one that cannot be read.
FirebaseException transportFailure(const tremolark::net::TransportFailure &failure, std::chrono::milliseconds timeout) {
    const QString cause = detail::describe(failure, timeout);
    if (failure.kind() == tremolark::net::TransportFailure::Kind::TooLarge)
        return malformedAnswer(cause);
    return authFailure(QStringLiteral("network-request-failed"), QStringLiteral("A network error has occurred: %1.").arg(cause));
}

FirebaseException noCurrentUser() {
    return authFailure(QStringLiteral("no-current-user"), QStringLiteral("This user is no longer the signed-in user."));
}

QString describeLimit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

FirebaseException storeSilent(std::chrono::milliseconds limit) {
    return authFailure(QStringLiteral("internal-error"),
                       QStringLiteral("The credential store did not answer within %1.").arg(describeLimit(limit)));
}

template <typename T>
using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct StoreRace {
    detail::Completion settled;
    std::optional<Outcome<T>> outcome;
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> call, std::shared_ptr<StoreRace<T>> race) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            race->outcome.emplace();
        } else {
            race->outcome.emplace(co_await std::move(call));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!race->settled.isDone())
        race->settled.finish(error);
}

// The store's answer, or none when it has not answered within the limit. The call itself
// runs on: a store that answers later (after an unlock prompt, say) is not cut off.
template <typename T>
QCoro::Task<std::optional<Outcome<T>>> answerWithin(QCoro::Task<T> call, std::chrono::milliseconds limit) {
    auto race = std::make_shared<StoreRace<T>>();
    tremolark::detach(settle(std::move(call), race), QStringLiteral("Firebase: credential store call"));
    if (!race->settled.isDone()) {
        QTimer::singleShot(limit, [race] {
            if (!race->settled.isDone())
                race->settled.finish();
        });
        co_await race->settled.wait();
    }
    co_return std::optional<Outcome<T>>(race->outcome);  // a copy: QCoro moves from what co_return names
}

QCoro::Task<> completionOf(std::shared_ptr<detail::Completion> completion) { co_await completion->wait(); }

struct ErrorCode {
    const char *message;
    const char *code;
    const char *text;
};

// Service messages and the codes (and default texts) callers see.
constexpr ErrorCode kErrorCodes[] = {
    {"EMAIL_NOT_FOUND", "user-not-found", "There is no account with this e-mail address."},
    {"INVALID_PASSWORD", "wrong-password", "The password is invalid."},
    {"INVALID_LOGIN_CREDENTIALS", "invalid-credential", "The e-mail address or the password is incorrect."},
    {"INVALID_EMAIL", "invalid-email", "The e-mail address is badly formatted."},
    {"USER_DISABLED", "user-disabled", "This account has been disabled."},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests", "Too many attempts; try again later."},
    {"WEAK_PASSWORD", "weak-password", "The password is too weak."},
    {"EMAIL_EXISTS", "email-already-in-use", "The e-mail address is already used by another account."},
    {"TOKEN_EXPIRED", "user-token-expired", "The sign-in has expired; sign in again."},
    {"INVALID_ID_TOKEN", "invalid-user-token", "The sign-in is no longer valid; sign in again."},
    {"INVALID_REFRESH_TOKEN", "invalid-user-token", "The sign-in is no longer valid; sign in again."},
    {"USER_NOT_FOUND", "user-not-found", "The account no longer exists."},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login", "This needs a recent sign-in; sign in again."},
};

// Codes after which the session can never work again, so it is dropped.
bool endsSession(const QString &code) {
    return code == QLatin1String("user-token-expired") || code == QLatin1String("invalid-user-token") ||
           code == QLatin1String("user-not-found") || code == QLatin1String("user-disabled");
}

// The failure a refused call stands for: "WEAK_PASSWORD : Password should be ..." keeps
// the service's detail as its message.
FirebaseException refusal(const tremolark::net::Answer &answer) {
    const auto json = detail::parseJson(answer.bytes);
    const Json *error = json ? detail::objectMember(*json, "error") : nullptr;
    const auto message = error ? detail::stringMember(*error, "message") : std::nullopt;
    if (!message)
        return authFailure(QStringLiteral("internal-error"),
                           QStringLiteral("The authentication service answered with HTTP status %1.").arg(answer.statusCode));
    const qsizetype separator = message->indexOf(QLatin1String(" : "));
    const QString name = separator < 0 ? *message : message->left(separator).trimmed();
    const QString detail = separator < 0 ? QString() : message->mid(separator + 3).trimmed();
    for (const ErrorCode &entry : kErrorCodes) {
        if (name == QLatin1String(entry.message))
            return authFailure(QLatin1String(entry.code), detail.isEmpty() ? QString::fromLatin1(entry.text) : detail);
    }
    return authFailure(QStringLiteral("internal-error"),
                       QStringLiteral("The authentication service refused the request: %1").arg(*message));
}

// One call to the service; its answer, or the failure that stands for the transport's.
QCoro::Task<tremolark::net::Answer> call(QCoro::Task<tremolark::net::Answer> sending, std::chrono::milliseconds timeout) {
    try {
        co_return co_await std::move(sending);
    } catch (const tremolark::net::TransportFailure &failure) {
        throw transportFailure(failure, timeout);
    }
}

Json answerObject(const tremolark::net::Answer &answer) {
    if (answer.statusCode < 200 || answer.statusCode >= 300)
        throw refusal(answer);
    QString problem;
    auto json = detail::parseJson(answer.bytes, &problem);
    if (!json)
        throw malformedAnswer(problem);
    if (!json->is_object())
        throw malformedAnswer(QStringLiteral("not a JSON object"));
    return std::move(*json);
}

QString requiredString(const Json &object, const char *name) {
    auto value = detail::stringMember(object, name);
    if (!value || value->isEmpty())
        throw malformedAnswer(QStringLiteral("no text \"%1\"").arg(QLatin1String(name)));
    return *value;
}

// "3600" as the service writes it; a plain number is taken too.
std::chrono::seconds requiredSeconds(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it != object.end()) {
        if (it->is_number_integer() && it->get<long long>() >= 0)
            return std::chrono::seconds(it->get<long long>());
        if (it->is_string()) {
            bool ok = false;
            const qlonglong seconds = fromStd(it->get_ref<const std::string &>()).toLongLong(&ok);
            if (ok && seconds >= 0)
                return std::chrono::seconds(seconds);
        }
    }
    throw malformedAnswer(QStringLiteral("no number of seconds \"%1\"").arg(QLatin1String(name)));
}

std::optional<QString> optionalString(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw malformedAnswer(QStringLiteral("\"%1\" is not text").arg(QLatin1String(name)));
    return fromStd(it->get_ref<const std::string &>());
}

struct Tokens {
    QString uid;
    QString idToken;
    QString refreshToken;
    std::chrono::seconds lifetime{0};
};

struct Profile {
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
};

struct Session {
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
    QString idToken;
    QString refreshToken;
    Clock::time_point expiresAt{};
    // Set while a token refresh runs; later callers wait for it instead of starting another.
    std::shared_ptr<detail::Completion> refreshing;

    void take(const Tokens &tokens) {
        idToken = tokens.idToken;
        refreshToken = tokens.refreshToken;
        // Capped in seconds, before any conversion to the clock's finer unit.
        expiresAt = Clock::now() + std::min(tokens.lifetime, kLongestLifetime);
    }
};

}  // namespace

struct Auth::Private {
    Private(Auth *q, App &app)
        : q(q), rest(app.rest()), apiKey(app.options().apiKey), storeTimeout(app.settings().credentialStoreTimeout),
          storeKey(QStringLiteral("firebase_auth:%1").arg(app.options().projectId)),
          store(app.settings().credentialStore ? app.settings().credentialStore
                                               : makeKeychainCredentialStore(QStringLiteral("Tremolark"))) {
        const auto emulator = detail::loopbackBase(app.settings().authEmulatorHost);
        identityBase = emulator ? *emulator + QStringLiteral("/identitytoolkit.googleapis.com/v1")
                                : QStringLiteral("https://identitytoolkit.googleapis.com/v1");
        tokenBase = emulator ? *emulator + QStringLiteral("/securetoken.googleapis.com/v1")
                             : QStringLiteral("https://securetoken.googleapis.com/v1");
    }

    QUrl url(const QString &base, const QString &operation) const {
        QUrl result(base + QLatin1Char('/') + operation);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(apiKey)));
        result.setQuery(query);
        return result;
    }

    // Once a call is under way these read nothing of this object again: it may be gone with
    // the app by the time the call ends.
    QCoro::Task<Json> post(QString operation, Json body) {
        const tremolark::net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        const QUrl target = url(identityBase, operation);
        const QByteArray payload = detail::toBody(body);
        const auto answer = co_await call(rest.send(QByteArrayLiteral("POST"), target, headers, payload), rest.timeout());
        co_return answerObject(answer);
    }

    QCoro::Task<Tokens> refresh(QString refreshToken) {
        const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
        const tremolark::net::Headers headers{
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")}};
        const QUrl target = url(tokenBase, QStringLiteral("token"));
        const auto answer = co_await call(rest.send(QByteArrayLiteral("POST"), target, headers, form), rest.timeout());
        const Json json = answerObject(answer);
        co_return Tokens{requiredString(json, "user_id"), requiredString(json, "id_token"),
                         requiredString(json, "refresh_token"), requiredSeconds(json, "expires_in")};
    }

    QCoro::Task<Profile> lookup(QString idToken) {
        Json body{{"idToken", toStd(idToken)}};
        const Json json = co_await post(QStringLiteral("accounts:lookup"), std::move(body));
        const Json *users = detail::arrayMember(json, "users");
        if (!users || users->empty() || !users->front().is_object())
            throw malformedAnswer(QStringLiteral("no user"));
        const Json &user = users->front();
        Profile profile{requiredString(user, "localId"), optionalString(user, "email"), false};
        const auto verified = user.find("emailVerified");
        if (verified != user.end() && !verified->is_null()) {
            if (!verified->is_boolean())
                throw malformedAnswer(QStringLiteral("\"emailVerified\" is not a boolean"));
            profile.emailVerified = verified->get<bool>();
        }
        co_return profile;
    }

    // Everything a start needs to bring the user back without asking the service.
    QByteArray remembered(const Session &session) const {
        Json blob{{"uid", toStd(session.uid)},
                  {"refreshToken", toStd(session.refreshToken)},
                  {"emailVerified", session.emailVerified}};
        if (session.email)
            blob["email"] = toStd(*session.email);
        return detail::toBody(blob);
    }

    QCoro::Task<UserCredential> startSession(Json answer);
    void endSession(const std::shared_ptr<Session> &ending);
    std::shared_ptr<detail::Completion> syncStore();
    QCoro::Task<> runStoreSync();

    Auth *q;
    detail::RestClient &rest;
    QString apiKey;
    std::chrono::milliseconds storeTimeout;
    QString storeKey;
    std::shared_ptr<CredentialStore> store;
    QString identityBase;
    QString tokenBase;
    std::shared_ptr<Session> session;

    // The store follows the session one call at a time, the latest state winning. Nobody
    // waits for it but a sign-out, which must know that the user was forgotten.
    bool storeBusy = false;
    bool storeDirty = false;
    std::shared_ptr<Session> leaving;  // the session a sign-out is forgetting
    std::vector<std::shared_ptr<detail::Completion>> storeWaiters;
};

// Asks the store to hold what the session now is: its user, or nobody (also while a sign-out
// forgets it). The result completes once a store call that began after this request has
// ended, with that call's failure if it failed.
std::shared_ptr<detail::Completion> Auth::Private::syncStore() {
    auto done = std::make_shared<detail::Completion>();
    storeWaiters.push_back(done);
    storeDirty = true;
    if (!storeBusy)
        tremolark::detach(runStoreSync(), QStringLiteral("Firebase: credential store"));
    return done;
}

QCoro::Task<> Auth::Private::runStoreSync() {
    QPointer<Auth> self(q);
    const auto store = this->store;
    const QString key = storeKey;
    storeBusy = true;
    while (storeDirty) {
        storeDirty = false;
        const auto waiters = std::exchange(storeWaiters, {});
        const bool keep = session && session != leaving;
        const QByteArray blob = keep ? remembered(*session) : QByteArray();
        std::exception_ptr error;
        try {
            if (keep)
                co_await store->write(key, blob);
            else
                co_await store->remove(key);
        } catch (...) {
            error = std::current_exception();
        }
        if (error && keep) {
            qDebug().noquote() << "Firebase: the signed-in user could not be remembered in the credential store";
            // What it cannot keep, it must not keep stale.
            try {
                co_await store->remove(key);
            } catch (...) {
            }
        } else if (error) {
            qDebug().noquote() << "Firebase: the remembered user could not be removed from the credential store";
        }
        for (const auto &waiter : waiters)
            waiter->finish(error);
        if (!self)
            co_return;
    }
    storeBusy = false;
}

Auth::Auth(App &app) : d(std::make_unique<Private>(this, app)) {}

Auth::~Auth() = default;

std::optional<User> Auth::currentUser() const {
    if (!d->session)
        return std::nullopt;
    return User(QPointer<Auth>(const_cast<Auth *>(this)), d->session->uid, d->session->email, d->session->emailVerified);
}

QMetaObject::Connection Auth::authStateChanges(QObject *context, AuthStateListener listener) {
    if (!context)
        context = this;
    auto shared = std::make_shared<AuthStateListener>(std::move(listener));
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Every event goes through the event loop, the first one included, so the listener
    // sees them in order and never inside the call that caused them.
    auto deliver = [context, shared, connection](std::optional<User> user) {
        QMetaObject::invokeMethod(
            context,
            [shared, connection, user = std::move(user)] {
                if (*connection)
                    (*shared)(user);
            },
            Qt::QueuedConnection);
    };
    *connection = connect(this, &Auth::authStateChanged, context, [this, deliver] { deliver(currentUser()); });
    deliver(currentUser());
    return *connection;
}

QCoro::Task<UserCredential> Auth::signInWithEmailAndPassword(QString email, QString password) {
    QPointer<Auth> self(this);
    Json body{{"email", toStd(email)}, {"password", toStd(password)}, {"returnSecureToken", true}};
    const Json answer = co_await d->post(QStringLiteral("accounts:signInWithPassword"), std::move(body));
    if (!self)
        throw detail::appDeleted();
    co_return co_await d->startSession(answer);
}

QCoro::Task<UserCredential> Auth::createUserWithEmailAndPassword(QString email, QString password) {
    QPointer<Auth> self(this);
    Json body{{"email", toStd(email)}, {"password", toStd(password)}, {"returnSecureToken", true}};
    const Json answer = co_await d->post(QStringLiteral("accounts:signUp"), std::move(body));
    if (!self)
        throw detail::appDeleted();
    co_return co_await d->startSession(answer);
}

QCoro::Task<UserCredential> Auth::Private::startSession(Json answer) {
    QPointer<Auth> self(q);
    const Tokens tokens{requiredString(answer, "localId"), requiredString(answer, "idToken"),
                        requiredString(answer, "refreshToken"), requiredSeconds(answer, "expiresIn")};
    // The sign-in answer has no e-mail-verified flag; the account's data has.
    const Profile profile = co_await lookup(tokens.idToken);
    if (!self)
        throw detail::appDeleted();
    if (profile.uid != tokens.uid)
        throw malformedAnswer(QStringLiteral("the account data belongs to another user"));
    auto session = std::make_shared<Session>();
    session->uid = profile.uid;
    session->email = profile.email;
    session->emailVerified = profile.emailVerified;
    session->take(tokens);
    this->session = session;
    Q_EMIT q->authStateChanged();
    // Never waited for: a store that does not answer (a locked keyring) must not hold up the
    // sign-in; the user is remembered once it does.
    syncStore();
    co_return UserCredential{q->currentUser()};
}

QCoro::Task<> Auth::signOut() {
    QPointer<Auth> self(this);
    const auto leaving = d->session;
    const auto limit = d->storeTimeout;
    d->leaving = leaving;
    const auto forgotten = d->syncStore();
    std::optional<FirebaseException> refused;
    try {
        if (!co_await answerWithin(completionOf(forgotten), limit))
            refused = storeSilent(limit);
    } catch (const FirebaseException &failure) {
        refused = failure;
    }
    if (!self)
        throw detail::appDeleted();
    d->leaving.reset();
    if (refused) {
        // Still signed in, so still remembered once the store answers.
        d->syncStore();
        throw *refused;
    }
    if (leaving && d->session == leaving) {
        d->session.reset();
        Q_EMIT authStateChanged();
    }
}

QCoro::Task<> Auth::sendPasswordResetEmail(QString email) {
    Json body{{"requestType", "PASSWORD_RESET"}, {"email", toStd(email)}};
    co_await d->post(QStringLiteral("accounts:sendOobCode"), std::move(body));
}

QCoro::Task<> Auth::restoreSession() {
    QPointer<Auth> self(this);
    const auto limit = d->storeTimeout;
    std::optional<std::optional<QByteArray>> answer;
    try {
        answer = co_await answerWithin(d->store->read(d->storeKey), limit);
    } catch (const std::exception &) {
        qDebug().noquote() << "Firebase: the credential store could not be read; nobody is signed in";
        co_return;
    }
    if (!answer) {
        qDebug().noquote() << QStringLiteral("Firebase: the credential store did not answer within %1; nobody is signed in")
                                  .arg(describeLimit(limit));
        co_return;
    }
    if (!self || !*answer)
        co_return;

    auto session = std::make_shared<Session>();
    const auto json = detail::parseJson(**answer);
    if (json && json->is_object()) {
        session->uid = detail::stringMember(*json, "uid").value_or(QString());
        session->email = detail::stringMember(*json, "email");
        session->emailVerified = detail::boolMember(*json, "emailVerified").value_or(false);
        session->refreshToken = detail::stringMember(*json, "refreshToken").value_or(QString());
    }
    if (session->uid.isEmpty() || session->refreshToken.isEmpty()) {
        d->syncStore();  // nobody signed in: what cannot be used is forgotten
        co_return;
    }
    // No call to the service: start-up must not wait on the network. The user is as last
    // loaded until its first reload, and its token is renewed on first use.
    if (!d->session)
        d->session = session;
}

QCoro::Task<> Auth::reloadUser(QString uid) {
    QPointer<Auth> self(this);
    const QString token = co_await idTokenFor(uid, false);
    if (!self)
        throw detail::appDeleted();
    const auto session = d->session;
    Profile profile;
    std::optional<FirebaseException> failure;
    try {
        profile = co_await d->lookup(token);
    } catch (const FirebaseException &caught) {
        failure = caught;
    }
    if (!self)
        throw detail::appDeleted();
    if (failure) {
        if (endsSession(failure->code()))
            d->endSession(session);
        throw *failure;
    }
    if (!session || d->session != session)
        throw noCurrentUser();
    const bool changed = session->email != profile.email || session->emailVerified != profile.emailVerified;
    session->email = profile.email;
    session->emailVerified = profile.emailVerified;
    if (changed)
        d->syncStore();
}

QCoro::Task<QString> Auth::idTokenFor(QString uid, bool forceRefresh) {
    QPointer<Auth> self(this);
    const auto session = d->session;
    if (!session || session->uid != uid)
        throw noCurrentUser();
    if (!forceRefresh && !session->refreshing && !session->idToken.isEmpty() &&
        session->expiresAt - Clock::now() > kRefreshMargin)
        co_return QString(session->idToken);  // a copy: QCoro moves from what co_return names

    if (auto running = session->refreshing) {
        co_await running->wait();
    } else {
        auto completion = std::make_shared<detail::Completion>();
        session->refreshing = completion;
        std::exception_ptr error;
        bool sessionEnded = false;
        try {
            const Tokens tokens = co_await d->refresh(session->refreshToken);
            if (!self)
                throw detail::appDeleted();
            if (tokens.uid != session->uid)
                throw authFailure(QStringLiteral("invalid-user-token"), QStringLiteral("The renewed sign-in is another user's."));
            const bool changed = tokens.refreshToken != session->refreshToken;
            session->take(tokens);
            if (changed && d->session == session)
                d->syncStore();
        } catch (const FirebaseException &failure) {
            error = std::current_exception();
            sessionEnded = endsSession(failure.code());
        } catch (...) {
            error = std::current_exception();
        }
        if (self && sessionEnded)
            d->endSession(session);
        session->refreshing.reset();
        completion->finish(error);
        if (error)
            std::rethrow_exception(error);
    }
    if (!self)
        throw detail::appDeleted();
    if (d->session != session)
        throw noCurrentUser();
    co_return QString(session->idToken);
}

QCoro::Task<> Auth::deleteUser(QString uid) {
    QPointer<Auth> self(this);
    const QString token = co_await idTokenFor(uid, false);
    if (!self)
        throw detail::appDeleted();
    const auto session = d->session;
    std::optional<FirebaseException> failure;
    try {
        Json body{{"idToken", toStd(token)}};
        co_await d->post(QStringLiteral("accounts:delete"), std::move(body));
    } catch (const FirebaseException &caught) {
        failure = caught;
    }
    if (!self)
        throw detail::appDeleted();
    if (failure && !endsSession(failure->code()))
        throw *failure;
    d->endSession(session);
    if (failure)
        throw *failure;
}

// Drops the session (when it is still the current one); the store forgets the user in the
// background.
void Auth::Private::endSession(const std::shared_ptr<Session> &ending) {
    if (!ending || session != ending)
        return;
    session.reset();
    Q_EMIT q->authStateChanged();
    syncStore();
}

QCoro::Task<> User::reload() const {
    if (!m_auth)
        throw noCurrentUser();
    co_await m_auth->reloadUser(m_uid);
}

QCoro::Task<QString> User::getIdToken(bool forceRefresh) const {
    if (!m_auth)
        throw noCurrentUser();
    co_return co_await m_auth->idTokenFor(m_uid, forceRefresh);
}

QCoro::Task<> User::deleteUser() const {
    if (!m_auth)
        throw noCurrentUser();
    co_await m_auth->deleteUser(m_uid);
}

}  // namespace firebase
