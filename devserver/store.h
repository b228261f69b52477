#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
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
    std::int64_t lastLoginAtMillis = 0;
    std::int64_t passwordUpdatedAtMillis = 0;
    std::int64_t lastRefreshAtMillis = 0;
};

// An out-of-band code (password reset, e-mail verification) and the link that carries it.
struct OobCode {
    std::string email;
    std::string requestType;  // "PASSWORD_RESET", "VERIFY_EMAIL"
    std::string oobCode;
    std::string oobLink;
};

// A Firestore document as stored: its wire "fields" object and its times.
struct StoredDocument {
    nlohmann::json fields = nlohmann::json::object();
    std::int64_t createTimeMicros = 0;  // since the epoch
    std::int64_t updateTimeMicros = 0;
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

    // The same with the documents' times; a put keeps the create time of a document that exists.
    std::optional<StoredDocument> storedDocument(const std::string &collection, const std::string &id) const;
    void putDocument(const std::string &collection, const std::string &id, nlohmann::json fields,
                     std::int64_t updateTimeMicros);
    std::vector<std::pair<std::string, StoredDocument>> storedCollection(const std::string &collection) const;

    // Out-of-band codes, oldest first. takeOobCode removes and returns the code if it exists.
    void addOobCode(const OobCode &code);
    std::vector<OobCode> oobCodes() const;
    std::optional<OobCode> takeOobCode(const std::string &code);

    // Runs f with the lock held, for multi-step changes.
    template <typename F>
    auto locked(F &&f) {
        std::lock_guard lock(m_mutex);
        return f();
    }

    static std::string hashPassword(const std::string &password);
    static bool verifyPassword(const std::string &password, const std::string &passwordHash);

    static std::int64_t nowMicros();

private:
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, Account> m_accounts;  // by uid
    std::map<std::string, std::map<std::string, StoredDocument>> m_collections;
    std::vector<OobCode> m_oobCodes;
};

}  // namespace devserver
