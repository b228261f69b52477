#pragma once

#include "backend/backend_settings.h"
#include "core/lifetime.h"

#include <firebase/auth.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QTimer;

namespace firebase {
class Firestore;
}

namespace tremolark {

// Every delay of the account service; tests pass short ones.
struct AuthTimings {
    std::chrono::milliseconds loadingTimeout{std::chrono::seconds(3)};
    std::chrono::milliseconds noUserDelay{std::chrono::seconds(1)};
    std::chrono::milliseconds retryDelay{std::chrono::seconds(2)};
    int verificationAttempts = 5;
    std::chrono::milliseconds suppressionWindow{std::chrono::seconds(20)};
};

// The account service: who is signed in, whether the start-up state is still loading,
// whether the user's e-mail still needs verification, and the text of the last failure.
// Emits changed() after every change the screens should see.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    // Fails (throws firebase::FirebaseException "no-app") when no default Firebase app exists.
    explicit AuthProvider(AuthTimings timings = {},
                          backend::BackendSettings backend = backend::BackendSettings::fromDeployment());
    ~AuthProvider() override;

    // Stops the loading time-out and drops the observers. Work still under way ends
    // without touching the service.
    void dispose();

    const std::optional<firebase::User> &user() const { return m_user; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool needsVerification() const { return m_needsVerification; }
    bool isAuthenticated() const { return m_user.has_value() && !m_needsVerification; }
    const std::optional<QString> &pendingVerificationUserId() const { return m_pendingVerificationUserId; }
    // Until when auth-state events of which account skip the verification check: the one
    // whose verified sign-in opened the window. A sign-out ends it.
    struct SuppressionWindow {
        QString userId;
        QDateTime until;
    };
    const std::optional<SuppressionWindow> &suppressVerification() const { return m_suppressVerification; }

    // True when Firestore records the user's e-mail as verified; never fails.
    QCoro::Task<bool> checkCustomEmailVerification(QString userId);

    QCoro::Task<> signInWithEmailAndPassword(QString email, QString password);
    QCoro::Task<> signUpWithEmailAndPassword(QString email, QString password);
    QCoro::Task<> signOutAfterRegistration();
    QCoro::Task<> resendEmailVerification(QString email);
    QCoro::Task<> sendPasswordResetEmail(QString email);
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount();

Q_SIGNALS:
    void changed();

private:
    friend struct AuthProviderTestAccess;

    // The log lines of one place that judges a user's e-mail.
    struct VerificationLines {
        QString firebaseVerified;
        QString status;  // followed by the check's result
        QString dropped;
    };
    static const VerificationLines kStartupLines;
    static const VerificationLines kAuthChangeLines;

    QCoro::Task<> _initializeAuth();
    // Firebase's flag, or else the custom check, decides needsVerification for the user.
    QCoro::Task<> _updateNeedsVerification(firebase::User user, VerificationLines lines);
    QCoro::Task<> _onAuthStateChanged(std::optional<firebase::User> eventUser);
    void _onLoadingTimeout();
    void _onNoUserTimer();
    void cancelLoadingTimeout();
    // Whether a check made for `userId` still concerns the user the service holds.
    bool isCurrentUser(const QString &userId) const;
    void notify();
    // Logs the operation's first line, clears the last failure's text and notifies.
    void beginOperation(const QString &line);
    // Logs the failure and stores the text the screens show, then notifies.
    void storeFailure(const QString &line, QString message);

    firebase::Auth &auth() const;
    firebase::Firestore &firestore() const;

    static QString _getCatErrorMessage(const QString &text);

    QPointer<firebase::Auth> m_auth;
    QPointer<firebase::Firestore> m_firestore;
    std::optional<firebase::User> m_user;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    QTimer *m_loadingTimeout = nullptr;
    bool m_needsVerification = false;
    std::optional<QString> m_pendingVerificationUserId;
    std::optional<SuppressionWindow> m_suppressVerification;

    AuthTimings m_timings;
    backend::BackendSettings m_backend;
    QMetaObject::Connection m_authStateSubscription;
    // Running operations hold its guards; it ends with dispose().
    Lifetime m_lifetime;

    // Checks whose coroutine has not ended yet, over all instances (tests wait for zero).
    static inline int s_checksRunning = 0;
};

}  // namespace tremolark
