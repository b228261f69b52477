#pragma once

#include "devserver/dev_server.h"
#include "devserver/store.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// The ID and refresh tokens this server issued. An ID token is an unsigned JWT; it is
// accepted only while it is on record, unexpired, and its account still exists (account
// ids are random and never reused, so a deleted account's tokens stay dead).
class Tokens {
public:
    enum class Verdict { Valid, Unknown, Expired, AccountGone };
    struct Verified {
        Verdict verdict = Verdict::Unknown;
        IdTokenClaims claims;
    };
    struct Grant {
        std::string uid;
        std::int64_t authTime = 0;  // seconds since the epoch
    };

    Tokens(std::string projectId, std::chrono::seconds idTokenLifetime, const Store &store);

    // A new ID token for the account as it stands now.
    std::string issueIdToken(const Account &account, std::int64_t authTime);
    std::string issueRefreshToken(const std::string &uid, std::int64_t authTime);

    Verified verifyIdToken(const std::string &token) const;
    std::optional<Grant> refreshGrant(const std::string &refreshToken) const;

    void noteSecret(const std::string &secret);
    std::vector<std::string> secrets() const;

    std::int64_t lifetimeSeconds() const { return m_lifetime.count(); }

private:
    struct IdRecord {
        IdTokenClaims claims;
        std::chrono::system_clock::time_point expiry;
    };

    std::string m_projectId;
    std::chrono::seconds m_lifetime;
    const Store &m_store;
    mutable std::mutex m_mutex;
    std::map<std::string, IdRecord> m_idTokens;
    std::map<std::string, Grant> m_refreshTokens;
    std::vector<std::string> m_secrets;
};

}  // namespace devserver
