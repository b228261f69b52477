#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace firebase {

class App;
class Auth;

// A snapshot of a signed-in user as Auth last saw it. Cheap to copy. The operations act on
// Auth's current session and fail with "[firebase_auth/no-current-user]" once this user is
// no longer the signed-in one. When the service says the session can no longer work (the
// account is gone or disabled, the sign-in was revoked), the user is signed out as well,
// with an auth-state event, and the call fails with that code.
class User {
public:
    const QString &uid() const { return m_uid; }
    const std::optional<QString> &email() const { return m_email; }
    bool emailVerified() const { return m_emailVerified; }

    // Fetches the user's data again; Auth::currentUser() then gives the fresh data.
    QCoro::Task<> reload() const;
    // The current ID token, refreshed when it expires within five minutes.
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) const;
    // Deletes the account and signs it out.
    QCoro::Task<> deleteUser() const;

    friend bool operator==(const User &a, const User &b) {
        return a.m_uid == b.m_uid && a.m_email == b.m_email && a.m_emailVerified == b.m_emailVerified;
    }

private:
    friend class Auth;
    User(QPointer<Auth> auth, QString uid, std::optional<QString> email, bool emailVerified)
        : m_auth(std::move(auth)), m_uid(std::move(uid)), m_email(std::move(email)), m_emailVerified(emailVerified) {}

    QPointer<Auth> m_auth;
    QString m_uid;
    std::optional<QString> m_email;
    bool m_emailVerified = false;
};

struct UserCredential {
    std::optional<User> user;
};

// Firebase Authentication of the default app, over the Identity Toolkit REST API.
// Failures are FirebaseException "[firebase_auth/CODE] message"; a service out of reach
// is "network-request-failed" and its text says "network".
class Auth : public QObject {
    Q_OBJECT
public:
    using AuthStateListener = std::function<void(const std::optional<User> &)>;

    ~Auth() override;

    // The signed-in user or none, as of the last sign-in, sign-out, account creation or reload.
    // None, too, until the user remembered from an earlier run is back (authStateReady()).
    std::optional<User> currentUser() const;

    // Completes once the user remembered from an earlier run is back, with an auth-state
    // event, or known to be absent: when the credential store has answered (however late;
    // a locked keyring may take minutes), or a sign-in, sign-up or sign-out came first, which
    // then wins. Fails only when the app is deleted first.
    QCoro::Task<> authStateReady() const;

    // Calls the listener once from the event loop right after subscribing (with the current
    // user or none), then once per sign-in and per sign-out; the remembered user coming back
    // counts as a sign-in, a reload sends nothing. Every event arrives through the event
    // loop, in order, carrying the user of its moment. The subscription ends with the context
    // object or with QObject::disconnect on the result.
    QMetaObject::Connection authStateChanges(QObject *context, AuthStateListener listener);

    // Both complete as soon as the service has answered; the user is saved in the credential
    // store in the background, and remembered from the moment the store answers.
    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password);
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password);
    // Forgets the session and the remembered user. Fails (and keeps the user) only when the
    // credential store refuses to remove the remembered user or has not answered within
    // ServiceSettings::credentialStoreTimeout. With nobody signed in it changes nothing and
    // sends no event.
    QCoro::Task<> signOut();
    QCoro::Task<> sendPasswordResetEmail(QString email);

Q_SIGNALS:
    // One per sign-in and per sign-out (not for reloads).
    void authStateChanged();

private:
    friend class App;
    friend class User;
    explicit Auth(App &app);

    // Brings back the remembered user, if any, from the credential store alone, and then
    // settles authStateReady(); never fails.
    QCoro::Task<> restoreSession();
    QCoro::Task<> reloadUser(QString uid);
    QCoro::Task<QString> idTokenFor(QString uid, bool forceRefresh);
    QCoro::Task<> deleteUser(QString uid);

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace firebase
