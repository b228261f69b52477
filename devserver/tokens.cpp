/*
 * Issues and checks the ID and refresh tokens, which are kept in two maps under m_mutex. Every
 * token issued is also appended to m_secrets, noteSecret appends other strings, and secrets
 * returns a copy of the list. Verification first finds the record under the lock and then asks the
 * Store whether the account still exists, after the lock has been released.
 */
#include "devserver/tokens.h"

#include "devserver/crypto.h"

#include <nlohmann/json.hpp>

namespace devserver {

Tokens::Tokens(std::string projectId, std::chrono::seconds idTokenLifetime, const Store &store)
    : m_projectId(std::move(projectId)), m_lifetime(idTokenLifetime), m_store(store) {}

std::string Tokens::issueIdToken(const Account &account, std::int64_t authTime) {
    const auto now = std::chrono::system_clock::now();
    // Truncated to whole seconds.
    const std::int64_t iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // exp is rounded down with iat, so a client reading it never keeps a token the
    // server already refuses.
    const std::int64_t exp = iat + m_lifetime.count();

    // ordered_json keeps the claims in insertion order, so the payload text depends only on the
    // account, authTime and the second.
    nlohmann::ordered_json claims;
    if (!account.email.empty()) {
        claims["email"] = account.email;
        claims["email_verified"] = account.emailVerified;
    }
    claims["auth_time"] = authTime;
    claims["user_id"] = account.uid;
    nlohmann::ordered_json identities = nlohmann::ordered_json::object();
    if (!account.email.empty())
        identities["email"] = nlohmann::ordered_json::array({account.email});
    claims["firebase"] = {{"identities", identities}, {"sign_in_provider", "password"}};
    claims["iat"] = iat;
    claims["exp"] = exp;
    claims["aud"] = m_projectId;
    claims["iss"] = "https://securetoken.google.com/" + m_projectId;
    claims["sub"] = account.uid;

    // The signature part is empty, so the token ends with a ".".
    const nlohmann::ordered_json header = {{"alg", "none"}, {"typ", "JWT"}};
    std::string token = crypto::base64UrlEncode(header.dump()) + "." + crypto::base64UrlEncode(claims.dump()) + ".";

    IdRecord record;
    record.claims.uid = account.uid;
    record.claims.email = account.email;
    record.claims.expiresAt = exp;
    record.expiry = now + m_lifetime;

    std::lock_guard lock(m_mutex);
    // Two tokens issued for the same account within one second are the same text.
    const auto [it, inserted] = m_idTokens.insert_or_assign(token, std::move(record));
    // The token text is added to m_secrets only when it is new, so each ID token appears there
    // once while its record takes the newest claims.
    if (inserted)
        m_secrets.push_back(token);
    return token;
}

std::string Tokens::issueRefreshToken(const std::string &uid, std::int64_t authTime) {
    std::string token = crypto::randomAlphanumeric(96);
    std::lock_guard lock(m_mutex);
    m_refreshTokens[token] = Grant{uid, authTime};
    m_secrets.push_back(token);
    return token;
}

Tokens::Verified Tokens::verifyIdToken(const std::string &token) const {
    Verified result;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_idTokens.find(token);
        if (it == m_idTokens.end())
            return result;
        result.claims = it->second.claims;
        // An unknown token keeps the default verdict, Unknown.
        result.verdict = std::chrono::system_clock::now() < it->second.expiry ? Verdict::Valid : Verdict::Expired;
    }
    // The Store is consulted only for a token that is still valid, so Expired takes precedence
    // over AccountGone.
    if (result.verdict == Verdict::Valid && !m_store.accountByUid(result.claims.uid))
        result.verdict = Verdict::AccountGone;
    return result;
}

std::optional<Tokens::Grant> Tokens::refreshGrant(const std::string &refreshToken) const {
    std::optional<Grant> grant;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_refreshTokens.find(refreshToken);
        if (it == m_refreshTokens.end())
            return std::nullopt;
        grant = it->second;
    }
    // The grant stays on record, but it is refused once its account is gone.
    if (!m_store.accountByUid(grant->uid))
        return std::nullopt;
    return grant;
}

void Tokens::noteSecret(const std::string &secret) {
    if (secret.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_secrets.push_back(secret);
}

std::vector<std::string> Tokens::secrets() const {
    std::lock_guard lock(m_mutex);
    return m_secrets;
}

}  // namespace devserver
