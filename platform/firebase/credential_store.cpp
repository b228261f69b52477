/*
 * Provides two credential stores behind one asynchronous read, write and remove interface: one
 * over the system keychain through QtKeychain, and one in memory whose calls can be held back or
 * made to fail on demand. The keychain store runs each job to its end through a shared Completion
 * and then sorts the error. A missing backend, or OtherError before the store has ever answered,
 * turns that store into a silent no-op for the rest of its life. Any later error throws an
 * internal-error FirebaseException.
 */
#include "firebase/credential_store.h"

#include "firebase/firebase_exception.h"
#include "firebase/rest.h"

#include <QDebug>

#include <qt6keychain/keychain.h>

namespace firebase {

namespace {

// The text fills `what` into one sentence, so "remember the user" gives "The credential store
// refused to remember the user."
FirebaseException storeFailure(const QString &what) {
    return FirebaseException(QStringLiteral("firebase_auth"), QStringLiteral("internal-error"),
                             QStringLiteral("The credential store refused to %1.").arg(what));
}

class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString serviceName) : m_service(std::move(serviceName)) {}

    // A missing entry and a missing store both give none, so callers cannot tell them apart; any
    // other error throws.
    QCoro::Task<std::optional<QByteArray>> read(QString key) override {
        if (m_unavailable)
            co_return std::nullopt;
        // run() turns auto-delete off, so this pointer alone frees the job, and the job is still
        // alive for binaryData() after the wait.
        const std::unique_ptr<QKeychain::ReadPasswordJob, detail::DeleteLater> job(new QKeychain::ReadPasswordJob(m_service));
        job->setKey(key);
        const QKeychain::Error error = co_await run(job.get());
        if (noteUnavailable(error) || error == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (error == QKeychain::NoError)
            co_return job->binaryData();
        throw storeFailure(QStringLiteral("read the remembered user"));
    }

    QCoro::Task<> write(QString key, QByteArray data) override {
        if (m_unavailable)
            co_return;
        const std::unique_ptr<QKeychain::WritePasswordJob, detail::DeleteLater> job(new QKeychain::WritePasswordJob(m_service));
        job->setKey(key);
        job->setBinaryData(data);
        const QKeychain::Error error = co_await run(job.get());
        // With no store on the system a write quietly succeeds, and the user is simply not
        // remembered.
        if (noteUnavailable(error) || error == QKeychain::NoError)
            co_return;
        throw storeFailure(QStringLiteral("remember the user"));
    }

    QCoro::Task<> remove(QString key) override {
        if (m_unavailable)
            co_return;
        const std::unique_ptr<QKeychain::DeletePasswordJob, detail::DeleteLater> job(new QKeychain::DeletePasswordJob(m_service));
        job->setKey(key);
        const QKeychain::Error error = co_await run(job.get());
        // Removing an entry that is not there counts as success.
        if (noteUnavailable(error) || error == QKeychain::NoError || error == QKeychain::EntryNotFound)
            co_return;
        throw storeFailure(QStringLiteral("forget the remembered user"));
    }

private:
    static QCoro::Task<QKeychain::Error> run(QKeychain::Job *job) {
        // Never a plain file, whatever the platform offers.
        job->setInsecureFallback(false);
        job->setAutoDelete(false);
        // Connected before start(): a job may finish at once when there is no backend.
        auto finished = std::make_shared<detail::Completion>();
        // The isDone() check keeps a second finished signal from completing the wait twice.
        QObject::connect(job, &QKeychain::Job::finished, job, [finished] {
            if (!finished->isDone())
                finished->finish();
        });
        job->start();
        co_await finished->wait();
        // Read only after the wait, while auto-delete is off, so the job still exists.
        co_return job->error();
    }

    // No credential store on this system: keep nothing, and say so once. A store that
    // cannot even be reached (e.g. no session bus) fails with OtherError before it ever
    // answered; once it has answered, an error is a refusal and is passed on.
    bool noteUnavailable(QKeychain::Error error) {
        // A real answer marks the store reachable. Then OtherError on the first call makes the
        // store unavailable, but OtherError after one NoError returns false and the caller throws.
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
            m_answered = true;
            return false;
        }
        const bool unreachable = error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
                                 (error == QKeychain::OtherError && !m_answered);
        if (!unreachable)
            return false;
        // The message is logged only on the first switch to unavailable.
        if (!m_unavailable)
            qDebug().noquote() << "Firebase: no credential store is available; the signed-in user will not be "
                                  "remembered after exit";
        m_unavailable = true;
        return true;
    }

    QString m_service;
    bool m_answered = false;
    bool m_unavailable = false;
};

}  // namespace

std::shared_ptr<CredentialStore> makeKeychainCredentialStore(QString serviceName) {
    return std::make_shared<KeychainCredentialStore>(std::move(serviceName));
}

MemoryCredentialStore::MemoryCredentialStore() : m_release(std::make_shared<detail::Completion>()) {}

MemoryCredentialStore::~MemoryCredentialStore() = default;

// While holdCalls is set, each call waits on the Completion current at that moment, and m_held
// counts the waiters.
QCoro::Task<> MemoryCredentialStore::waitIfHeld() {
    if (!holdCalls)
        co_return;
    // Taken as a local copy so that releaseHeld() swapping m_release still resumes this waiter.
    const auto release = m_release;
    ++m_held;
    co_await release->wait();
}

void MemoryCredentialStore::releaseHeld() {
    // The swap comes before finish(), so calls made while the released ones resume are held on the
    // fresh Completion instead.
    const auto release = std::exchange(m_release, std::make_shared<detail::Completion>());
    m_held = 0;
    release->finish();
}

QCoro::Task<std::optional<QByteArray>> MemoryCredentialStore::read(QString key) {
    co_await waitIfHeld();
    const auto it = entries.find(key);
    if (it == entries.end())
        co_return std::nullopt;
    co_return QByteArray(it->second);  // a copy: QCoro moves from what co_return names
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QByteArray data) {
    co_await waitIfHeld();
    // The throw comes after any hold, and nothing is stored.
    if (failWrites)
        throw storeFailure(QStringLiteral("remember the user"));
    entries[key] = std::move(data);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key) {
    co_await waitIfHeld();
    if (failRemoves)
        throw storeFailure(QStringLiteral("forget the remembered user"));
    entries.erase(key);
    co_return;
}

}  // namespace firebase
