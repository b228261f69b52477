#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace firebase {

// Where the signed-in user (uid, e-mail, e-mail-verified flag, refresh token) is remembered
// between runs.
// The production store is the OS credential store; tests use MemoryCredentialStore.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored blob, or none. Fails only when the store exists but refuses to answer.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QByteArray data) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The OS credential store through QtKeychain (Credential Manager, Secret Service, ...).
// Where no store answers, it keeps nothing and says so once in a debug line; it never
// falls back to a plain file.
std::shared_ptr<CredentialStore> makeKeychainCredentialStore(QString serviceName);

namespace detail {
class Completion;
}

// An in-memory store for tests. Failures can be switched on to exercise error paths, and
// calls can be held the way a locked keyring holds them.
class MemoryCredentialStore : public CredentialStore {
public:
    MemoryCredentialStore();
    ~MemoryCredentialStore() override;

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray data) override;
    QCoro::Task<> remove(QString key) override;

    // While set, every new call waits, without an answer, until releaseHeld().
    bool holdCalls = false;
    // Lets the calls held so far go on, in the order they came; holdCalls stays as it is.
    void releaseHeld();
    int heldCalls() const { return m_held; }

    std::map<QString, QByteArray> entries;
    bool failWrites = false;
    bool failRemoves = false;

private:
    QCoro::Task<> waitIfHeld();

    std::shared_ptr<detail::Completion> m_release;
    int m_held = 0;
};

}  // namespace firebase
