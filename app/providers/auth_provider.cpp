/*
 * Keeps the signed-in user, a loading flag, an error message and whether the account still needs
 * email verification, and emits changed() after each update. Start-up restores the remembered
 * user, checks verification and then follows auth-state events. The public operations sign in,
 * sign up, sign out, resend mails and delete the account. Verification counts when Firebase Auth
 * says so, or when Firestore records it under the user id or else under the email; in that last
 * case both of the user's documents are written. Every coroutine holds a lifetime guard and stops
 * after any await once dispose() has run.
 */
#include "providers/auth_provider.h"

#include "backend/verification_mail.h"
#include "core/failure.h"
#include "core/sleep.h"
#include "utils/logging.h"

#include <firebase/app.h>
#include <firebase/firestore.h>

#include <QTimer>

namespace tremolark {

using namespace Qt::StringLiterals;
using firebase::DocumentSnapshot;
using firebase::Fields;
using firebase::User;
using firebase::Value;

namespace {

const QString kNotVerifiedText = QStringLiteral(
    "Email not verified! Please check your inbox and click the verification link we sent you. "
    "Don't forget to check your spam folder.");
const QString kAccountLimitText = QStringLiteral(
    "🌐 Account limit reached! Maximum 2 accounts allowed per IP address to prevent abuse. "
    "Please try from a different network.");
const QString kMailFailedText = u"🐱 Account created but email sending failed. Please contact support."_s;

void trace(const QString &line) { log::debug(line); }

QString flag(bool value) { return value ? u"true"_s : u"false"_s; }

// "none" for no user, no email or an empty email.
QString emailOrNone(const std::optional<User> &user) {
    return user && user->email() && !user->email()->isEmpty() ? *user->email() : u"none"_s;
}

QString errorText() { return failureText(std::current_exception()); }

// Matched case-insensitively, so "Token" and "TOKEN" are hidden too.
bool isSecretKey(const QString &name) { return name.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0; }

QString render(const Value &value);

// A document's fields for a log line, without any "token" value.
QString render(const Fields &fields) {
    QStringList parts;
    for (const auto &[name, value] : fields) {
        // Checked at every nesting level, since maps inside values are rendered by this same
        // function.
        if (!isSecretKey(name))
            parts << name + u": "_s + render(value);
    }
    return QLatin1Char('{') + parts.join(u", "_s) + QLatin1Char('}');
}

QString render(const Value &value) {
    switch (value.kind()) {
    case Value::Kind::Map: return render(value.toMap());
    case Value::Kind::Array: {
        QStringList parts;
        for (const Value &item : value.toArray())
            parts << render(item);
        return QLatin1Char('[') + parts.join(u", "_s) + QLatin1Char(']');
    }
    // Scalars use the value's own debug text.
    default: return value.toDebugString();
    }
}

// A verification flag: missing or null is false; any other kind is a malformed record.
bool readFlag(const Fields &fields, const QString &name) {
    const Value *value = fields.find(name);
    if (!value || value->isNull())
        return false;
    if (value->kind() != Value::Kind::Boolean)
        throw AppException(u"Field \"%1\" is not a boolean: %2"_s.arg(name, value->toDebugString()));
    return value->toBool();
}

Value fieldOrNull(const Fields &fields, const QString &name) {
    const Value *value = fields.find(name);
    // A missing field becomes a null value, so the healed record writes an explicit null for it.
    return value ? *value : Value();
}

// Document bodies are built outside the coroutines: GCC 12 cannot keep an initializer list
// in a coroutine frame.
QList<std::pair<QString, Value>> verifiedByEmail(const QString &email) {
    return {{u"email"_s, Value(email)}, {u"verified"_s, Value(true)}};
}

Fields healedUserFields(const QString &email) {
    return {{u"email"_s, Value(email)}, {u"emailVerified"_s, Value(true)}, {u"verifiedAt"_s, Value::serverTimestamp()}};
}

Fields healedVerificationFields(const QString &email, const Fields &record) {
    // Copies token, createdAt and expiresAt from the record found by email, so the per-user
    // document mirrors it with verified set and a server timestamp.
    return {{u"email"_s, Value(email)},
            {u"token"_s, fieldOrNull(record, u"token"_s)},
            {u"verified"_s, Value(true)},
            {u"verifiedAt"_s, Value::serverTimestamp()},
            {u"createdAt"_s, fieldOrNull(record, u"createdAt"_s)},
            {u"expiresAt"_s, fieldOrNull(record, u"expiresAt"_s)}};
}

Fields deletionRecord(const QString &email, const QString &userId) {
    return {{u"email"_s, Value(email)},
            {u"userId"_s, Value(userId)},
            {u"deletedAt"_s, Value::serverTimestamp()},
            {u"reason"_s, Value("user_requested")}};
}

}  // namespace

// The texts _updateNeedsVerification writes for its three outcomes, one set per caller, so the
// same routine serves start-up and later auth events.
const AuthProvider::VerificationLines AuthProvider::kStartupLines{
    u"✅ AuthProvider: Startup - Firebase Auth already verified, skipping custom check"_s,
    u"🔁 AuthProvider: Startup verification status: "_s,
    u"⏭️ AuthProvider: Startup verification result dropped: user changed"_s};
const AuthProvider::VerificationLines AuthProvider::kAuthChangeLines{
    u"✅ AuthProvider: Auth change - Firebase Auth verified, skipping custom check"_s,
    u"🔁 AuthProvider: Auth change verification status: "_s,
    u"⏭️ AuthProvider: Auth change verification result dropped: user changed"_s};

AuthProvider::AuthProvider(AuthTimings timings, backend::BackendSettings backend)
    : m_timings(timings), m_backend(std::move(backend)) {
    firebase::App &app = firebase::App::instance();
    m_auth = &app.auth();
    m_firestore = &app.firestore();
    // Start-up runs detached, so the constructor returns before the remembered user is known.
    detach(_initializeAuth(), u"AuthProvider: start-up"_s);
}

AuthProvider::~AuthProvider() { dispose(); }

void AuthProvider::dispose() {
    // Repeat calls do nothing. Once the lifetime has ended, every running coroutine stops at its
    // next guard check. Cutting the changed() receivers means none hears from a provider being
    // torn down.
    if (m_lifetime.ended())
        return;
    cancelLoadingTimeout();
    m_lifetime.end();
    QObject::disconnect(m_authStateSubscription);
    disconnect(this, &AuthProvider::changed, nullptr, nullptr);
}

firebase::Auth &AuthProvider::auth() const {
    // Thrown inside the coroutines, this becomes their failure and reaches the same catch blocks
    // as a failed call.
    if (!m_auth)
        throw AppException(u"Firebase Authentication is not available"_s);
    return *m_auth;
}

firebase::Firestore &AuthProvider::firestore() const {
    if (!m_firestore)
        throw AppException(u"Cloud Firestore is not available"_s);
    return *m_firestore;
}

void AuthProvider::notify() { Q_EMIT changed(); }

void AuthProvider::beginOperation(const QString &line) {
    trace(line);
    // Clears the previous message first, so an old failure text does not show while this operation
    // runs.
    m_errorMessage.reset();
    notify();
}

void AuthProvider::storeFailure(const QString &line, QString message) {
    trace(line);
    m_errorMessage = std::move(message);
    notify();
}

void AuthProvider::cancelLoadingTimeout() {
    if (m_loadingTimeout)
        m_loadingTimeout->stop();
}

// False when no one is signed in.
bool AuthProvider::isCurrentUser(const QString &userId) const { return m_user && m_user->uid() == userId; }

// ---- start-up --------------------------------------------------------------------------

QCoro::Task<> AuthProvider::_initializeAuth() {
    // alive is checked after each await below; once it is false, dispose() has run and no member
    // may be touched.
    const Guard alive = m_lifetime.guard();
    try {
        trace(u"🔐 AuthProvider: Starting initialization..."_s);
        // Created first so every exit, including the catch below, can stop it; if authStateReady
        // never completes, the time-out still ends loading.
        m_loadingTimeout = new QTimer(this);
        m_loadingTimeout->setSingleShot(true);
        connect(m_loadingTimeout, &QTimer::timeout, this, &AuthProvider::_onLoadingTimeout);
        m_loadingTimeout->start(m_timings.loadingTimeout);

        // The user remembered from an earlier run comes back once the credential store
        // answers; the splash and the loading time-out cover the wait.
        co_await auth().authStateReady();
        if (!alive)
            co_return;
        m_user = auth().currentUser();
        trace(u"👤 AuthProvider: Current user: "_s + emailOrNone(m_user));

        // A restored user is reloaded so that emailVerified is current before the check; any
        // failure here is only traced and start-up goes on.
        if (m_user) {
            try {
                const User restored = *m_user;
                co_await restored.reload();
                if (!alive)
                    co_return;
                m_user = auth().currentUser();
                if (!m_user)
                    throw AppException(u"No current user after reload"_s);
                co_await _updateNeedsVerification(*m_user, kStartupLines);
            } catch (...) {
                if (alive)
                    trace(u"⚠️ AuthProvider: Startup verification check failed: "_s + errorText());
            }
            if (!alive)
                co_return;
        }

        m_authStateSubscription = auth().authStateChanges(this, [this](const std::optional<User> &eventUser) {
            detach(_onAuthStateChanged(eventUser), u"AuthProvider: auth-state event"_s);
        });

        // With no remembered user, loading ends after noUserDelay unless an auth event ends it
        // first; with one, it ends now.
        if (!m_user) {
            // Not stored: only the end of the service stops it.
            QTimer::singleShot(m_timings.noUserDelay, this, [this, alive = m_lifetime.guard()] {
                if (alive)
                    _onNoUserTimer();
            });
        } else {
            m_isLoading = false;
            cancelLoadingTimeout();
            notify();
        }
    } catch (...) {
        if (!alive)
            co_return;
        // Any start-up failure ends loading with an "Authentication error: " message, e.g. when
        // auth() finds no Firebase Authentication.
        const QString text = errorText();
        trace(u"❌ AuthProvider: Error during initialization: "_s + text);
        m_errorMessage = u"Authentication error: "_s + text;
        m_isLoading = false;
        cancelLoadingTimeout();
        notify();
    }
}

QCoro::Task<> AuthProvider::_onAuthStateChanged(std::optional<User> eventUser) {
    const Guard alive = m_lifetime.guard();
    trace(u"🔄 AuthProvider: Auth state changed: "_s + emailOrNone(eventUser));
    m_user = std::move(eventUser);
    if (!m_user)
        m_suppressVerification.reset();  // a sign-out ends the window
    // The check is skipped only for the same user id within the window a verified sign-in opened;
    // e.g. with a 30 s window, an event 10 s after sign-in for that uid skips Firestore, while one
    // for another uid does not.
    const bool suppressed = m_user && m_suppressVerification && m_suppressVerification->userId == m_user->uid() &&
                            QDateTime::currentDateTime() < m_suppressVerification->until;

    if (m_user && !suppressed) {
        try {
            co_await _updateNeedsVerification(*m_user, kAuthChangeLines);
        } catch (...) {
            if (alive)
                trace(u"⚠️ AuthProvider: Auth change verification check failed: "_s + errorText());
        }
        if (!alive)
            co_return;
    } else if (suppressed) {
        trace(u"⏳ AuthProvider: Skipping verification check due to suppression window"_s);
    }

    // Loading ends after every event, whether checked, skipped or signed out.
    m_isLoading = false;
    cancelLoadingTimeout();
    notify();
}

QCoro::Task<> AuthProvider::_updateNeedsVerification(User user, VerificationLines lines) {
    const Guard alive = m_lifetime.guard();
    // Firebase Auth's own flag settles it without reading Firestore.
    if (user.emailVerified()) {
        m_needsVerification = false;
        trace(lines.firebaseVerified);
        co_return;
    }
    // Takes only the id; the check reads the signed-in user again for its email.
    const bool result = co_await checkCustomEmailVerification(user.uid());
    if (!alive)
        co_return;
    // A check that finishes after the user changed says nothing about the current one.
    if (!isCurrentUser(user.uid())) {
        trace(lines.dropped);
        co_return;
    }
    // A failed or exhausted check counts as not verified, since the check returns false for both.
    m_needsVerification = !result;
    trace(lines.status + flag(result));
}

void AuthProvider::_onLoadingTimeout() {
    trace(u"⏰ AuthProvider: Timeout reached, stopping loading"_s);
    // The time-out only ends a loading still on; it never sets an error.
    if (m_isLoading) {
        m_isLoading = false;
        notify();
    }
}

void AuthProvider::_onNoUserTimer() {
    // Ends loading only while it is still on and no user has arrived; an auth event before the
    // delay has already ended it.
    if (m_isLoading && !m_user) {
        trace(u"⚡ AuthProvider: No user found, stopping loading"_s);
        m_isLoading = false;
        notify();
    }
}

// ---- verification check ------------------------------------------------------------------

QCoro::Task<bool> AuthProvider::checkCustomEmailVerification(QString userId) {
    const Guard alive = m_lifetime.guard();
    // Counts running checks in s_checksRunning; the destructor runs on every exit, including a
    // co_return after dispose() and a thrown error.
    struct Running {
        Running() { ++s_checksRunning; }
        ~Running() { --s_checksRunning; }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
    } running;
    trace(u"🔍 AuthProvider: Checking custom email verification for userId: "_s + userId);
    const int attempts = m_timings.verificationAttempts;
    try {
        const std::optional<User> current = auth().currentUser();
        // The email comes from whoever is signed in now, which may differ from userId; with no
        // user or an empty email the email lookup is skipped.
        std::optional<QString> email = current ? current->email() : std::nullopt;
        if (email && email->isEmpty())
            email.reset();

        // Example: three attempts read Firestore up to three times with two waits of retryDelay
        // between them; zero attempts return false at once.
        for (int n = 1; n <= attempts; ++n) {
            trace(u"📧 AuthProvider: Verification attempt %1/%2 for userId: %3"_s.arg(n).arg(attempts).arg(userId));

            // Both documents are read on every attempt, the user document even when the first
            // already says verified.
            const DocumentSnapshot verification =
                co_await firestore().getDocument(u"emailVerifications"_s, userId);
            if (!alive)
                co_return false;
            const DocumentSnapshot userDocument = co_await firestore().getDocument(u"users"_s, userId);
            if (!alive)
                co_return false;

            bool status = false;
            // readFlag throws on a non-boolean flag, which ends the whole check as false, without
            // further attempts.
            if (verification.exists) {
                status = readFlag(verification.fields, u"verified"_s);
                trace(u"📧 AuthProvider: emailVerifications exists: "_s + render(verification.fields));
                trace(u"📧 AuthProvider: emailVerifications verified field: "_s + flag(status));
            } else {
                trace(u"📧 AuthProvider: emailVerifications doc does not exist for userId: "_s + userId);
            }

            // The users document is only consulted when emailVerifications gave no true.
            if (!status && userDocument.exists) {
                status = readFlag(userDocument.fields, u"emailVerified"_s);
                trace(u"📧 AuthProvider: users collection exists: "_s + render(userDocument.fields));
                trace(u"📧 AuthProvider: users collection emailVerified field: "_s + flag(status));
            } else if (!status) {
                trace(u"📧 AuthProvider: users doc does not exist for userId: "_s + userId);
            }

            // Last resort: a verified emailVerifications record stored under the email instead of
            // the user id; finding one copies it onto both of this user's documents.
            if (!status && email) {
                try {
                    const QList<DocumentSnapshot> found = co_await firestore().queryWhereEqual(
                        u"emailVerifications"_s, verifiedByEmail(*email), 1);
                    if (!alive)
                        co_return false;
                    // The query asks for at most one record whose email matches and whose verified
                    // is true.
                    if (!found.isEmpty()) {
                        const Fields record = found.first().fields;
                        trace(u"🩹 AuthProvider: Found verified token by email on attempt %1: "_s.arg(n) +
                            render(record));
                        // Each write failure is only traced: the record found by email already
                        // counts as verification.
                        try {
                            co_await firestore().setMerge(u"users"_s, userId, healedUserFields(*email));
                        } catch (...) {
                            if (alive)
                                trace(u"⚠️ AuthProvider: Failed to set users.emailVerified during self-heal: "_s +
                                      errorText());
                        }
                        if (!alive)
                            co_return false;
                        try {
                            co_await firestore().setMerge(u"emailVerifications"_s, userId,
                                                          healedVerificationFields(*email, record));
                        } catch (...) {
                            if (alive)
                                trace(u"⚠️ AuthProvider: Failed to set emailVerifications during self-heal: "_s +
                                      errorText());
                        }
                        if (!alive)
                            co_return false;
                        status = true;
                    }
                } catch (...) {
                    // A failed lookup leaves this attempt unverified and lets the next attempt
                    // run.
                    if (alive)
                        trace(u"❌ AuthProvider: Email-based fallback lookup failed: "_s + errorText());
                }
                if (!alive)
                    co_return false;
            }

            trace(u"📧 AuthProvider: Verification check completed for attempt %1. Status: %2"_s.arg(n).arg(flag(status)));
            if (status) {
                trace(u"✅ AuthProvider: Verification found on attempt %1!"_s.arg(n));
                co_return true;
            }
            // No wait after the last attempt.
            if (n < attempts) {
                trace(u"⏳ AuthProvider: Not verified yet, waiting 2 seconds before retry..."_s);
                co_await tremolark::sleepFor(m_timings.retryDelay);
                if (!alive)
                    co_return false;
            }
        }
        trace(u"❌ AuthProvider: Verification failed after %1 attempts"_s.arg(attempts));
        co_return false;
    } catch (...) {
        // A read cut short by the end of the service is no finding worth a line.
        if (alive)
            trace(u"❌ AuthProvider: Error checking verification: "_s + errorText());
        // Every error ends in false, so callers never see this check throw.
        co_return false;
    }
}

// ---- account operations -----------------------------------------------------------------

QString AuthProvider::_getCatErrorMessage(const QString &text) {
    // Rows are tried in order against the lower-cased text and the first substring match wins;
    // e.g. "Network error: Connection refused" matches "network", while a time-out text matches no
    // row and gets the last line.
    static const std::pair<const char *, const char *> kRows[] = {
        {"user-not-found", "🐱 Meow! This kitty doesn't recognize that email address. Are you sure you typed it right?"},
        {"invalid-email", "🐱 Meow! This kitty doesn't recognize that email address. Are you sure you typed it right?"},
        {"wrong-password", "🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes..."},
        {"invalid-credential", "🙀 Oops! Wrong password! Even cats forget where they buried their treats sometimes..."},
        {"too-many-requests", "😾 Hold your horses, kitty! Too many attempts. Take a cat nap and try again later."},
        {"weak-password", "😸 Your password is weaker than a kitten's meow! Make it stronger, human."},
        {"email-already-in-use", "😺 This email is already claimed by another cat! Try a different one, please."},
        {"network", "🐾 Internet connection seems to be playing hide and seek like a cat! Check your connection."},
        {"connection", "🐾 Internet connection seems to be playing hide and seek like a cat! Check your connection."},
    };
    const QString lower = text.toLower();
    for (const auto &[keyword, message] : kRows) {
        if (lower.contains(QLatin1String(keyword)))
            return QString::fromUtf8(message);
    }
    return u"😿 Something went wrong and this cat is confused! Please try again, human friend."_s;
}

QCoro::Task<> AuthProvider::signInWithEmailAndPassword(QString email, QString password) {
    const Guard alive = m_lifetime.guard();
    // Held outside the catch so the failure can be stored and then rethrown with its original
    // type.
    std::exception_ptr failure;
    try {
        beginOperation(u"🔑 AuthProvider: Signing in with email..."_s);

        const firebase::UserCredential credential = co_await auth().signInWithEmailAndPassword(email, password);
        if (!alive)
            co_return;
        m_user = credential.user;
        trace(u"✅ AuthProvider: Sign in successful: "_s + emailOrNone(m_user));

        if (m_user) {
            const User signedIn = *m_user;
            // Reloaded so emailVerified is current; the reloaded user is read back from auth().
            co_await signedIn.reload();
            if (!alive)
                co_return;
            m_user = auth().currentUser();
            if (!m_user)
                throw AppException(u"No current user after reload"_s);
            const bool firebaseVerified = m_user->emailVerified();
            trace(u"🔍 AuthProvider: Firebase Auth emailVerified: "_s + flag(firebaseVerified));

            const QString userId = m_user->uid();
            const bool customVerified = co_await checkCustomEmailVerification(userId);
            if (!alive)
                co_return;
            trace(u"🔍 AuthProvider: Custom verification status: "_s + flag(customVerified));

            // Both checks false: the not-verified text is set before throwing so the handler below
            // keeps it, the id is kept for a resend, and the user is signed out again.
            if (!firebaseVerified && !customVerified) {
                trace(u"❌ AuthProvider: Email not verified (both checks failed)"_s);
                m_errorMessage = kNotVerifiedText;
                m_pendingVerificationUserId = userId;
                m_needsVerification = true;
                co_await auth().signOut();
                if (!alive)
                    co_return;
                m_user.reset();
                notify();
                // Thrown after signOut so the caller sees sign-in fail; m_user was already reset
                // and changed() emitted.
                throw AppException(u"Email not verified"_s);
            }

            trace(u"✅ AuthProvider: Email verified! (Firebase: %1, Custom: %2)"_s
                    .arg(flag(firebaseVerified), flag(customVerified)));
            m_needsVerification = false;
            m_errorMessage.reset();
            // A verified sign-in clears the pending id, so a later resend no longer falls back to
            // it; the suppression window then lets _onAuthStateChanged skip the check for this uid
            // until now plus suppressionWindow.
            m_pendingVerificationUserId.reset();
            // Earned by this account only, and only while it is still the one signed in.
            if (isCurrentUser(userId))
                m_suppressVerification =
                    SuppressionWindow{userId, QDateTime::currentDateTime().addMSecs(m_timings.suppressionWindow.count())};

            try {
                // The user may have signed out while the check ran.
                if (!m_user)
                    throw AppException(u"No current user to reload"_s);
                const User verified = *m_user;
                co_await verified.reload();
                if (!alive)
                    co_return;
                m_user = auth().currentUser();
                trace(u"🔄 AuthProvider: User reloaded after verification"_s);
            } catch (...) {
                // A failed reload leaves the sign-in standing; only the trace records it.
                trace(u"⚠️ AuthProvider: Failed to reload user after verification: "_s + errorText());
            }
            if (!alive)
                co_return;
        }
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive) {
            const QString text = failureText(failure);
            // A message already set, such as the not-verified text, wins over the generic cat
            // text.
            const bool hasText = m_errorMessage && !m_errorMessage->isEmpty();
            storeFailure(u"❌ AuthProvider: Sign in failed: "_s + text, hasText ? *m_errorMessage : _getCatErrorMessage(text));
        }
        // Rethrown whether or not the provider is still alive, so the caller always learns of the
        // failure.
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AuthProvider::signUpWithEmailAndPassword(QString email, QString password) {
    const Guard alive = m_lifetime.guard();
    std::exception_ptr failure;
    try {
        beginOperation(u"📝 AuthProvider: Creating account..."_s);

        const firebase::UserCredential credential = co_await auth().createUserWithEmailAndPassword(email, password);
        if (!alive)
            co_return;
        m_user = credential.user;
        trace(u"✅ AuthProvider: Account created: "_s + emailOrNone(m_user));

        if (m_user) {
            // Set before the mail is asked for, so the new account counts as unverified whatever
            // the mail does.
            m_needsVerification = true;
            const QString userId = m_user->uid();
            std::exception_ptr mailFailure;
            // A mail failure does not fail the sign-up: it only sets a message and the operation
            // completes.
            try {
                trace(u"📧 AuthProvider: Sending custom verification email via HTTP..."_s);
                co_await backend::sendCustomVerificationEmail(m_backend, userId, email);
                if (!alive)
                    co_return;
                trace(u"✅ AuthProvider: Custom verification email requested successfully"_s);
            } catch (...) {
                mailFailure = std::current_exception();
            }
            if (!alive)
                co_return;
            if (mailFailure) {
                const QString text = failureText(mailFailure);
                trace(u"❌ AuthProvider: Custom verification email failed: "_s + text);
                // Example: "HTTP 429: …" or a body naming the IP address gives the account-limit
                // text; any other failure, such as a network error, gives the mail-failed text.
                const bool limited = text.contains(QLatin1String("429")) || text.contains(QLatin1String("IP address"));
                m_errorMessage = limited ? kAccountLimitText : kMailFailedText;
                if (!m_errorMessage->contains(QLatin1String("IP address")))
                    m_needsVerification = true;
            }
        }
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive) {
            const QString text = failureText(failure);
            storeFailure(u"❌ AuthProvider: Sign up failed: "_s + text, _getCatErrorMessage(text));
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AuthProvider::signOutAfterRegistration() {
    const Guard alive = m_lifetime.guard();
    // Keep the new account's id, so that a resend after this sign-out still reaches it.
    const std::optional<QString> previousPending = m_pendingVerificationUserId;
    try {
        trace(u"🚪 AuthProvider: Signing out after registration..."_s);
        // The id of whoever is signed in now replaces the kept one; with no user the kept id
        // stays.
        if (const std::optional<User> current = auth().currentUser())
            m_pendingVerificationUserId = current->uid();
        co_await auth().signOut();
        if (!alive)
            co_return;
        m_user.reset();
        notify();
        trace(u"✅ AuthProvider: Signed out successfully"_s);
    } catch (...) {
        // Failures are only traced and never reach the caller; the earlier id is put back.
        trace(u"❌ AuthProvider: Sign out failed: "_s + errorText());
        if (alive)
            m_pendingVerificationUserId = previousPending;
    }
}

QCoro::Task<> AuthProvider::resendEmailVerification(QString email) {
    trace(u"📧 AuthProvider: Resending custom verification email..."_s);
    try {
        QString userId;
        // The signed-in user's id wins; after a sign-out, the id kept by a not-verified sign-in or
        // by signOutAfterRegistration is used.
        if (const std::optional<User> current = auth().currentUser())
            userId = current->uid();
        else if (m_pendingVerificationUserId)
            userId = *m_pendingVerificationUserId;
        else
            throw AppException(u"No userId available to resend verification"_s);
        co_await backend::sendCustomVerificationEmail(m_backend, userId, email);
        trace(u"✅ AuthProvider: Custom verification email resent"_s);
    } catch (...) {
        trace(u"❌ AuthProvider: Resend email failed: "_s + errorText());
        throw;
    }
}

QCoro::Task<> AuthProvider::sendPasswordResetEmail(QString email) {
    try {
        co_await auth().sendPasswordResetEmail(email);
        trace(u"✅ AuthProvider: Password reset email sent to "_s + email);
    } catch (...) {
        trace(u"❌ AuthProvider: Failed to send password reset email: "_s + errorText());
        throw;
    }
}

QCoro::Task<> AuthProvider::signOut() {
    const Guard alive = m_lifetime.guard();
    std::exception_ptr failure;
    try {
        trace(u"🚪 AuthProvider: Signing out..."_s);
        co_await auth().signOut();
        if (!alive)
            co_return;
        m_user.reset();
        m_errorMessage.reset();
        trace(u"✅ AuthProvider: Sign out successful"_s);
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed sign-out is stored as a message but not rethrown, unlike sign-in and sign-up.
    if (failure && alive) {
        const QString text = failureText(failure);
        storeFailure(u"❌ AuthProvider: Sign out failed: "_s + text, u"Sign out failed: "_s + text);
    }
}

QCoro::Task<> AuthProvider::deleteAccount() {
    const Guard alive = m_lifetime.guard();
    std::exception_ptr failure;
    try {
        beginOperation(u"🗑️ AuthProvider: Deleting account..."_s);

        // The user read here is the one deleted at the end.
        const std::optional<User> current = auth().currentUser();
        if (!current)
            throw AppException(u"No user logged in"_s);
        const QString userId = current->uid();
        const std::optional<QString> email = current->email();

        // The deletion record needs an email; without one it is skipped.
        if (email && !email->isEmpty()) {
            try {
                trace(u"📝 AuthProvider: Recording account deletion for abuse prevention..."_s);
                // Added as a new document in deletedAccounts, with a server timestamp and reason
                // "user_requested".
                co_await firestore().add(u"deletedAccounts"_s, deletionRecord(*email, userId));
                if (!alive)
                    co_return;
                trace(u"✅ AuthProvider: Account deletion recorded"_s);
            } catch (...) {
                trace(u"⚠️ AuthProvider: Failed to record deletion (continuing): "_s + errorText());
            }
            if (!alive)
                co_return;
        }

        // Both documents share one try: if deleting users fails, emailVerifications is not
        // attempted, and either way the account deletion goes on.
        try {
            co_await firestore().deleteDocument(u"users"_s, userId);
            if (!alive)
                co_return;
            co_await firestore().deleteDocument(u"emailVerifications"_s, userId);
            if (!alive)
                co_return;
            trace(u"✅ AuthProvider: User data deleted from Firestore"_s);
        } catch (...) {
            trace(u"⚠️ AuthProvider: Firestore deletion failed (may not exist): "_s + errorText());
        }
        if (!alive)
            co_return;

        // Only this step's failure fails the whole operation.
        co_await current->deleteUser();
        if (!alive)
            co_return;
        m_user.reset();
        m_errorMessage.reset();
        trace(u"✅ AuthProvider: Account deleted successfully"_s);
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive) {
            const QString text = failureText(failure);
            storeFailure(u"❌ AuthProvider: Account deletion failed: "_s + text, u"Account deletion failed: "_s + text);
        }
        std::rethrow_exception(failure);
    }
}

}  // namespace tremolark
