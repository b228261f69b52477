#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct Account {
    std::string uid;
    std::string email;
    std::string passwordHash;
    bool emailVerified = false;
    bool disabled = false;
    std::int64_t createdAtMillis = 0;
};

// The stand-in's in-memory data. Every member takes the lock; callers get copies.
class Store {
public:
    // Accounts
    std::optional<Account> accountByUid(const std::string &uid) const;
    std::optional<Account> accountByEmail(const std::string &email) const;  // case-insensitive
    std::vector<Account> accounts() const;
    void putAccount(const Account &account);
    bool removeAccount(const std::string &uid);
    void setEmailVerified(const std::string &uid, bool verified);

    // Firestore documents, as their wire "fields" object ({"verified": {"booleanValue": true}}).
    std::optional<nlohmann::json> document(const std::string &collection, const std::string &id) const;
    void putDocument(const std::string &collection, const std::string &id, nlohmann::json fields);
    bool removeDocument(const std::string &collection, const std::string &id);
    // id → fields, in id order.
    std::vector<std::pair<std::string, nlohmann::json>> collection(const std::string &collection) const;

    // Runs f with the lock held, for multi-step changes.
    template <typename F>
    auto locked(F &&f) {
        std::lock_guard lock(m_mutex);
        return f();
    }

    static std::string hashPassword(const std::string &password);

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<Account> m_accounts;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, nlohmann::json>>>> m_collections;
};

}  // namespace devserver
