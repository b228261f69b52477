#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace firebase {

// Where the signed-in user (uid, email, refresh token) is remembered between runs.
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

// An in-memory store for tests. Failures can be switched on to exercise error paths.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray data) override;
    QCoro::Task<> remove(QString key) override;

    std::map<QString, QByteArray> entries;
    bool failWrites = false;
    bool failRemoves = false;
};

}  // namespace firebase
